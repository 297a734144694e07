#pragma once
// MIME types for the files the shell serves. Shared by the build-time
// embedder (which records each file's type) and the tests.
#include <string_view>

namespace shell {

// The type for a file name, chosen by its extension without regard to letter
// case; "application/octet-stream" when the extension is unknown or missing.
std::string_view mimeTypeFor(std::string_view fileName);

// Whether a type is text that the shell declares as UTF-8 when serving it.
bool isTextType(std::string_view mimeType);

}  // namespace shell
