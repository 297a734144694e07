// The settings file on Windows, under Wine's AppData: its place, loading,
// saving through ".tmp" and a rename over the old file, the errors a save can
// meet, and the lock between running instances.
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "app.h"
#include "config.h"
#include "platform/windows/files_seam.h"
#include "stress_records.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/windows_process.h"

namespace {

TEST(DefaultConfigPath, FollowsAppData) {
    struct Case {
        const char* appData;  // UTF-8
        std::string expected;
    };
    const Case cases[] = {
        {"C:\\Users\\u\\AppData\\Roaming", "C:\\Users\\u\\AppData\\Roaming\\kelm-vantrel\\config.json"},
        {"C:\\Users\\u\\AppData\\Roaming\\", "C:\\Users\\u\\AppData\\Roaming\\kelm-vantrel\\config.json"},
        {"C:/Users/u/./AppData/Roaming", "C:\\Users\\u\\AppData\\Roaming\\kelm-vantrel\\config.json"},
        {"C:\\Users\\\xE7\x94\xA8\xE6\x88\xB7\\AppData\\Roaming",
         "C:\\Users\\\xE7\x94\xA8\xE6\x88\xB7\\AppData\\Roaming\\kelm-vantrel\\config.json"},
        {"", "kelm-vantrel\\config.json"},
        {nullptr, "kelm-vantrel\\config.json"},
    };
    for (const auto& c : cases) {
        ScopedEnv appData("APPDATA", c.appData);
        EXPECT_EQ(defaultConfigPath(), c.expected) << (c.appData ? c.appData : "(unset)");
    }
}

TEST(ConfigFile, FoldersOutsideTheAnsiCodePage) {
    TempDir dir;
    // As under a user name in Chinese; each folder is made on the way.
    const std::string path = dir.file("\xE7\x94\xA8\xE6\x88\xB7\\AppData\\kelm-vantrel\\config.json");
    const Config cfg = stressRecord('b');
    ASSERT_EQ(SaveConfig(path, cfg), std::nullopt);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / L"\u7528\u6237" / L"AppData" / L"kelm-vantrel" / L"config.json"));
    EXPECT_EQ(readConfigFile(path).cfg, cfg);
}

// The real settings file of Wine's user, removed before and after each test.
class AppDataConfig : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(path.find("\\AppData\\Roaming\\kelm-vantrel\\config.json"), std::string::npos) << path;
        removeFolder();
    }
    void TearDown() override {
        saveSyscalls() = original_;
        removeFolder();
    }
    void removeFolder() {
        std::error_code ec;
        std::filesystem::remove_all(std::filesystem::path(widen(folder)), ec);
    }
    bool exists(const std::string& p) { return GetFileAttributesW(widen(p).c_str()) != INVALID_FILE_ATTRIBUTES; }

    const std::string path = defaultConfigPath();
    const std::string folder = narrow(std::filesystem::path(widen(path)).parent_path().native());

private:
    SaveSyscalls original_ = saveSyscalls();
};

TEST_F(AppDataConfig, LoadWithoutAFileGivesDefaultsAndCreatesNothing) {
    EXPECT_EQ(readConfigFile(path).cfg, DefaultConfig());
    EXPECT_FALSE(exists(folder));
    ASSERT_TRUE(std::filesystem::create_directories(std::filesystem::path(widen(path))));  // a folder in its place
    EXPECT_EQ(readConfigFile(path).cfg, DefaultConfig());
}

TEST_F(AppDataConfig, SaveCreatesTheFolderAndLoadReadsItBack) {
    const Config cfg = stressRecord('a');
    ASSERT_EQ(SaveConfig(path, cfg), std::nullopt);
    EXPECT_EQ(readFile(path), encodeConfigText(cfg));
    EXPECT_FALSE(exists(path + ".tmp"));
    EXPECT_EQ(readConfigFile(path).cfg, cfg);
}

