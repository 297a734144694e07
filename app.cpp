#include "app.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <system_error>

#include "log.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "text/utf8_path.h"

namespace {

class SteadyTickClock final : public TickClock {
public:
    time_point now() override { return std::chrono::steady_clock::now(); }

    bool sleepUntil(time_point deadline, std::stop_token stop) override {
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock lock(m);
        cv.wait_until(lock, stop, deadline, [] { return false; });
        return !stop.stop_requested();
    }
};

}  // namespace

std::shared_ptr<TickClock> steadyTickClock() {
    static const auto clock = std::make_shared<SteadyTickClock>();
    return clock;
}

TickTask::TickTask(std::shared_ptr<WindowControl> window, std::shared_ptr<TickClock> clock,
                   std::chrono::steady_clock::duration period)
    : window_(std::move(window)),
      clock_(std::move(clock)),
      period_(period),
      thread_([this](std::stop_token stop) { run(stop); }) {}

TickTask::~TickTask() {
    thread_.request_stop();
    thread_.join();
}

void TickTask::run(std::stop_token stop) {
    const auto start = clock_->now();
    // Expiries are counted from start: expiry n is due at start + n * period.
    const auto expiriesBy = [&](TickClock::time_point t) -> int64_t { return (t - start) / period_; };
    int64_t lastExpiry = 0;  // the latest expiry delivered or waiting
    bool waiting = false;    // an expiry fell due during the last emit
    while (!stop.stop_requested()) {
        if (!waiting) {
            if (!clock_->sleepUntil(start + (lastExpiry + 1) * period_, stop)) return;
            // Expiries that passed while this thread was not scheduled count
            // as one, like those that pass during an emit.
            lastExpiry = std::max(lastExpiry + 1, expiriesBy(clock_->now()));
        }
        window_->emit("tick");
        const int64_t reached = expiriesBy(clock_->now());
        waiting = reached > lastExpiry;
        if (waiting) lastExpiry = reached;
    }
}

bool isRealWindowPos(int64_t x, int64_t y) { return x > -1000 && y > -1000; }

std::string defaultConfigPath() {
    return utf8FromPath((pathFromUtf8(configBaseDir()) / "kelm-vantrel" / "config.json").lexically_normal());
}

App::App(std::string configPath, std::shared_ptr<TickClock> tickClock)
    : configPath(std::move(configPath)), tickClock(std::move(tickClock)) {}

App::App(std::string configPath, ConfigRead read, std::shared_ptr<TickClock> tickClock)
    : configPath(std::move(configPath)), firstRead(std::move(read)), tickClock(std::move(tickClock)) {}

App::~App() {
    // The tick task holds its own window control and no part of App, but it
    // must not outlive the object that started it: the program's exit waits
    // on it.
    ticker.reset();
}

std::unique_ptr<App> NewApp(std::string configPath) { return std::make_unique<App>(std::move(configPath)); }

std::unique_ptr<App> NewApp(std::string configPath, ConfigRead firstRead) {
    return std::make_unique<App>(std::move(configPath), std::move(firstRead));
}

void App::ensureLocked() {
    if (loaded) return;
    ConfigRead read = firstRead ? std::move(*firstRead) : readConfigFile(configPath);
    firstRead.reset();
    cfg = std::move(read.cfg);
    if (read.state == ConfigFileState::Unreadable) {
        unreadBase = cfg;
        unreadWhy = std::move(read.why);
    }
    loaded = true;
}

namespace {

// Sets in onto each member in which now differs from before, member by
// member inside objects.
void applyChanges(nlohmann::json& onto, const nlohmann::json& before, const nlohmann::json& now) {
    for (const auto& [key, value] : now.items()) {
        const auto was = before.find(key);
        if (was != before.end() && *was == value) continue;
        if (value.is_object() && was != before.end() && was->is_object() && onto.contains(key) && onto[key].is_object())
            applyChanges(onto[key], *was, value);
        else onto[key] = value;
    }
    for (const auto& [key, value] : before.items())
        if (!now.contains(key)) onto.erase(key);
}

}  // namespace

