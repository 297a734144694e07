/*
 * Runs isBrowserUrl over two fixed lists, URLs it must accept and URLs it must refuse, and prints
 * the URL when a check fails.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "shell/browser_url.h"

namespace {

TEST(BrowserUrl, OnlyWebPagesOpen) {
    for (std::string_view url :
         {"https://example.com", "http://example.com/a?b=c#d", "HTTPS://Example.com/", "https://例子.测试/路径",
          "http://127.0.0.1:8080/", "https://user@example.com:8443/a", "http://[::1]:80/", "https://example.com?q"}) {
        EXPECT_TRUE(shell::isBrowserUrl(url)) << url;
    }
    // Beside other schemes stand near misses of a web address: no host, a space or newline, a port
    // in letters, an unclosed IPv6 bracket.
    for (std::string_view url :
         {"file:///etc/passwd", "javascript:alert(1)", "app://vantrel/", "ftp://example.com/", "mailto:a@example.com",
          "data:text/html,hi", "/relative/path", "example.com", "https://", "https:///path", "https://exa mple.com/",
          "https://example.com/\n", "", "vantrel-https://example.com", "https://example.com:http/", "https://@/",
          "https://:443/", "http:example.com", "http://[::1/"}) {
        EXPECT_FALSE(shell::isBrowserUrl(url)) << url;
    }
}

}  // namespace
