// Usage:
//   config_stress_helper save PATH RECORDS COUNT   saves COUNT times, cycling
//                                                  through RECORDS ("a", "b", "ab")
//   config_stress_helper load PATH COUNT           loads COUNT times; exits 1 if
//                                                  a load gives anything but a
//                                                  record written by a saver
//   config_stress_helper instance PATH             an instance of the program:
//                                                  loads, says "loaded" on standard
//                                                  output, closes once a line
//                                                  arrives on standard input
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app.h"
#include "stress_records.h"

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "save" && argc == 5) {
        const std::string records = argv[3];
        const long count = std::atol(argv[4]);
        for (long i = 0; i < count; ++i) {
            if (auto err = SaveConfig(argv[2], stressRecord(records[static_cast<size_t>(i) % records.size()]))) {
                std::fprintf(stderr, "save failed: %s\n", err->c_str());
                return 1;
            }
        }
        return 0;
    }
    if (mode == "load" && argc == 4) {
        const long count = std::atol(argv[3]);
        long bad = 0;
        for (long i = 0; i < count; ++i) {
            const Config cfg = readConfigFile(argv[2]).cfg;
            if (cfg != stressRecord('a') && cfg != stressRecord('b')) ++bad;
        }
        std::printf("%ld of %ld loads gave neither record\n", bad, count);
        return bad == 0 ? 0 : 1;
    }
    if (mode == "instance" && argc == 3) {
        App app(argv[2]);
        app.LoadConfig();
        std::printf("loaded\n");
        std::fflush(stdout);
        char line[16];
        if (!std::fgets(line, sizeof line, stdin)) return 1;
        app.beforeClose(nullptr);
        return 0;
    }
    std::fprintf(stderr, "usage: %s save PATH RECORDS COUNT | load PATH COUNT | instance PATH\n", argv[0]);
    return 2;
}
