// Prints, for each file named on the command line, the record the settings
// reader gives for it, as one line of JSON with the file's keys ("window"
// only when a position is held); with --written, the text the writer makes
// of that record. The differential test compares these lines
// with its reference model.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "config.h"

int main(int argc, char** argv) {
    // With --written first: the record's written form instead, as a JSON string.
    const bool written = argc > 1 && std::string(argv[1]) == "--written";
    for (int i = written ? 2 : 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const Config cfg = readConfigText(text).cfg;
        const std::string line = written ? nlohmann::json(encodeConfigText(cfg)).dump() : encodeConfig(cfg).dump();
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fputc('\n', stdout);
    }
    return 0;
}
