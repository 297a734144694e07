#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "shell/mime.h"

namespace {

struct MimeCase {
    std::string_view name;
    std::string_view type;
};

TEST(Mime, TypeByExtension) {
    const MimeCase cases[] = {
        {"/index.html", "text/html"},
        {"/assets/index-3f2a.js", "text/javascript"},
        {"/assets/style-9c1.css", "text/css"},
        {"/assets/figure.SVG", "image/svg+xml"},  // letter case does not matter
        {"/Icon.PnG", "image/png"},
        {"/a.min.js", "text/javascript"},  // only the last dot counts
        {"/assets/font.woff2", "font/woff2"},
        {"/assets/map.js.map", "application/json"},
        {"/.gitkeep", "application/octet-stream"},  // a hidden file has no extension
        {"/README", "application/octet-stream"},
        {"/archive.tar.gz", "application/octet-stream"},
        {"/v1.2/data", "application/octet-stream"},  // a dot in a folder is no extension
        {"/ends-with-dot.", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell::mimeTypeFor(c.name), c.type) << c.name;
    }
}

TEST(Mime, TextTypesAreDeclaredUtf8) {
    for (std::string_view type : {"text/html", "text/javascript", "text/css", "application/json", "image/svg+xml"}) {
        EXPECT_TRUE(shell::isTextType(type)) << type;
    }
    for (std::string_view type : {"image/png", "font/woff2", "application/octet-stream", "audio/wav"}) {
        EXPECT_FALSE(shell::isTextType(type)) << type;
    }
}

}  // namespace
