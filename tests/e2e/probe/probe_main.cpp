// A stand-in program for testing the window shell itself, independent of the
// real page: a small probe page (page/) checks from the inside what the shell
// promises the page and reports it through a binding, which prints one JSON
// line per report on standard output. Window operations are asked for from
// page-call tasks and from the main thread.
#include <glib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app.h"
#include "bindings.h"
#include "shell/shell.h"
#include "shell/tasks.h"
#include "widget_window.h"

std::span<const shell::EmbeddedFile> probePageFiles();
std::span<const shell::EmbeddedFile> embeddedPageFiles();

namespace {

using nlohmann::json;

std::mutex outMu;
void print(const json& line) {
    std::lock_guard lock(outMu);
    std::printf("%s\n", line.dump(-1, ' ', false, json::error_handler_t::replace).c_str());
    std::fflush(stdout);
}

json positionJson(const WindowPosition& p) { return {{"x", p.x}, {"y", p.y}}; }

const shell::EmbeddedFile* findFile(std::span<const shell::EmbeddedFile> files, std::string_view path) {
    for (const auto& file : files) {
        if (file.path == path) return &file;
    }
    return nullptr;
}

// The program's own page with one script of the probe's loaded ahead of the
// page's (page/assets/page-watch.js): it runs the page's wall clock faster,
// so a countdown of whole minutes ends in seconds, and reports the page's
// frames around each finish. Everything else is served as the program
// serves it.
struct WatchedPage {
    std::string index;
    std::vector<shell::EmbeddedFile> files;
};

WatchedPage watchedPage() {
    WatchedPage page;
    const auto real = embeddedPageFiles();
    const auto* index = findFile(real, "/index.html");
    const auto* watch = findFile(probePageFiles(), "/assets/page-watch.js");
    if (index == nullptr || watch == nullptr) return page;
    page.index.assign(reinterpret_cast<const char*>(index->bytes.data()), index->bytes.size());
    const auto head = page.index.find("<head>");
    if (head == std::string::npos) return page;
    // Module scripts run in document order: the watch goes first.
    page.index.insert(head + 6, R"(<script type="module" src="/assets/page-watch.js"></script>)");
    for (const auto& file : real) {
        if (file.path != "/index.html") page.files.push_back(file);
    }
    page.files.push_back({"/index.html",
                          index->mimeType,
                          {reinterpret_cast<const unsigned char*>(page.index.data()), page.index.size()}});
    page.files.push_back(*watch);
    return page;
}

// The probe's own bindings take their arguments parsed.
template <class F>
Binding parsed(F fn) {
    return [fn](std::string_view text) {
        const json args = json::parse(text, nullptr, false);
        if (args.is_discarded()) return CallResult::failure("probe: the arguments do not parse");
        return fn(args);
    };
}

// How many of the next task threads to refuse, as a system out of threads
// would: set by the page through RefuseThreads.
std::atomic<int> refuseThreads{0};

std::thread startOrRefuse(std::function<void()> body) {
    for (int left = refuseThreads.load(); left > 0;) {
        if (refuseThreads.compare_exchange_weak(left, left - 1)) {
            print({{"refused", left}});
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        }
    }
    return std::thread(std::move(body));
}

}  // namespace

