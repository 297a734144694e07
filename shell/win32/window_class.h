#pragma once
// The class the shell registers for its window. The transparency fix finds
// the window by this class and its title.
namespace shell::win32 {

inline constexpr wchar_t kWindowClassName[] = L"VantrelWindow";

}  // namespace shell::win32
