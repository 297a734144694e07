// The envelope of the page bridge's messages, read without a display.
#include <gtest/gtest.h>

#include "shell/page_message.h"

namespace {

using shell::decodePageMessage;
using shell::PageMessage;

TEST(PageMessage, ReadsTheStringMembersAndIgnoresTheRest) {
    const auto decoded = decodePageMessage(
        R"({"kind": "call", "method": "SaveConfig", "args": "[{\"theme\": \"x\"}]", "token": "t",
            "extra": {"deep": [1, 2e999, null]}, "url": 5, "kind": "call"})");
    ASSERT_TRUE(std::holds_alternative<PageMessage>(decoded)) << std::get<std::string>(decoded);
    const auto& m = std::get<PageMessage>(decoded);
    EXPECT_EQ(m.kind, "call");
    EXPECT_EQ(m.method, "SaveConfig");
    EXPECT_EQ(m.args, R"([{"theme": "x"}])");
    EXPECT_EQ(m.token, "t");
    EXPECT_EQ(m.url, std::nullopt);  // not a string
}

// A lone surrogate is what JSON.stringify writes for a broken string; it
// costs that character only, so the method (or the host) can say what is
// wrong instead of the whole message being unreadable.
TEST(PageMessage, LoneSurrogatesReadAsReplacementCharacters) {
    const auto decoded = decodePageMessage(R"({"kind": "call", "method": "Save\ud800", "args": "[\"\\ud800\"]"})");
    ASSERT_TRUE(std::holds_alternative<PageMessage>(decoded)) << std::get<std::string>(decoded);
    const auto& m = std::get<PageMessage>(decoded);
    EXPECT_EQ(m.method, "Save\xEF\xBF\xBD");
    EXPECT_EQ(m.args, R"(["\ud800"])");  // the argument text itself is passed on unread
}

TEST(PageMessage, WhatIsNotOneObjectIsAnError) {
    const std::string deep = "{\"x\": " + std::string(200000, '[') + std::string(200000, ']') + "}";
    EXPECT_TRUE(std::holds_alternative<PageMessage>(decodePageMessage(deep)));
    const std::pair<std::string, std::string> cases[] = {
        {"", "syntax error at byte 0: expected a value, found the end of the text"},
        {"[]", "a message must be a JSON object, got an array"},
        {"null", "a message must be a JSON object, got null"},
        {R"({"kind": "call"} x)", "syntax error at byte 17: text after the value: 'x'"},
        {std::string("{\"kind\": \"call\"}\0", 17), "syntax error at byte 16: text after the value: byte 0x00"},
        {R"({"kind": "call")", "syntax error at byte 15: expected ',' or '}', found the end of the text"},
        {"{\"" + std::string(200000, '[') + "\": 1",
         "syntax error at byte 200006: expected ',' or '}', found the end of the text"},
    };
    for (const auto& [text, error] : cases) {
        const auto decoded = decodePageMessage(text);
        ASSERT_TRUE(std::holds_alternative<std::string>(decoded)) << text.substr(0, 40);
        EXPECT_EQ(std::get<std::string>(decoded), error) << text.substr(0, 40);
    }
}

}  // namespace
