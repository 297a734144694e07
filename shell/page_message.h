#pragma once
// The envelope of a message from the page bridge: which request it is and
// the texts that come with it. Read by the same reader as the host's settings,
// so an odd character in one string (a lone surrogate, read as U+FFFD) costs
// nothing but that character, and no nesting depth can exhaust the stack.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "contracts/calls.h"

namespace shell {

struct PageMessage {
    // Each is set when the message holds a string member of that name; other
    // members, and members of other types, are ignored.
    std::optional<std::string> kind;
    std::optional<std::string> token;
    std::optional<std::string> method;
    std::optional<std::string> args;  // a call's argument list, as JSON text
    std::optional<std::string> url;
    // A call's number, where the channel answers by number (WebView2's
    // messages); set when the member is a whole number.
    std::optional<int64_t> id;
};

// The message's members, or the error's text when it is not a JSON object.
std::variant<PageMessage, std::string> decodePageMessage(std::string_view text);

// A fresh secret for one run: only the page bridge the shell injects knows it,
// so a message without it did not come from our own page.
std::string randomToken();

// Runs a page call's binding on the calling task. The table gives errors as
// values; this only keeps a stray exception from ending the program from
// inside a task.
CallResult invokeBinding(const Binding& binding, std::string_view argsText);

}  // namespace shell