int main() {
    // "storm": the real App's hooks and bindings take many overlapping calls
    // (page/assets/storm.js). "page": the program's own page with the real
    // App, watched (see watchedPage). Otherwise the probe's own checks run,
    // with the real bindings beside the probe's.
    const char* modeEnv = std::getenv("VANTREL_PROBE_MODE");
    const std::string mode = modeEnv != nullptr ? modeEnv : "";
    std::unique_ptr<App> app = NewApp(defaultConfigPath());
    shell::taskThreadStarter() = startOrRefuse;

    std::mutex handleMu;
    std::shared_ptr<WindowControl> handle;
    // The host's real tick task, started by the start-up hook as App does.
    // It outlives the run on purpose: its emits after the end must do nothing.
    std::unique_ptr<TickTask> ticker;
    auto current = [&] {
        std::lock_guard lock(handleMu);
        return handle;
    };

    shell::Options options = widgetWindowOptions();
    options.appId = "vantrel-probe";
    options.title = "Vantrel probe";
    options.alwaysOnTop = true;
    options.pageFiles = probePageFiles();
    options.onStartup = [&](std::shared_ptr<WindowControl> window) {
        {
            std::lock_guard lock(handleMu);
            handle = window;
        }
        // Before the page can be ready: held, and merged into one delivery.
        window->emit("early");
        window->emit("early");
        ticker = std::make_unique<TickTask>(window, steadyTickClock());
        print({{"hook", "startup"}});
    };
    options.onBeforeClose = [&](std::shared_ptr<WindowControl> window) {
        print({{"hook", "beforeClose"}, {"position", positionJson(window->getPosition())}});
        return false;
    };

    for (auto& [name, binding] : makeBindings(*app)) options.bindings[name] = binding;
    WatchedPage watched;
    if (mode == "page") {
        watched = watchedPage();
        if (watched.files.empty()) {
            print({{"run", "the program's page or the watch script is missing"}});
            return 1;
        }
        options.pageFiles = watched.files;
    }
    if (mode == "storm" || mode == "page") {
        options.onStartup = [&](std::shared_ptr<WindowControl> window) {
            app->startup(window);
            print({{"hook", "startup"}});
        };
        options.onBeforeClose = [&](std::shared_ptr<WindowControl> window) {
            const bool keepOpen = app->beforeClose(window);
            print({{"hook", "beforeClose"}});
            return keepOpen;
        };
    }
    options.bindings["Mode"] = parsed([&](const json&) { return CallResult::success(mode); });
    options.bindings["RefuseThreads"] = parsed([](const json& args) {
        refuseThreads = args.at(0).get<int>();
        return CallResult::success();
    });
    options.bindings["Echo"] = parsed([](const json& args) { return CallResult::success(args); });
    options.bindings["Fail"] =
        parsed([](const json&) { return CallResult::failure("cannot write \"config.json\": <disk> & 满"); });
    options.bindings["Slow"] = parsed([](const json&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        return CallResult::success(true);
    });
    options.bindings["Report"] = parsed([](const json& args) {
        print({{"report", args.empty() ? json() : args[0]}});
        return CallResult::success();
    });
    options.bindings["Emit"] = parsed([&](const json& args) {
        if (auto h = current()) h->emit(args.at(0).get<std::string>());
        return CallResult::success();
    });
    options.bindings["MoveTo"] = parsed([&](const json& args) {
        if (auto h = current()) h->setPosition(args.at(0).get<int64_t>(), args.at(1).get<int64_t>());
        return CallResult::success();
    });
    options.bindings["Position"] = parsed([&](const json&) {
        auto h = current();
        return h ? CallResult::success(positionJson(h->getPosition())) : CallResult::failure("no handle yet");
    });
    options.bindings["KeepAbove"] = parsed([&](const json& args) {
        if (auto h = current()) h->setAlwaysOnTop(args.at(0).get<bool>());
        return CallResult::success();
    });
    // Lets the test look at the window at a named point: says where the page
    // is, then waits until the test drops a file of that name into
    // $VANTREL_PROBE_GO (at most 30 s).
    options.bindings["Checkpoint"] = parsed([](const json& args) {
        const std::string name = args.at(0).get<std::string>();
        print({{"checkpoint", name}});
        const char* dir = std::getenv("VANTREL_PROBE_GO");
        if (dir == nullptr) return CallResult::success();
        const auto go = std::filesystem::path(dir) / name;
        for (int i = 0; i < 600 && !std::filesystem::exists(go); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return CallResult::success();
    });
    // The same operations asked for on the main thread, where they run at
    // once instead of being posted.
    options.bindings["PositionOnMainThread"] = parsed([&](const json&) {
        auto h = current();
        if (!h) return CallResult::failure("no handle yet");
        struct Ask {
            std::shared_ptr<WindowControl> handle;
            std::promise<WindowPosition> answer;
        };
        auto* ask = new Ask{h, {}};
        auto answer = ask->answer.get_future();
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* a = static_cast<Ask*>(data);
                a->handle->setAlwaysOnTop(true);
                a->answer.set_value(a->handle->getPosition());
                return G_SOURCE_REMOVE;
            },
            ask, [](gpointer data) { delete static_cast<Ask*>(data); });
        if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            return CallResult::failure("the main thread never ran it");
        }
        return CallResult::success(positionJson(answer.get()));
    });

    const auto error = shell::run(std::move(options));
    print({{"run", error ? json(*error) : json()}});
    return error ? 1 : 0;
}