void App::retryReadLocked() {
    if (!unreadBase) return;
    ConfigRead read = readConfigFile(configPath);
    if (read.state == ConfigFileState::Unreadable) {
        unreadWhy = std::move(read.why);
        return;
    }
    nlohmann::json merged = encodeConfig(read.cfg);
    applyChanges(merged, encodeConfig(*unreadBase), encodeConfig(cfg));
    Config next;
    if (!decodeConfigText(merged.dump(), next)) cfg = std::move(next);
    unreadBase.reset();
    unreadWhy.clear();
}

std::optional<std::string> App::saveLocked() {
    retryReadLocked();
    if (unreadBase)
        return "the settings cannot be saved: " + configPath + " could not be read (" + unreadWhy +
               "), and nothing is written over a file that was not read";
    const SavedConfig saved = saveConfigFile(configPath, cfg);
    if (!saved.keptAs.empty())
        logError("the settings file " + configPath + " was not taken (" + saved.keptWhy + "); it is kept as " +
                 saved.keptAs + " and replaced by the settings in use");
    return saved.error;
}

// The hooks and the switch ask the window for work that waits for its
// thread, which may be busy for a while (a drag, a slow page, a close). They
// ask with mu released, so that the page's other calls never wait behind the
// window; windowMu keeps their window work in the order they took the
// settings.

void App::startup(std::shared_ptr<WindowControl> window) {
    std::lock_guard order(windowMu);
    std::optional<WindowPos> place;
    {
        std::lock_guard lock(mu);
        ctx = window;
        ensureLocked();
        if (cfg.Window && isRealWindowPos(cfg.Window->X, cfg.Window->Y)) place = cfg.Window;
    }
    if (window && place) window->setPosition(place->X, place->Y);
    applyTrueTransparency();
    std::lock_guard lock(mu);
    ticker.reset();
    // A system out of threads costs the page its host tick (the page's own
    // timer still refreshes the countdown), not the program.
    if (window) {
        try {
            ticker = std::make_unique<TickTask>(window, tickClock);
        } catch (const std::system_error&) {
        }
    }
}

bool App::beforeClose(std::shared_ptr<WindowControl> window) {
    std::lock_guard order(windowMu);
    std::optional<WindowPosition> seen;
    if (window) seen = window->getPosition();
    std::lock_guard lock(mu);
    ensureLocked();
    if (seen && isRealWindowPos(seen->x, seen->y)) cfg.Window = WindowPos{seen->x, seen->y};
    // The one thing the close can still tell: that the settings were lost.
    if (auto err = saveLocked()) logError("the settings were not saved at close: " + *err);
    return false;
}

Config App::LoadConfig() {
    std::lock_guard lock(mu);
    ensureLocked();
    retryReadLocked();
    return cfg;
}

std::optional<std::string> App::SaveConfig(Config next) {
    std::lock_guard lock(mu);
    ensureLocked();
    next.DurationMinutes = durationOrDefault(next.DurationMinutes);
    rhythmAndCountOrDefaults(next);
    // The page never sends a position; the host keeps its own.
    next.Window = cfg.Window;
    // A value that cannot be stored is refused at the door: taken in, it
    // would fail every later save of the run as well.
    if (auto err = storableError(next)) return err;
    cfg = std::move(next);
    return saveLocked();
}

std::optional<std::string> App::SetAlwaysOnTop(bool on) {
    std::lock_guard order(windowMu);
    std::shared_ptr<WindowControl> window;
    std::optional<std::string> saveError;
    {
        std::lock_guard lock(mu);
        ensureLocked();
        cfg.AlwaysOnTop = on;
        saveError = saveLocked();
        window = ctx;
    }
    // Applied even when the save failed: the switch holds for this run.
    if (window) window->setAlwaysOnTop(on);
    return saveError;
}

void App::NotifyFinished(FinishedKind kind) {
    // No lock: a notification never waits for a save.
    showDesktopNotification("Vantrel",
                            kind == FinishedKind::Break ? "休息结束，开始专注吧" : "专注时间结束，休息一下吧");
}
