#pragma once
// Temporary folders and whole files for every test tier. Paths are UTF-8
// text, as the host passes them.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "text/utf8_path.h"

// A fresh folder of the user's own under the system's temporary folder,
// removed with its contents at the end of the test. Each platform makes it
// in its half of the helpers (posix.cpp, windows.cpp).
class TempDir {
public:
    TempDir();
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& relative) const { return utf8FromPath(path_ / pathFromUtf8(relative)); }

private:
    std::filesystem::path path_;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(pathFromUtf8(path), std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good()) << path;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(pathFromUtf8(path), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}
