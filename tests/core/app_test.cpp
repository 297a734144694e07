#include "app.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <system_error>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "config_print.h"
#include "fake_clock.h"
#include "fake_window_control.h"
#include "tests/support/temp_dir.h"

namespace {

using Calls = std::vector<std::string>;

Config withWindow(int64_t x, int64_t y) {
    Config cfg = DefaultConfig();
    cfg.Window = WindowPos{x, y};
    return cfg;
}

// An App over a settings file in a temporary folder. Its tick task never
// runs on its own: the clock lets no sleep through.
class AppTest : public testing::Test {
protected:
    void writeSettings(const Config& cfg) { ASSERT_EQ(::SaveConfig(path, cfg), std::nullopt); }
    // The file as written, without the reader's duration rule.
    Config fileRecord() {
        Config cfg{};
        EXPECT_EQ(decodeConfigText(readFile(path), cfg), std::nullopt);
        return cfg;
    }

    TempDir dir;
    const std::string path = dir.file("kelm-vantrel/config.json");
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    App app{path, clock};
    std::shared_ptr<FakeWindowControl> handle = std::make_shared<FakeWindowControl>();
};

TEST(IsRealWindowPos, BothCoordinatesAboveMinusOneThousand) {
    EXPECT_TRUE(isRealWindowPos(-999, -999));
    EXPECT_TRUE(isRealWindowPos(0, INT64_MAX));
    EXPECT_FALSE(isRealWindowPos(-1000, 0));
    EXPECT_FALSE(isRealWindowPos(0, -1000));
    EXPECT_FALSE(isRealWindowPos(-32000, -32000));
    EXPECT_FALSE(isRealWindowPos(INT64_MIN, 5));
}

TEST(NewApp, StartsEmptyAndLoadsOnFirstUse) {
    TempDir dir;
    const auto path = dir.file("config.json");
    auto app = NewApp(path);
    ASSERT_TRUE(app);
    EXPECT_FALSE(std::filesystem::exists(path));  // creating it reads nothing
    writeFile(path, R"({"durationMinutes": 42})");
    EXPECT_EQ(app->LoadConfig().DurationMinutes, 42);
}

// Whichever call comes first loads the file; later changes on disk are not
// seen, and the next save overwrites them.
TEST(AppLoadsOnce, WhateverCallComesFirst) {
    const std::vector<std::pair<const char*, std::function<void(App&, std::shared_ptr<FakeWindowControl>)>>> firsts = {
        {"LoadConfig", [](App& a, auto) { a.LoadConfig(); }},
        {"startup", [](App& a, auto h) { a.startup(h); }},
        {"beforeClose", [](App& a, auto h) { a.beforeClose(h); }},
        {"SaveConfig", [](App& a, auto) { a.SaveConfig(DefaultConfig()); }},
        {"SetAlwaysOnTop", [](App& a, auto) { a.SetAlwaysOnTop(true); }},
    };
    for (const auto& [name, first] : firsts) {
        SCOPED_TRACE(name);
        TempDir dir;
        const auto path = dir.file("config.json");
        ASSERT_EQ(::SaveConfig(path, withWindow(10, 20)), std::nullopt);
        auto handle = std::make_shared<FakeWindowControl>();
        handle->position = {-32000, -32000};
        App app(path, std::make_shared<FakeClock>());
        first(app, handle);

        Config changed = withWindow(30, 40);
        changed.DurationMinutes = 99;
        ASSERT_EQ(::SaveConfig(path, changed), std::nullopt);
        app.startup(handle);
        app.SetAlwaysOnTop(false);
        const Config held = app.LoadConfig();
        EXPECT_EQ(held.Window, (WindowPos{10, 20}));
        EXPECT_NE(held.DurationMinutes, 99);
        EXPECT_EQ(readConfigFile(path).cfg.Window, (WindowPos{10, 20}));  // the hand edit was overwritten
    }
}

TEST_F(AppTest, ConcurrentFirstCallsAllSeeOneLoad) {
    writeSettings(withWindow(1, 2));
    std::vector<std::jthread> threads;
    std::vector<Config> seen(8);
    for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = app.LoadConfig(); });
    threads.clear();
    for (const auto& cfg : seen) EXPECT_EQ(cfg, withWindow(1, 2));
}