// A settings path that names a pipe (or any device) must not hold the start:
// a reader would wait for bytes that never come.
TEST(ConfigFile, APipeInThePlaceOfTheFileGivesDefaultsWithoutWaiting) {
    const std::wstring name = L"\\\\.\\pipe\\vantrel-load-" + std::to_wstring(GetCurrentProcessId());
    const HANDLE server =
        CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);

    std::promise<Config> loaded;
    auto result = loaded.get_future();
    std::thread reader([&] { loaded.set_value(readConfigFile(narrow(name)).cfg); });
    const bool settled = result.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    // Closing the server ends a read that is still waiting, so the test ends
    // either way.
    CloseHandle(server);
    reader.join();
    ASSERT_TRUE(settled) << "LoadConfig waited on the pipe";
    EXPECT_EQ(result.get(), DefaultConfig());
}

// Captured by the flush stand-in, which has no other way to reach the test.
std::string flushedPath;
std::string tmpAtFlush;
std::string fileAtFlush;

TEST_F(AppDataConfig, SaveGoesThroughTmpAndRenamesOverTheOldFile) {
    ASSERT_EQ(SaveConfig(path, DefaultConfig()), std::nullopt);
    writeFile(path + ".tmp", std::string(5000, 'x'));  // a longer leftover from a crash
    flushedPath = path;
    saveSyscalls().flush = [](HANDLE h) -> BOOL {
        tmpAtFlush = readFile(flushedPath + ".tmp");
        fileAtFlush = readFile(flushedPath);
        return FlushFileBuffers(h);
    };
    const Config cfg = stressRecord('b');
    ASSERT_EQ(SaveConfig(path, cfg), std::nullopt);
    EXPECT_EQ(tmpAtFlush, encodeConfigText(cfg)) << "the new text, whole, in the .tmp file before the rename";
    EXPECT_EQ(fileAtFlush, encodeConfigText(DefaultConfig())) << "the old file untouched until the rename";
    EXPECT_EQ(readFile(path), encodeConfigText(cfg));
    EXPECT_FALSE(exists(path + ".tmp"));
}

