// Prints, for each file named on the command line, the record the settings
// reader gives for it, as one line of JSON with the file's keys ("window"
// only when a position is held). The differential test compares these lines
// with its reference model.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "config.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string line = encodeConfig(configFromText(text)).dump();
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
    }
    return 0;
}
