// The program's entry: glue between the host core and the window shell, in
// the order the start-up prescribes. No command-line argument is read.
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
    ensureStandardStreams();
    maybeReexec();
    const std::string path = defaultConfigPath();
    // Read once: the window needs the pin switch before it exists, and App's
    // first load takes the same result rather than reading the file again.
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

    if (const auto error = shell::run(std::move(options))) {
        logError(*error);
        return 1;
    }
    return 0;
}