TEST_F(AppDataConfig, FailedStepsReturnTheirErrorAndKeepTheOldFile) {
    struct Case {
        const char* what;
        void (*arrange)(const std::string& path);
        SaveSyscalls calls;
        std::string errorStart;  // before the system's wording
        DWORD code;
    };
    const auto fine = saveSyscalls();
    const Case cases[] = {
        {"a folder where the .tmp goes",
         [](const std::string& p) { std::filesystem::create_directory(std::filesystem::path(widen(p + ".tmp"))); },
         fine, "open " + path + ".tmp: ", ERROR_ACCESS_DENIED},
        {"a full disk",
         [](const std::string&) {},
         {[](HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED) -> BOOL {
              SetLastError(ERROR_DISK_FULL);
              return FALSE;
          },
          fine.flush, fine.lock},
         "write " + path + ".tmp: ",
         ERROR_DISK_FULL},
        {"a failed flush",
         [](const std::string&) {},
         {fine.write,
          [](HANDLE) -> BOOL {
              SetLastError(ERROR_IO_DEVICE);
              return FALSE;
          },
          fine.lock},
         "sync " + path + ".tmp: ",
         ERROR_IO_DEVICE},
        {"a lock that cannot be taken",
         [](const std::string&) {},
         {fine.write, fine.flush,
          [](HANDLE, DWORD, DWORD, DWORD, DWORD, LPOVERLAPPED) -> BOOL {
              SetLastError(ERROR_NOT_LOCKED);
              return FALSE;
          }},
         "lock " + path + ".tmp: ",
         ERROR_NOT_LOCKED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        removeFolder();
        ASSERT_EQ(SaveConfig(path, DefaultConfig()), std::nullopt);
        c.arrange(path);
        saveSyscalls() = c.calls;
        const auto err = SaveConfig(path, stressRecord('a'));
        saveSyscalls() = fine;
        ASSERT_TRUE(err);
        EXPECT_EQ(*err, c.errorStart + systemErrorText(c.code));
        EXPECT_EQ(readFile(path), encodeConfigText(DefaultConfig()));
    }
}

TEST_F(AppDataConfig, ShortWritesStillWriteEverything) {
    saveSyscalls().write = [](HANDLE h, LPCVOID buf, DWORD count, LPDWORD written, LPOVERLAPPED o) -> BOOL {
        return WriteFile(h, buf, std::min<DWORD>(count, 7), written, o);
    };
    const Config cfg = stressRecord('a');
    ASSERT_EQ(SaveConfig(path, cfg), std::nullopt);
    EXPECT_EQ(readFile(path), encodeConfigText(cfg));
}

TEST_F(AppDataConfig, FolderThatCannotBeMadeAndFailedRename) {
    writeFile(folder, "a file where the folder goes");
    auto err = SaveConfig(path, DefaultConfig());
    ASSERT_TRUE(err);
    EXPECT_EQ(err->rfind("mkdir " + folder + ": ", 0), 0u) << *err;
    removeFolder();
    std::filesystem::remove(std::filesystem::path(widen(folder)));

    // A folder in the file's place cannot be read, so it is not replaced.
    std::filesystem::create_directories(std::filesystem::path(widen(path + "\\occupied")));
    err = SaveConfig(path, DefaultConfig());
    ASSERT_TRUE(err);
    EXPECT_EQ(err->rfind("not replacing " + path + ", which could not be read: ", 0), 0u) << *err;
    EXPECT_TRUE(exists(path + "\\occupied"));
}

// A file the reader does not take is kept before it is replaced, under the
// save's lock: never over an earlier kept copy with other bytes, and a file
// too large to copy in a moment is moved aside rather than copied.
TEST_F(AppDataConfig, RejectedFilesAreKeptAsideNeverOverEachOther) {
    std::filesystem::create_directories(std::filesystem::path(widen(folder)));
    const std::string bom = "\xEF\xBB\xBF{}";
    writeFile(path + ".rejected", "an older kept file");
    writeFile(path, bom);
    SavedConfig saved = saveConfigFile(path, DefaultConfig());
    ASSERT_EQ(saved.error, std::nullopt);
    EXPECT_EQ(saved.keptAs, path + ".rejected.2");
    EXPECT_EQ(readFile(path + ".rejected"), "an older kept file");
    EXPECT_EQ(readFile(path + ".rejected.2"), bom);
    EXPECT_EQ(readConfigFile(path).cfg, DefaultConfig());

    writeFile(path, bom);  // the same bytes again: the copy there serves
    saved = saveConfigFile(path, DefaultConfig());
    EXPECT_EQ(saved.keptAs, path + ".rejected.2");
    EXPECT_FALSE(exists(path + ".rejected.3"));

    writeFile(path, R"({"durationMinutes": 50})" + std::string((2u << 20), ' '));
    const auto idOf = [](const std::string& p) {
        const HANDLE h =
            CreateFileW(widen(p).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
        BY_HANDLE_FILE_INFORMATION info{};
        GetFileInformationByHandle(h, &info);
        CloseHandle(h);
        return (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    };
    const uint64_t large = idOf(path);
    saved = saveConfigFile(path, DefaultConfig());
    ASSERT_EQ(saved.error, std::nullopt);
    EXPECT_EQ(saved.keptAs, path + ".rejected.3");
    EXPECT_EQ(idOf(path + ".rejected.3"), large) << "copied, not moved";
    EXPECT_EQ(readFile(path), encodeConfigText(DefaultConfig()));
}

// The writer never writes what the reader refuses, and an App whose file
// could not be read keeps the user's changes until a read succeeds.
TEST_F(AppDataConfig, NothingUnreadableIsWrittenAndNothingUnreadIsReplaced) {
    ASSERT_EQ(SaveConfig(path, DefaultConfig()), std::nullopt);
    Config tooLong = DefaultConfig();
    tooLong.Theme = std::string(300000, '<');
    const auto err = SaveConfig(path, tooLong);
    ASSERT_TRUE(err);
    EXPECT_NE(err->find("cannot be stored"), std::string::npos) << *err;
    EXPECT_EQ(readFile(path), encodeConfigText(DefaultConfig()));

    writeFile(path, R"({"theme": "molten-dusk"})");
    // Held open without sharing: the first load cannot read it.
    const HANDLE held = CreateFileW(widen(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    App app(path);
    Config page = app.LoadConfig();
    page.DurationMinutes = 40;
    const auto refused = app.SaveConfig(page);
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find("cannot be saved"), std::string::npos) << *refused;
    CloseHandle(held);
    ASSERT_EQ(app.SaveConfig(page), std::nullopt);
    const Config saved = readConfigFile(path).cfg;
    EXPECT_EQ(saved.Theme, "molten-dusk");
    EXPECT_EQ(saved.DurationMinutes, 40);
}

// Another instance stuck with the lock held: the save gives up after a few
// seconds with an error naming the lock, instead of waiting for good with
// App's lock held.
TEST_F(AppDataConfig, ALockHeldForGoodFailsTheSaveInBoundedTime) {
    ASSERT_EQ(SaveConfig(path, stressRecord('a')), std::nullopt);
    const HANDLE holder =
        CreateFileW(widen(path + ".tmp").c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    OVERLAPPED range{};
    range.OffsetHigh = 0x40000000;  // where the save takes its lock
    ASSERT_TRUE(LockFileEx(holder, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &range));

    auto saved = std::async(std::launch::async, [&] { return SaveConfig(path, stressRecord('b')); });
    const bool finished = saved.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    CloseHandle(holder);  // lets a save stuck on the lock go, so the test ends
    ASSERT_TRUE(finished) << "the save waited for the lock without end";
    const auto err = saved.get();
    ASSERT_TRUE(err);
    EXPECT_EQ(err->rfind("lock " + path + ".tmp: ", 0), 0u) << *err;
    EXPECT_EQ(readConfigFile(path).cfg, stressRecord('a'));
    EXPECT_EQ(SaveConfig(path, stressRecord('b')), std::nullopt);
}

// Set by the flush stand-in: what the second instance did while this
// process held the lock.
std::string lockedPath;
std::unique_ptr<Process> lockProbe;
DWORD probeWait;
std::string fileWhileLocked;

TEST_F(AppDataConfig, TheLockHoldsASecondProcessUntilTheSaveIsDone) {
    ASSERT_EQ(SaveConfig(path, DefaultConfig()), std::nullopt);
    lockedPath = path;
    probeWait = WAIT_FAILED;
    saveSyscalls().flush = [](HANDLE h) -> BOOL {
        // The probe signals once it finds the lock taken and starts to wait
        // for it; should the lock not hold it, it saves and ends instead.
        const std::wstring eventName = L"vantrel-lock-probe-" + std::to_wstring(GetCurrentProcessId());
        const HANDLE waiting = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
        lockProbe =
            std::make_unique<Process>(fromBuildTree(CONFIG_LOCK_PROBE), L"\"" + widen(lockedPath) + L"\" " + eventName);
        const HANDLE either[] = {waiting, lockProbe->handle()};
        probeWait = lockProbe->started() ? WaitForMultipleObjects(2, either, FALSE, 60000) : WAIT_FAILED;
        CloseHandle(waiting);
        fileWhileLocked = readFile(lockedPath);
        return FlushFileBuffers(h);
    };
    const auto saved = SaveConfig(path, stressRecord('a'));
    saveSyscalls().flush = FlushFileBuffers;
    EXPECT_EQ(probeWait, WAIT_OBJECT_0) << (probeWait == WAIT_OBJECT_0 + 1
                                                ? "the second save did not wait for the lock"
                                                : "the second instance never reached the lock");
    ASSERT_EQ(saved, std::nullopt);
    EXPECT_EQ(fileWhileLocked, encodeConfigText(DefaultConfig()));
    // Once the lock was free, its save went through, after this one.
    EXPECT_EQ(lockProbe->wait(std::chrono::seconds(60)), 0u);
    EXPECT_EQ(readFile(path), encodeConfigText(stressRecord('b')));
    lockProbe.reset();
}

TEST_F(AppDataConfig, TwoSaversAndALoaderSeeOnlyWholeRecords) {
    ASSERT_EQ(SaveConfig(path, stressRecord('a')), std::nullopt);
    const std::wstring helper = fromBuildTree(CONFIG_STRESS_HELPER);
    const std::wstring quoted = L"\"" + widen(path) + L"\"";
    Process saverA(helper, L"save " + quoted + L" a 60");
    Process saverB(helper, L"save " + quoted + L" b 60");
    Process loader(helper, L"load " + quoted + L" 600");
    EXPECT_EQ(saverA.wait(std::chrono::seconds(120)), 0u);
    EXPECT_EQ(saverB.wait(std::chrono::seconds(120)), 0u);
    EXPECT_EQ(loader.wait(std::chrono::seconds(120)), 0u);
    const std::string text = readFile(path);
    EXPECT_TRUE(text == encodeConfigText(stressRecord('a')) || text == encodeConfigText(stressRecord('b')));
}

}  // namespace
