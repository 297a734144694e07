#pragma once
// Writing JSON text by hand where the exact bytes matter (the settings file).
#include <string>
#include <string_view>

// Appends raw as a JSON string in double quotes. Bytes that are not UTF-8
// are written as U+FFFD; "<", ">", "&", U+2028 and U+2029 are escaped, so
// the text can be embedded in HTML and script sources unchanged.
void appendJsonString(std::string& out, std::string_view raw);
