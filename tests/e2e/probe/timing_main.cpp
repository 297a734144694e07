// The real program with one thing changed for the window tests: its answer
// to LoadConfig also carries "probeMinuteMs", the length of a minute that the
// page then counts in, taken from VANTREL_PROBE_MINUTE_MS. A whole focus
// block and a whole break then pass in seconds. Nothing else differs from
// main.cpp: the same core, window, page and bindings.
#include <cstdlib>
#include <memory>
#include <string>

#include "app.h"
#include "bindings.h"
#include "config.h"
#include "log.h"
#include "platform/platform.h"
#include "shell/shell.h"
#include "widget_window.h"

int main() {
    maybeReexec();
    const std::string path = defaultConfigPath();
    ConfigRead settings = readConfigFile(path);
    const bool alwaysOnTop = settings.cfg.AlwaysOnTop;
    std::unique_ptr<App> app = NewApp(path, std::move(settings));

    shell::Options options = widgetWindowOptions();
    options.alwaysOnTop = alwaysOnTop;
    options.pageFiles = embeddedPageFiles();
    options.onStartup = [&app](std::shared_ptr<WindowControl> window) { app->startup(std::move(window)); };
    options.onBeforeClose = [&app](std::shared_ptr<WindowControl> window) {
        return app->beforeClose(std::move(window));
    };
    options.bindings = makeBindings(*app);

    const char* minute = std::getenv("VANTREL_PROBE_MINUTE_MS");
    const long minuteMs = minute ? std::strtol(minute, nullptr, 10) : 0;
    if (minuteMs > 0) {
        Binding load = options.bindings.at("LoadConfig");
        options.bindings["LoadConfig"] = [load, minuteMs](std::string_view args) {
            CallResult result = load(args);
            if (result.ok) result.value["probeMinuteMs"] = minuteMs;
            return result;
        };
    }

    if (const auto error = shell::run(std::move(options))) {
        logError(*error);
        return 1;
    }
    return 0;
}