TEST_F(AppTest, SaveConfigReplacesDurationsOutsideTheRange) {
    const std::pair<int64_t, int64_t> cases[] = {{0, 25}, {-1, 25}, {181, 25}, {INT64_MIN, 25}, {1, 1}, {180, 180}};
    for (const auto& [sent, kept] : cases) {
        Config cfg = DefaultConfig();
        cfg.DurationMinutes = sent;
        EXPECT_EQ(app.SaveConfig(cfg), std::nullopt);
        EXPECT_EQ(app.LoadConfig().DurationMinutes, kept) << sent;
        EXPECT_EQ(fileRecord().DurationMinutes, kept) << sent;
    }
}

TEST_F(AppTest, SaveConfigKeepsTheHeldWindowPosition) {
    writeSettings(withWindow(-999, 5));
    Config sent{};
    sent.DurationMinutes = 30;
    sent.Window = WindowPos{1, 2};
    EXPECT_EQ(app.SaveConfig(sent), std::nullopt);

    Config expected{};
    expected.DurationMinutes = 30;
    expected.Rhythm = DefaultConfig().Rhythm;  // empty numbers are out of range: the defaults
    expected.Window = WindowPos{-999, 5};
    EXPECT_EQ(app.LoadConfig(), expected);  // every other member as sent: empty theme, switches off
    EXPECT_EQ(fileRecord(), expected);
}

TEST_F(AppTest, SaveConfigWithNoHeldPositionIgnoresTheSentOne) {
    EXPECT_EQ(app.SaveConfig(withWindow(1, 2)), std::nullopt);
    EXPECT_EQ(app.LoadConfig().Window, std::nullopt);
    EXPECT_EQ(fileRecord().Window, std::nullopt);
}

TEST_F(AppTest, SaveConfigReturnsTheWriteErrorYetKeepsTheNewValues) {
    writeSettings(DefaultConfig());
    std::filesystem::create_directory(path + ".tmp");
    Config sent = DefaultConfig();
    sent.Theme = "molten-dusk";
    sent.AlwaysOnTop = false;
    const auto err = app.SaveConfig(sent);
    ASSERT_TRUE(err);
    EXPECT_NE(err->find(path + ".tmp"), std::string::npos) << *err;
    EXPECT_EQ(app.LoadConfig(), sent);
    EXPECT_EQ(readConfigFile(path).cfg, DefaultConfig());
}

TEST_F(AppTest, OverlappingSavesEndWithOneWritersWholeRecord) {
    constexpr int writers = 6;
    constexpr int rounds = 15;
    std::vector<Config> records;
    for (int i = 0; i < writers; ++i) {
        Config cfg = DefaultConfig();
        cfg.DurationMinutes = 10 + i;
        cfg.Theme = std::string(static_cast<size_t>(1 + i * 40), static_cast<char>('a' + i));
        cfg.Reminders.AutoLoop = i % 2 == 0;
        records.push_back(cfg);
    }
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < writers; ++i)
            threads.emplace_back([&, i] {
                for (int r = 0; r < rounds; ++r)
                    EXPECT_EQ(app.SaveConfig(records[static_cast<size_t>(i)]), std::nullopt);
            });
    }
    const Config held = app.LoadConfig();
    EXPECT_NE(std::find(records.begin(), records.end(), held), records.end());
    EXPECT_EQ(readFile(path), encodeConfigText(held));  // the last to take the lock wrote last
    EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

