// Several real processes against one settings file: what two running
// instances of the program, or one killed in the middle of a save, do to it.
#include <dirent.h>
#include <future>
#include <random>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "config_print.h"
#include "stress_records.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

pid_t spawnHelper(std::vector<std::string> args) {
    args.insert(args.begin(), CONFIG_STRESS_HELPER);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    return pid;
}

int waitExit(pid_t pid) {
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A child that takes an exclusive lock on what stands at lockPath and holds it
// until killed; it writes one byte to ready[1] once it holds it.
pid_t holdLock(const std::string& lockPath, int ready[2]) {
    const pid_t holder = ::fork();
    if (holder == 0) {
        const int fd = ::open(lockPath.c_str(), O_RDWR);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
        (void)!::write(ready[1], "x", 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    return holder;
}

size_t entriesIn(const char* folder) {
    size_t n = 0;
    DIR* d = ::opendir(folder);
    while (const dirent* e = ::readdir(d))
        if (e->d_name[0] != '.') ++n;
    ::closedir(d);
    return n;
}

TEST(ConfigProcesses, TwoSaversAndALoaderSeeOnlyWholeRecords) {
    TempDir dir;
    const std::string path = dir.file("kelm-vantrel/config.json");
    ASSERT_EQ(SaveConfig(path, stressRecord('a')), std::nullopt);

    const pid_t saverA = spawnHelper({"save", path, "a", "300"});
    const pid_t saverB = spawnHelper({"save", path, "b", "300"});
    const pid_t loader = spawnHelper({"load", path, "3000"});
    EXPECT_EQ(waitExit(saverA), 0);
    EXPECT_EQ(waitExit(saverB), 0);
    EXPECT_EQ(waitExit(loader), 0);

    const std::string text = readFile(path);
    EXPECT_TRUE(text == encodeConfigText(stressRecord('a')) || text == encodeConfigText(stressRecord('b')));
}

TEST(ConfigProcesses, SaverKilledAtRandomMomentsLeavesAWholeRecord) {
    TempDir dir;
    const std::string path = dir.file("kelm-vantrel/config.json");
    ASSERT_EQ(SaveConfig(path, stressRecord('a')), std::nullopt);

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delayUs(0, 20000);
    for (int round = 0; round < 30; ++round) {
        const pid_t saver = spawnHelper({"save", path, "ab", "1000000"});
        // Real time on purpose: the kill must land wherever the saver happens
        // to be, which is what a crash does.
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
        ASSERT_EQ(::kill(saver, SIGKILL), 0);
        EXPECT_EQ(waitExit(saver), 128 + SIGKILL);

        const Config loaded = LoadConfig(path);
        ASSERT_TRUE(loaded == stressRecord('a') || loaded == stressRecord('b')) << "round " << round;
    }
}

// Another process holding the save's lock for good (a stuck instance, or a
// neighbour on purpose) makes the save fail after a few seconds, naming the
// lock, rather than wait forever with App's lock held.
TEST(ConfigProcesses, ALockHeldElsewhereFailsTheSaveInBoundedTime) {
    TempDir dir;
    const std::string folder = dir.file("kelm-vantrel");
    const std::string path = folder + "/config.json";
    ASSERT_EQ(SaveConfig(path, stressRecord('a')), std::nullopt);

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = holdLock(path + ".lock", ready);
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);

    auto saved = std::async(std::launch::async, [&] { return SaveConfig(path, stressRecord('b')); });
    const bool finished = saved.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    ::kill(holder, SIGKILL);
    waitExit(holder);
    ASSERT_TRUE(finished) << "the save waited for the lock without end";
    const auto err = saved.get();
    ASSERT_TRUE(err);
    EXPECT_EQ(err->rfind("lock " + path + ".lock: ", 0), 0u) << *err;
    EXPECT_EQ(LoadConfig(path), stressRecord('a'));

    // Once the holder is gone the next save goes through.
    EXPECT_EQ(SaveConfig(path, stressRecord('b')), std::nullopt);
    EXPECT_EQ(LoadConfig(path), stressRecord('b'));
}

// A save that gives up on the lock leaves nothing behind: no thread still
// waiting in the kernel, no descriptor.
TEST(ConfigProcesses, ASaveThatGivesUpLeavesNoThreadOrDescriptor) {
    TempDir dir;
    const std::string path = dir.file("kelm-vantrel/config.json");
    ASSERT_EQ(SaveConfig(path, stressRecord('a')), std::nullopt);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = holdLock(path + ".lock", ready);
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);

    const size_t threads = entriesIn("/proc/self/task");
    const size_t descriptors = entriesIn("/proc/self/fd");
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(SaveConfig(path, stressRecord('b')));
    EXPECT_EQ(entriesIn("/proc/self/task"), threads);
    EXPECT_EQ(entriesIn("/proc/self/fd"), descriptors);
    ::kill(holder, SIGKILL);
    waitExit(holder);
}

// Starts the test's helper as a running instance of the program, with pipes
// for its standard input and output and its standard error in a file.
struct Instance {
    pid_t pid = -1;
    int in = -1;
    int out = -1;
};

Instance startInstance(const std::string& path, const std::string& errFile) {
    int in[2], out[2];
    EXPECT_EQ(::pipe(in), 0);
    EXPECT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string helper = CONFIG_STRESS_HELPER, mode = "instance", file = path;
    char* argv[] = {helper.data(), mode.data(), file.data(), nullptr};
    Instance instance;
    EXPECT_EQ(::posix_spawn(&instance.pid, argv[0], &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    instance.in = in[1];
    instance.out = out[0];
    return instance;
}

void waitLoaded(const Instance& instance) {
    char said[8] = {};
    ASSERT_EQ(::read(instance.out, said, 7), 7);
    ASSERT_STREQ(said, "loaded\n");
}

int closeInstance(const Instance& instance) {
    EXPECT_EQ(::write(instance.in, "close\n", 6), 6);
    ::close(instance.in);
    ::close(instance.out);
    return waitExit(instance.pid);
}

// Two instances started on the same file that the reader does not take: the
// user's bytes survive both closes, each kept copy holds what it says, and
// the second instance claims nothing about a file it did not find.
TEST(ConfigProcesses, TwoInstancesOnOneRejectedFileKeepTheUsersBytes) {
    TempDir dir;
    const std::string path = dir.file("kelm-vantrel/config.json");
    std::filesystem::create_directories(dir.path() / "kelm-vantrel");
    const std::string original = "\xEF\xBB\xBF{\"durationMinutes\": 50, \"theme\": \"molten-dusk\"}";
    writeFile(path, original);

    const Instance first = startInstance(path, dir.file("first.err"));
    const Instance second = startInstance(path, dir.file("second.err"));
    waitLoaded(first);
    waitLoaded(second);
    EXPECT_EQ(closeInstance(first), 0);
    EXPECT_EQ(closeInstance(second), 0);

    EXPECT_EQ(readFile(path + ".rejected"), original);
    EXPECT_FALSE(std::filesystem::exists(path + ".rejected.2"));
    EXPECT_EQ(LoadConfig(path), DefaultConfig());
    const std::string firstSaid = readFile(dir.file("first.err"));
    EXPECT_NE(firstSaid.find("byte-order mark"), std::string::npos) << firstSaid;
    EXPECT_NE(firstSaid.find(path + ".rejected"), std::string::npos) << firstSaid;
    EXPECT_EQ(readFile(dir.file("second.err")), "");
}

// The lock that keeps saves apart is nothing another local user can take:
// not the folder (which anyone may open), and not the lock file (0600).
TEST(ConfigProcesses, AnotherUserCannotHoldTheSavesLock) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user nobody";
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string folder = dir.file("kelm-vantrel");
    const std::string path = folder + "/config.json";
    ASSERT_EQ(SaveConfig(path, stressRecord('a')), std::nullopt);
    struct stat lockSt {};
    ASSERT_EQ(::stat((path + ".lock").c_str(), &lockSt), 0);
    EXPECT_EQ(lockSt.st_mode & 07777, 0600u);

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) ::_exit(1);
        // Whatever it manages to lock, it holds.
        int held = 0;
        for (const std::string& what : {folder, path + ".lock", path}) {
            const int fd = ::open(what.c_str(), O_RDONLY);
            if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) ++held;
        }
        (void)!::write(ready[1], held > 0 ? "x" : "0", 1);
        for (;;) ::pause();
    }
    ::close(ready[1]);
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);

    EXPECT_EQ(SaveConfig(path, stressRecord('b')), std::nullopt);
    EXPECT_EQ(LoadConfig(path), stressRecord('b'));
    ::kill(holder, SIGKILL);
    waitExit(holder);
}

}  // namespace
