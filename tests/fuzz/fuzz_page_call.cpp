// Any bytes as a message from the page: the envelope is read or refused, and
// a call's argument list goes through the real bindings of an App whose
// settings live in a temporary folder. Whatever the page sends, the App ends
// up holding a record within the ranges, and the file loads to it.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include <unistd.h>

#include "app.h"
#include "bindings.h"
#include "platform/posix/files_seam.h"
#include "shell/page_message.h"
#include "text/json_reader.h"

namespace {

struct Fixture {
    Fixture() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) std::abort();
        dir = pattern;
        path = dir + "/config.json";
        // Written for real, but not flushed to disk for every input.
        saveSyscalls().fsync = [](int) { return 0; };
        saveSyscalls().syncDir = [](int) { return 0; };
        app = NewApp(path);
        table = makeBindings(*app);
    }
    // libFuzzer ends a run that found nothing with exit(), so this runs then;
    // after a crash the folder stays inside the run's own folder
    // (run_fuzzer.sh points TMPDIR there).
    ~Fixture() {
        table.clear();
        app.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::string dir, path;
    std::unique_ptr<App> app;
    BindingTable table;
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto decoded = shell::decodePageMessage(text);
    if (!std::holds_alternative<shell::PageMessage>(decoded)) return 0;
    const auto& message = std::get<shell::PageMessage>(decoded);
    if (!message.method || !message.args) return 0;

    // Every member the splitter finds is one JSON value and nothing else.
    for (std::string_view item : splitJsonArray(*message.args).items) {
        JsonReader reader(item);
        if (!reader.skipValue(reader.next()) || reader.next() != JsonReader::Event::End) std::abort();
    }

    Fixture& f = fixture();
    const auto binding = f.table.find(*message.method);
    if (binding == f.table.end() || *message.method == "NotifyFinished") return 0;
    const CallResult result = binding->second(*message.args);
    if (!result.ok && result.error.empty()) std::abort();

    const Config held = f.app->LoadConfig();
    if (held.DurationMinutes < 1 || held.DurationMinutes > 180) std::abort();
    const Rhythm& r = held.Rhythm;
    if (r.ShortBreakMinutes < 1 || r.ShortBreakMinutes > 60 || r.LongBreakMinutes < 1 || r.LongBreakMinutes > 60 ||
        r.LongBreakEvery < 1 || r.LongBreakEvery > 12 || held.Today.FocusCount < 0 || held.Today.FocusCount > 1440)
        std::abort();
    if (result.ok && *message.method != "LoadConfig" && readConfigFile(f.path).cfg != held) std::abort();
    return 0;
}
