#pragma once
// What the host and its web-process extension (web_extension.cpp) say to
// each other.

#include <cstddef>

namespace shell::gtk {

// Host to page: one event; the parameters are its name as a string.
inline constexpr const char* kEventMessage = "vantrel.event";
// Host to page, in answer to kExtensionMessage: one end of a socket pair
// (SOCK_SEQPACKET) in the message's descriptor list. Each packet on it is
// one event's name, never empty; longer names go as kEventMessage.
inline constexpr const char* kSocketMessage = "vantrel.event-socket";
inline constexpr std::size_t kMaxSocketEvent = 1024;
// Page to host, once per web process: events may come as kEventMessage.
inline constexpr const char* kExtensionMessage = "vantrel.extension";
// The page bridge's deliver function on the page's window (page_bridge.js).
inline constexpr const char* kDeliverFunction = "__vantrelDeliver";

}  // namespace shell::gtk
