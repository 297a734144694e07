#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/page_source.h"

namespace {

using shell::EmbeddedFile;

const unsigned char kHtml[] = {'<', 'p', '>'};
const unsigned char kScript[] = {'1', ';'};
const unsigned char kSpaced[] = {'x'};

const std::array<EmbeddedFile, 4> kFiles{{
    {"/.gitkeep", "application/octet-stream", {}},
    {"/assets/index-1a.js", "text/javascript", kScript},
    {"/assets/sand glass.svg", "image/svg+xml", kSpaced},
    {"/index.html", "text/html", kHtml},
}};

TEST(PageSource, PageOriginOnly) {
    EXPECT_TRUE(shell::isPageUrl("app://vantrel"));
    EXPECT_TRUE(shell::isPageUrl("app://vantrel/"));
    EXPECT_TRUE(shell::isPageUrl("app://vantrel/assets/a.js?x=1"));
    EXPECT_TRUE(shell::isPageUrl("app://vantrel#top"));
    for (std::string_view other :
         {"app://vantrel.example/", "app://vantrel:8080/", "app://vantrelx/", "app://other/", "https://vantrel/",
          "app:/vantrel/", "about:blank", "data:text/html,hi", "", "APP://VANTREL/"}) {
        EXPECT_FALSE(shell::isPageUrl(other)) << other;
    }
}

TEST(PageSource, RequestPathToFileKey) {
    struct Case {
        std::string_view path;
        std::optional<std::string> key;
    };
    const Case cases[] = {
        {"", "/index.html"},
        {"/", "/index.html"},
        {"/?v=2", "/index.html"},
        {"/#app", "/index.html"},
        {"/assets/index-1a.js", "/assets/index-1a.js"},
        {"/assets/index-1a.js?v=3#x", "/assets/index-1a.js"},
        {"/assets/sand%20glass.svg", "/assets/sand glass.svg"},
        {"/%61ssets/x.js", "/assets/x.js"},
        // Malformed or escaping paths name nothing.
        {"/../etc/passwd", std::nullopt},
        {"/assets/../index.html", std::nullopt},
        {"/assets/%2e%2e/index.html", std::nullopt},
        {"/./index.html", std::nullopt},
        {"//index.html", std::nullopt},
        {"/assets/", std::nullopt},
        {"/assets%2findex-1a.js", std::nullopt},
        {"/a%5c..%5cb", std::nullopt},
        {"/a\\b", std::nullopt},
        {"/index.html%00.js", std::nullopt},
        {"/bad%zz", std::nullopt},
        {"/bad%4", std::nullopt},
        {"index.html", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell::pageFileKey(c.path), c.key) << c.path;
    }
}

TEST(PageSource, ResolvesRequestsToEmbeddedFiles) {
    auto answer = shell::resolvePageRequest(kFiles, "GET", "app://vantrel/");
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.file->path, "/index.html");
    EXPECT_EQ(answer.file->mimeType, "text/html");

    answer = shell::resolvePageRequest(kFiles, "HEAD", "app://vantrel/assets/index-1a.js?v=1");
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.file->path, "/assets/index-1a.js");

    answer = shell::resolvePageRequest(kFiles, "GET", "app://vantrel/.gitkeep");
    ASSERT_EQ(answer.status, 200);
    EXPECT_TRUE(answer.file->bytes.empty());
}

TEST(PageSource, UnknownPathsOtherOriginsAndMethods) {
    struct Case {
        std::string_view method;
        std::string_view url;
        int status;
    };
    const Case cases[] = {
        {"GET", "app://vantrel/missing.js", 404},
        {"GET", "app://vantrel/INDEX.HTML", 404},  // paths are exact
        {"GET", "app://vantrel/assets", 404},
        {"GET", "app://vantrel/../index.html", 404},
        {"GET", "app://elsewhere/index.html", 404},
        {"POST", "app://vantrel/index.html", 405},
        {"PUT", "app://vantrel/", 405},
    };
    for (const auto& c : cases) {
        const auto answer = shell::resolvePageRequest(kFiles, c.method, c.url);
        EXPECT_EQ(answer.status, c.status) << c.method << ' ' << c.url;
        EXPECT_EQ(answer.file, nullptr) << c.url;
    }
}

// Where the page lives on an https origin instead, the same rules hold for
// that origin and no other.
TEST(PageSource, HttpsOrigin) {
    constexpr auto origin = shell::kHttpsPageOrigin;
    EXPECT_TRUE(shell::isPageUrl("https://vantrel.invalid/assets/a.js", origin));
    for (std::string_view other : {"https://vantrel.invalid.example/", "https://vantrel.invalid:444/",
                                   "http://vantrel.invalid/", "app://vantrel/"}) {
        EXPECT_FALSE(shell::isPageUrl(other, origin)) << other;
    }
    auto answer = shell::resolvePageRequest(kFiles, "GET", "https://vantrel.invalid/", origin);
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.file->path, "/index.html");
    EXPECT_EQ(shell::resolvePageRequest(kFiles, "GET", "https://vantrel.invalid/missing.js", origin).status, 404);
    EXPECT_EQ(shell::resolvePageRequest(kFiles, "GET", "app://vantrel/index.html", origin).status, 404);
}

// A run needs the document; the other files alone are no page.
TEST(PageSource, HoldsDocumentOnlyWithIndexHtml) {
    EXPECT_TRUE(shell::holdsDocument(kFiles));
    EXPECT_FALSE(shell::holdsDocument(std::span(kFiles).first(3)));
    EXPECT_FALSE(shell::holdsDocument({}));
}

// Every response carries the same policy headers; text gets its charset,
// since nothing else tells the page what a custom scheme's bytes are.
TEST(PageSource, ResponseHeaders) {
    using Headers = std::vector<std::pair<std::string, std::string>>;
    auto withType = [](std::string type) {
        return Headers{{"Content-Type", std::move(type)},
                       {"Content-Security-Policy", std::string(shell::kContentSecurityPolicy)},
                       {"X-Content-Type-Options", "nosniff"},
                       {"Referrer-Policy", "no-referrer"},
                       {"Cache-Control", "no-cache"}};
    };
    EXPECT_EQ(shell::pageResponseHeaders("text/html"), withType("text/html; charset=utf-8"));
    EXPECT_EQ(shell::pageResponseHeaders("text/javascript"), withType("text/javascript; charset=utf-8"));
    EXPECT_EQ(shell::pageResponseHeaders("image/png"), withType("image/png"));
    EXPECT_EQ(shell::pageResponseHeaders("font/woff2"), withType("font/woff2"));
}

}  // namespace
