#pragma once
// What the host and its web-process extension (web_extension.cpp) say to
// each other.

namespace shell::gtk {

// Host to page: one event; the parameters are its name as a string.
inline constexpr const char* kEventMessage = "vantrel.event";
// Page to host, once per web process: events may come as kEventMessage.
inline constexpr const char* kExtensionMessage = "vantrel.extension";
// The runtime's deliver function on the page's window (runtime.js).
inline constexpr const char* kDeliverFunction = "__vantrelDeliver";

}  // namespace shell::gtk
