// The executable carries exactly what the page build produced.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "shell/embedded_file.h"
#include "shell/mime.h"
#include "shell/page_source.h"

namespace fs = std::filesystem;

namespace {

TEST(EmbeddedPage, HoldsEveryBuiltFileByteForByte) {
    std::map<std::string, std::string> onDisk;
    for (const auto& entry : fs::recursive_directory_iterator(PAGE_DIST_DIR)) {
        // The recursive walk also yields folders such as assets, which have no bytes to compare.
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        // Keys take the embedded form: assets/index.js under the folder becomes /assets/index.js,
        // with forward slashes on every platform.
        onDisk["/" + fs::relative(entry.path(), PAGE_DIST_DIR).generic_string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Two empty maps would compare equal below, so an empty build folder has to fail here.
    ASSERT_FALSE(onDisk.empty());

    std::map<std::string, std::string> embedded;
    for (const auto& file : embeddedPageFiles()) {
        embedded[std::string(file.path)] = std::string(file.bytes.begin(), file.bytes.end());
        EXPECT_EQ(file.mimeType, shell::mimeTypeFor(file.path)) << file.path;
    }
    // Comparing whole maps catches a file present on one side only as well as differing bytes.
    EXPECT_EQ(embedded, onDisk);
}

TEST(EmbeddedPage, DocumentScriptAndStyleSheet) {
    int scripts = 0;
    int sheets = 0;
    bool document = false;
    for (const auto& file : embeddedPageFiles()) {
        document |= file.path == "/index.html" && file.mimeType == "text/html";
        // Each match adds true as 1, so a second script under /assets/ gives 2 and fails the check
        // for exactly one.
        scripts += file.path.starts_with("/assets/") && file.mimeType == "text/javascript";
        sheets += file.path.starts_with("/assets/") && file.mimeType == "text/css";
    }
    EXPECT_TRUE(document);
    EXPECT_EQ(scripts, 1);
    EXPECT_EQ(sheets, 1);
}

// The page's folder carries an empty placeholder beside the document; it is
// one of the served files like any other.
TEST(EmbeddedPage, ServesTheEmptyPlaceholder) {
    const auto files = embeddedPageFiles();
    const auto answer = shell::resolvePageRequest(files, "GET", "app://vantrel/.gitkeep");
    // Stops the test on any other status, because the lines below dereference answer.file.
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.file->path, "/.gitkeep");
    EXPECT_TRUE(answer.file->bytes.empty());
}

}  // namespace