TEST_F(AppTest, StartupRestoresOnlyARealPosition) {
    const std::pair<std::optional<WindowPos>, Calls> cases[] = {
        {WindowPos{-999, 0}, {"setPosition -999 0"}},
        {WindowPos{300, 200}, {"setPosition 300 200"}},
        {WindowPos{-1000, 0}, {}},
        {WindowPos{0, -1000}, {}},
        {std::nullopt, {}},
    };
    for (const auto& [stored, expected] : cases) {
        TempDir d;
        Config cfg = DefaultConfig();
        cfg.Window = stored;
        ASSERT_EQ(::SaveConfig(d.file("config.json"), cfg), std::nullopt);
        App a(d.file("config.json"), std::make_shared<FakeClock>());
        auto h = std::make_shared<FakeWindowControl>();
        a.startup(h);
        EXPECT_EQ(h->calls(), expected);
    }
}

TEST_F(AppTest, BeforeCloseRecordsARealPositionAndSaves) {
    writeSettings(withWindow(10, 20));
    handle->position = {-999, 640};
    EXPECT_FALSE(app.beforeClose(handle));
    EXPECT_EQ(handle->calls(), Calls{"getPosition"});
    EXPECT_EQ(fileRecord().Window, (WindowPos{-999, 640}));
    EXPECT_EQ(app.LoadConfig().Window, (WindowPos{-999, 640}));
}

TEST_F(AppTest, BeforeCloseAtMinus32000KeepsTheOldPositionAndSavesTheRest) {
    writeSettings(withWindow(10, 20));
    Config sent = DefaultConfig();
    sent.Theme = "molten-dusk";
    ASSERT_EQ(app.SaveConfig(sent), std::nullopt);
    std::filesystem::remove(path);
    handle->position = {-32000, -32000};
    EXPECT_FALSE(app.beforeClose(handle));
    Config expected = sent;
    expected.Window = WindowPos{10, 20};
    EXPECT_EQ(fileRecord(), expected);
}

TEST_F(AppTest, BeforeCloseWithNoPositionEverHeldWritesNone) {
    handle->position = {-32000, 0};
    EXPECT_FALSE(app.beforeClose(handle));
    EXPECT_EQ(readFile(path), encodeConfigText(DefaultConfig()));
}

TEST_F(AppTest, SetAlwaysOnTopBeforeStartupStoresAndSavesOnly) {
    app.SetAlwaysOnTop(false);
    EXPECT_FALSE(app.LoadConfig().AlwaysOnTop);
    EXPECT_FALSE(fileRecord().AlwaysOnTop);
    app.startup(handle);
    EXPECT_EQ(handle->calls(), Calls{});  // the window takes it from the settings at the next start
}

TEST_F(AppTest, SetAlwaysOnTopAfterStartupStoresSavesAndApplies) {
    app.startup(handle);
    EXPECT_EQ(app.SetAlwaysOnTop(true), std::nullopt);  // already on top: applied again all the same
    EXPECT_EQ(app.SetAlwaysOnTop(false), std::nullopt);
    EXPECT_EQ(handle->calls(), (Calls{"setAlwaysOnTop true", "setAlwaysOnTop false"}));
    Config expected = DefaultConfig();
    expected.AlwaysOnTop = false;
    EXPECT_EQ(fileRecord(), expected);
}

TEST_F(AppTest, SetAlwaysOnTopGivesAWriteErrorAndAppliesAllTheSame) {
    std::filesystem::create_directories(path + ".tmp");
    app.startup(handle);
    EXPECT_EQ(app.SetAlwaysOnTop(false), "open " + path + ".tmp: " + std::strerror(EISDIR));
    EXPECT_FALSE(app.LoadConfig().AlwaysOnTop);
    EXPECT_EQ(handle->calls(), Calls{"setAlwaysOnTop false"});
}

