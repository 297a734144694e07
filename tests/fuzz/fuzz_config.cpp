// Any bytes as a settings file: the reader ends, and gives either the
// defaults or a record within the ranges, which the writer writes and the
// reader reads back unchanged; the writer's own check lets every such record
// through.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config.h"
#include "text/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const Config cfg = readConfigText(text).cfg;
    if (cfg.DurationMinutes < 1 || cfg.DurationMinutes > 180) std::abort();
    const Rhythm& r = cfg.Rhythm;
    if (r.ShortBreakMinutes < 1 || r.ShortBreakMinutes > 60 || r.LongBreakMinutes < 1 || r.LongBreakMinutes > 60 ||
        r.LongBreakEvery < 1 || r.LongBreakEvery > 12 || cfg.Today.FocusCount < 0 || cfg.Today.FocusCount > 1440)
        std::abort();
    // the reader gives UTF-8 only
    if (replaceInvalidUtf8(cfg.Theme) != cfg.Theme || replaceInvalidUtf8(cfg.Today.Date) != cfg.Today.Date)
        std::abort();
    const ConfigRead back = readConfigText(encodeConfigText(cfg));
    if (back.state != ConfigFileState::Accepted || back.cfg != cfg) std::abort();
    // What the reader took from at most a few kilobytes is always storable.
    if (size < 4096 && storableError(cfg)) std::abort();
    return 0;
}
