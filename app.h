#pragma once
// App: the host object that the window shell drives. It holds the settings in
// memory, loads them on first need, writes them back on every change and at
// close, restores and records the window position, applies the pin switch,
// shows the end-of-countdown notification and runs the tick task.
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "config.h"
#include "contracts/window_control.h"

// The tick task's view of time, injectable so tests drive it by hand.
class TickClock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    virtual ~TickClock() = default;
    virtual time_point now() = 0;
    // Waits until deadline; gives false, as soon as it can, once stop is
    // requested.
    virtual bool sleepUntil(time_point deadline, std::stop_token stop) = 0;
};

std::shared_ptr<TickClock> steadyTickClock();

// Emits "tick" through the window control every period. While an emit is in
// progress at most one further expiry waits; later ones are dropped, not
// made up.
// Destroying the task stops it and waits for its thread.
class TickTask {
public:
    static constexpr std::chrono::milliseconds defaultPeriod{250};

    TickTask(std::shared_ptr<WindowControl> window, std::shared_ptr<TickClock> clock,
             std::chrono::steady_clock::duration period = defaultPeriod);
    TickTask(const TickTask&) = delete;
    TickTask& operator=(const TickTask&) = delete;
    ~TickTask();

private:
    void run(std::stop_token stop);

    std::shared_ptr<WindowControl> window_;
    std::shared_ptr<TickClock> clock_;
    std::chrono::steady_clock::duration period_;
    std::jthread thread_;
};

// True when both coordinates are greater than -1000: a minimised window on
// Windows reports -32000, -32000, which must not be stored or restored.
bool isRealWindowPos(int64_t x, int64_t y);

// <user configuration folder>/kelm-vantrel/config.json, cleaned.
std::string defaultConfigPath();

// What ended, for the notification's fixed text: the page names the kind,
// never the text.
enum class FinishedKind { Focus, Break };

class App {
public:
    explicit App(std::string configPath, std::shared_ptr<TickClock> tickClock = steadyTickClock());
    // With the result of a read of the file that the caller made already (the
    // entry reads the pin switch before the window exists): the first load
    // takes it instead of reading the file again.
    App(std::string configPath, ConfigRead firstRead, std::shared_ptr<TickClock> tickClock = steadyTickClock());
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    // Stops and joins the tick task.
    ~App();

    // Hooks, called by the shell on tasks of their own.
    void startup(std::shared_ptr<WindowControl> window);
    bool beforeClose(std::shared_ptr<WindowControl> window);

    // Methods the page may call, each on a task of its own.
    Config LoadConfig();
    std::optional<std::string> SaveConfig(Config cfg);
    void SetAlwaysOnTop(bool on);
    void NotifyFinished(FinishedKind kind = FinishedKind::Focus);

private:
    // The caller holds mu.
    void ensureLocked();
    // While the file has never been read, tries again. The caller holds mu.
    void retryReadLocked();
    // Writes cfg to the file, and says so when the file that stood there was
    // kept aside. The caller holds mu.
    std::optional<std::string> saveLocked();

    std::mutex mu;
    std::shared_ptr<WindowControl> ctx;  // the core's control of the window; empty until startup
    const std::string configPath;
    Config cfg;
    bool loaded = false;
    // The read the entry made for the first load.
    std::optional<ConfigRead> firstRead;
    // When the file was there but could not be read: the record the load
    // gave instead, and why. Nothing of the file is known, so nothing goes
    // over it; the user's changes (how cfg differs from this) wait in memory
    // until a read succeeds.
    std::optional<Config> unreadBase;
    std::string unreadWhy;

    // Guarded by mu. Declared last so that it is destroyed first: the task
    // must be stopped before anything it might outlive goes away.
    std::shared_ptr<TickClock> tickClock;
    std::unique_ptr<TickTask> ticker;
};

std::unique_ptr<App> NewApp(std::string configPath);
std::unique_ptr<App> NewApp(std::string configPath, ConfigRead firstRead);