// While a hook or the pin switch waits for a busy window, the page's calls
// that need only the settings go through. The bound below only keeps a
// failing run from waiting for ever; a passing one needs no window at all.
TEST(AppAndABusyWindow, PageCallsDoNotWaitBehindIt) {
    const std::pair<const char*, std::function<void(App&, std::shared_ptr<FakeWindowControl>)>> holders[] = {
        {"startup", [](App& a, auto h) { a.startup(h); }},
        {"beforeClose", [](App& a, auto h) { a.beforeClose(h); }},
        {"SetAlwaysOnTop", [](App& a, auto) { a.SetAlwaysOnTop(false); }},
    };
    for (const auto& [name, hold] : holders) {
        SCOPED_TRACE(name);
        TempDir dir;
        const auto path = dir.file("config.json");
        ASSERT_EQ(::SaveConfig(path, withWindow(10, 20)), std::nullopt);
        App app(path, std::make_shared<FakeClock>());
        auto handle = std::make_shared<FakeWindowControl>();
        if (std::string_view(name) == "SetAlwaysOnTop") app.startup(handle);  // the window it applies to
        // The window's thread is busy: the one window call the holder makes
        // waits there until the test lets it go.
        std::promise<void> busy, free;
        handle->setOnWindow([&busy, freed = free.get_future().share()] {
            busy.set_value();
            freed.wait();
        });
        auto holder = std::async(std::launch::async, [&, &hold = hold] { hold(app, handle); });
        busy.get_future().wait();

        auto page = std::async(std::launch::async, [&app] {
            Config cfg = app.LoadConfig();
            cfg.Theme = "molten-dusk";
            return app.SaveConfig(cfg);
        });
        const bool through = page.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        free.set_value();
        holder.get();
        EXPECT_TRUE(through) << "the page's calls waited for the busy window";
        EXPECT_EQ(page.get(), std::nullopt);
        EXPECT_EQ(app.LoadConfig().Theme, "molten-dusk");
    }
}

TEST_F(AppTest, StartupStartsTheTickTaskWithItsHandle) {
    app.startup(handle);
    clock->allowSleeps(2);
    handle->waitForCalls(2);
    EXPECT_EQ(handle->calls(), (Calls{"emit tick", "emit tick"}));
    EXPECT_EQ(clock->deadlines(), (std::vector{FakeClock::epoch() + TickTask::defaultPeriod,
                                               FakeClock::epoch() + 2 * TickTask::defaultPeriod}));
}

// A system that gives no more threads: the address space is capped just above
// what the process uses, so a new thread's stack cannot be mapped.
class NoRoomForThreads {
public:
    NoRoomForThreads() {
        ::getrlimit(RLIMIT_AS, &old_);
        std::ifstream statm("/proc/self/statm");
        unsigned long pages = 0;
        statm >> pages;
        const rlimit capped{pages * static_cast<unsigned long>(::sysconf(_SC_PAGESIZE)) + (2ul << 20), old_.rlim_max};
        ::setrlimit(RLIMIT_AS, &capped);
    }
    ~NoRoomForThreads() { ::setrlimit(RLIMIT_AS, &old_); }

private:
    rlimit old_{};
};

TEST_F(AppTest, StartupWithoutAThreadForTheTickCarriesOnAndTheCloseSaves) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers map address space of their own";
#else
    {
        NoRoomForThreads cap;
        EXPECT_THROW(std::thread([] {}).join(), std::system_error) << "the cap did not keep threads from starting";
        app.startup(handle);
    }
    EXPECT_FALSE(app.beforeClose(handle));
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(handle->calls(), (Calls{"getPosition"}));  // and never a tick
#endif
}

TEST(AppLifetime, DestroyingTheAppStopsAndJoinsTheTickTask) {
    TempDir dir;
    auto clock = std::make_shared<FakeClock>();
    auto handle = std::make_shared<FakeWindowControl>();
    {
        App app(dir.file("config.json"), clock);
        app.startup(handle);
        clock->allowSleeps(1);
        handle->waitForCalls(1);
        clock->waitUntilSleeping();  // and now sleeps for good
    }
    EXPECT_EQ(clock->stoppedSleeps(), 1);  // it woke and ended before the App was gone
    EXPECT_EQ(handle.use_count(), 1);
}

