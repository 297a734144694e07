#pragma once
// UTF-8 as the settings file and the page's texts need it: repairing bytes
// that are not UTF-8, stepping through code points, and matching a key
// against an ASCII name without regard to letter case.
#include <string>
#include <string_view>

// Bytes that are not UTF-8 become U+FFFD, one for each maximal ill-formed
// subsequence; valid text comes back unchanged.
std::string replaceInvalidUtf8(std::string_view bytes);

// Decodes the code point at s[i] of text already known to be UTF-8 and moves
// i past it.
char32_t nextCodePoint(std::string_view s, size_t& i);

// Whether key (valid UTF-8) equals asciiName under Unicode's simple case
// folding.
bool equalFoldAscii(std::string_view key, std::string_view asciiName);