// A file the reader does not take may still hold the user's settings, in a
// form an editor or a hand made: it must survive the first save.
TEST(AppRejectedFile, IsKeptAsideBeforeTheDefaultsReplaceIt) {
    using namespace std::string_literals;
    const std::pair<const char*, std::string> cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF{\"durationMinutes\": 50, \"theme\": \"molten-dusk\"}"},
        {"30.0", R"({"durationMinutes": 30.0, "alwaysOnTop": false})"},
        {"trailing comma", R"({"durationMinutes": 50, "reminders": {"sound": false},})"},
        {"wrong type", R"({"durationMinutes": "50", "theme": "molten-dusk"})"},
        {"over the size limit", R"({"durationMinutes": 50})" + std::string(2u << 20, ' ')},
    };
    for (const auto& [name, original] : cases) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string path = dir.file("kelm-vantrel/config.json");
        std::filesystem::create_directories(dir.path() / "kelm-vantrel");
        writeFile(path, original);
        writeFile(path + ".rejected", "an older kept file");
        App app(path, std::make_shared<FakeClock>());
        auto handle = std::make_shared<FakeWindowControl>();
        handle->position = {12, 34};
        app.startup(handle);
        testing::internal::CaptureStderr();
        ASSERT_EQ(app.SaveConfig(app.LoadConfig()), std::nullopt);  // the first save keeps it
        EXPECT_FALSE(app.beforeClose(handle));                      // a later one does not keep the defaults over it
        const std::string said = testing::internal::GetCapturedStderr();

        // An earlier kept copy holds other bytes: it stays, and this one takes the next number.
        EXPECT_EQ(readFile(path + ".rejected"), "an older kept file");
        EXPECT_TRUE(readFile(path + ".rejected.2") == original) << "the kept file does not hold the original bytes";
        Config expected = DefaultConfig();
        expected.Window = WindowPos{12, 34};
        EXPECT_EQ(readFile(path), encodeConfigText(expected));
        EXPECT_NE(said.find(path + ".rejected.2"), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }
}

TEST(AppRejectedFile, AMissingOrAcceptedFileIsNotKept) {
    for (const bool present : {false, true}) {
        TempDir dir;
        const std::string path = dir.file("config.json");
        if (present) writeFile(path, R"({"durationMinutes": 50})");
        App app(path, std::make_shared<FakeClock>());
        testing::internal::CaptureStderr();
        EXPECT_FALSE(app.beforeClose(std::make_shared<FakeWindowControl>()));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(std::filesystem::exists(path + ".rejected"));
        EXPECT_EQ(readConfigFile(path).cfg.DurationMinutes, present ? 50 : 25);
    }
}

// Something stands at the path that could not be read at all: nothing of it
// was seen, so nothing may go over it while it is there.
TEST(AppUnreadableFile, IsNeverReplacedWhileItIsThere) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    const Case cases[] = {
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a file without read permission",
         [](const std::string& p) {
             writeFile(p, R"({"durationMinutes": 50})");
             std::filesystem::permissions(p, std::filesystem::perms::none);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("config.json");
        c.make(path);
        if (::geteuid() == 0 && std::string(c.name) != "a FIFO") continue;  // root reads it all the same
        App app(path, std::make_shared<FakeClock>());
        const auto err = app.SaveConfig(DefaultConfig());
        ASSERT_TRUE(err);
        EXPECT_NE(err->find(path + " could not be read"), std::string::npos) << *err;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(app.beforeClose(std::make_shared<FakeWindowControl>()));
        EXPECT_NE(testing::internal::GetCapturedStderr().find(path + " could not be read"), std::string::npos);
        EXPECT_FALSE(std::filesystem::is_regular_file(std::filesystem::symlink_status(path)) &&
                     readFile(path) == encodeConfigText(DefaultConfig()));

        // Once it is gone, saves go through again.
        std::filesystem::remove(path);
        EXPECT_EQ(app.SaveConfig(DefaultConfig()), std::nullopt);
        EXPECT_EQ(readFile(path), encodeConfigText(app.LoadConfig()));
    }
}

// Until the file has been read, the user's changes wait in memory and every
// save says why; once a read succeeds they go onto what the file held, not
// onto the defaults the first load gave.
TEST(AppUnreadableFile, ChangesWaitForAReadAndThenGoOntoTheFile) {
    TempDir dir;
    const std::string path = dir.file("config.json");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    App app(path, std::make_shared<FakeClock>());
    Config page = app.LoadConfig();
    page.DurationMinutes = 40;
    const auto err = app.SaveConfig(page);
    ASSERT_TRUE(err);
    EXPECT_NE(err->find("the settings cannot be saved: " + path + " could not be read"), std::string::npos) << *err;
    EXPECT_EQ(app.LoadConfig().DurationMinutes, 40);

    std::filesystem::remove(path);
    writeFile(path, R"({"durationMinutes": 50, "theme": "molten-dusk", "reminders": {"sound": false}})");
    page.Reminders.AutoLoop = true;
    ASSERT_EQ(app.SaveConfig(page), std::nullopt);
    Config expected = DefaultConfig();
    expected.DurationMinutes = 40;
    expected.Theme = "molten-dusk";
    expected.Reminders.Sound = false;
    expected.Reminders.AutoLoop = true;
    EXPECT_EQ(readConfigFile(path).cfg, expected);
    EXPECT_EQ(app.LoadConfig(), expected);
}

// A file the reader takes, whose escaped text would pass the reader's size
// limit, is left as it was by the close; a page save of such a value is
// refused without being taken.
TEST(AppUnstorableValue, IsRefusedAndTheFileLeftAsItWas) {
    TempDir dir;
    const std::string path = dir.file("config.json");
    const std::string longTheme(300000, '<');
    const std::string original = R"({"durationMinutes": 40, "theme": ")" + longTheme + R"("})";
    writeFile(path, original);
    App app(path, std::make_shared<FakeClock>());
    EXPECT_EQ(app.LoadConfig().DurationMinutes, 40);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(app.beforeClose(std::make_shared<FakeWindowControl>()));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(readFile(path) == original) << "the file was rewritten";
    EXPECT_NE(said.find("cannot be stored"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;

    Config page = DefaultConfig();
    page.Theme = std::string(300000, '>');
    const auto err = app.SaveConfig(page);
    ASSERT_TRUE(err);
    EXPECT_NE(err->find("cannot be stored"), std::string::npos) << *err;
    EXPECT_TRUE(app.LoadConfig().Theme == longTheme);
}

// The entry reads the file for the window's pin switch before App exists;
// App's first load takes that read instead of reading again.
TEST(AppFirstRead, IsTheEntrysReadNotASecondOne) {
    TempDir dir;
    const std::string path = dir.file("config.json");
    writeFile(path, R"({"durationMinutes": 50})");
    ConfigRead read = readConfigFile(path);
    writeFile(path, R"({"durationMinutes": 70})");
    App app(path, std::move(read), std::make_shared<FakeClock>());
    EXPECT_EQ(app.LoadConfig().DurationMinutes, 50);

    // A rejected first read is kept aside all the same.
    writeFile(path, "{,}");
    App second(path, readConfigFile(path), std::make_shared<FakeClock>());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(second.beforeClose(std::make_shared<FakeWindowControl>()));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(readFile(path + ".rejected"), "{,}");
}

TEST_F(AppTest, ACloseWhoseSaveFailsSaysSoInOneLine) {
    writeSettings(DefaultConfig());
    std::filesystem::create_directory(path + ".tmp");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(app.beforeClose(handle));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(" Error: "), std::string::npos) << said;
    EXPECT_NE(said.find(path + ".tmp: " + std::strerror(EISDIR)), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

}  // namespace
