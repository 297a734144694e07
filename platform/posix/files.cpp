#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <thread>
#include <utility>
#include <variant>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/posix/files_seam.h"

namespace {

// How long a save waits for another process's save to finish. A save takes
// milliseconds; a holder that keeps the lock for seconds is stuck or hostile,
// and App's lock (which every page call and the close wait for) is held
// meanwhile, so the save fails instead of waiting longer.
constexpr std::chrono::seconds kLockWait{3};

// Links followed before giving up on a chain, as the kernel does (ELOOP).
constexpr int kMaxLinkHops = 40;

std::string sysError(std::string_view op, const std::string& path, int err) {
    return std::string(op) + " " + path + ": " + std::strerror(err);
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Closes the descriptor on every way out.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

std::optional<std::string> writeAll(int fd, std::string_view text, const std::string& path) {
    while (!text.empty()) {
        const ssize_t n = saveSyscalls().write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return sysError("write", path, errno);
        }
        if (n == 0) return sysError("write", path, EIO);
        text.remove_prefix(static_cast<size_t>(n));
    }
    return std::nullopt;
}

std::filesystem::path folderOf(const std::filesystem::path& file) {
    return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

// A folder that nobody but the user can change: a link in it is the user's
// own doing, as long as the user owns the link too.
bool onlyUserWrites(const std::filesystem::path& folder) {
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 &&
           (st.st_uid == ::geteuid() || st.st_uid == 0);
}

// Where a save writes, and why it must not write through a link at the path.
struct SaveTarget {
    std::filesystem::path file;
    std::optional<std::string> foreign;
};

// The regular file that a chain of links at path ends in; path itself when it
// is no link, or when the chain ends anywhere else (nothing, a folder, a
// device): such a link is replaced, not written through.
//
// The links are followed by hand to find the folder the target lies in, and
// that skips the kernel's own guard against links planted in shared folders;
// so a link is followed only when the user made it (owns it) where nobody
// else can plant one (a folder only the user writes). Any other link in the
// chain makes the one at path foreign: it is kept aside and replaced by a
// plain file.
SaveTarget saveTarget(const std::filesystem::path& path) {
    std::filesystem::path p = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) return {path, {}};
        if (S_ISREG(st.st_mode)) return {p, {}};
        if (!S_ISLNK(st.st_mode)) return {path, {}};
        if (st.st_uid != ::geteuid()) return {path, p.string() + " is a link owned by another user"};
        if (!onlyUserWrites(folderOf(p)))
            return {path, p.string() + " is a link in a folder that other users can write"};
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(p.c_str(), buf, sizeof buf);
        if (n <= 0 || static_cast<size_t>(n) == sizeof buf) return {path, {}};
        const std::filesystem::path target(std::string(buf, static_cast<size_t>(n)));
        p = target.is_absolute() ? target : p.parent_path() / target;
    }
    return {path, {}};
}

// The signal that ends a wait for the lock: a handler that does nothing,
// installed without SA_RESTART, so the waiting call returns EINTR.
int lockAlarmSignal() {
    static const int sig = [] {
        const int s = SIGRTMAX - 2;
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        ::sigaction(s, &action, nullptr);
        return s;
    }();
    return sig;
}

// Waits for an exclusive lock on fd for at most kLockWait. The wait blocks
// in the kernel, which wakes it as soon as the holder lets go: a loop of
// attempts that sleep in between would starve behind another process that
// saves over and over. A timer aimed at this thread alone ends the wait; it
// fires again every few milliseconds after the bound, in case the first
// signal came just before the call went to sleep, and is deleted, with any
// signal still pending, before returning, so nothing outlives the wait (no
// thread, no descriptor, no timer).
int waitForLock(int fd) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EWOULDBLOCK && errno != EINTR) return errno;
    const int sig = lockAlarmSignal();
    struct sigevent event {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = sig;
#ifdef sigev_notify_thread_id
    event.sigev_notify_thread_id = ::gettid();
#else
    event._sigev_un._tid = ::gettid();
#endif
    timer_t timer;
    if (::timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) return errno;
    struct itimerspec bound {};
    bound.it_value.tv_sec = kLockWait.count();
    bound.it_interval.tv_nsec = 5'000'000;
    const auto deadline = std::chrono::steady_clock::now() + kLockWait;
    int result = 0;
    if (::timer_settime(timer, 0, &bound, nullptr) != 0) {
        result = errno;
    } else {
        for (;;) {
            if (::flock(fd, LOCK_EX) == 0) break;
            if (errno != EINTR) {
                result = errno;
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                result = EWOULDBLOCK;
                break;
            }
        }
    }
    ::timer_delete(timer);
    sigset_t only, old;
    sigemptyset(&only);
    sigaddset(&only, sig);
    ::pthread_sigmask(SIG_BLOCK, &only, &old);
    const struct timespec now {};
    while (::sigtimedwait(&only, nullptr, &now) == sig) {
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return result;
}

// Takes the lock that keeps the saves of several processes apart: a file of
// the user's own beside the settings, mode 0600, so that no other user can
// open it, let alone hold its lock, and opened for writing, which an
// exclusive lock needs on network file systems. Whatever else stands at its
// name (a link, another user's file) is removed and made anew.
std::variant<Fd, std::string> lockSaves(int dirFd, const std::string& folder, const std::string& lockName) {
    const std::string lockPath = (std::filesystem::path(folder) / lockName).string();
    Fd fd;
    for (int attempt = 0;; ++attempt) {
        Fd opened(
            ::openat(dirFd, lockName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
        struct stat st {};
        if (opened.valid()) {
            if (::fstat(opened.get(), &st) != 0) return sysError("lock", lockPath, errno);
            if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
                if ((st.st_mode & 077) != 0 && ::fchmod(opened.get(), 0600) != 0)
                    return sysError("lock", lockPath, errno);
                fd = std::move(opened);
                break;
            }
        } else if (errno != ELOOP) {
            return sysError("lock", lockPath, errno);
        }
        if (attempt == 2) return "lock " + lockPath + ": it is not a file of the user's own";
        if (::unlinkat(dirFd, lockName.c_str(), 0) != 0 && errno != ENOENT) return sysError("lock", lockPath, errno);
    }
    const int err = waitForLock(fd.get());
    if (err == EWOULDBLOCK)
        return "lock " + lockPath + ": another process held the settings' lock for " +
               std::to_string(kLockWait.count()) + " s";
    if (err != 0) return sysError("lock", lockPath, err);
    return fd;
}

// The name of kept copy number k (from 1).
std::string keptName(const std::string& name, std::string_view suffix, int k) {
    std::string kept = name + std::string(suffix);
    if (k > 1) kept += "." + std::to_string(k);
    return kept;
}

// True when the entry name in dir holds exactly the bytes of current, or is
// the same file.
bool sameAsKept(int dir, const std::string& kept, const struct stat& fileSt, const FileRead& current) {
    struct stat st {};
    if (::fstatat(dir, kept.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (st.st_dev == fileSt.st_dev && st.st_ino == fileSt.st_ino) return true;
    if (current.outcome != ReadOutcome::Read || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) != current.text.size())
        return false;
    const Fd fd(::openat(dir, kept.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) return false;
    std::string text;
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<size_t>(n));
            if (text.size() > current.text.size()) return false;
        } else if (n == 0) {
            return text == current.text;
        } else if (errno != EINTR) {
            return false;
        }
    }
}

// Gives the entry name of dir a further name among the kept copies, under
// which it outlives the save's rename: a second name for the same bytes where
// the file system has hard links (nothing is copied, however large the
// file), else the entry itself moves. A kept copy is never replaced: a copy
// with the same bytes is taken as it is, and a new one goes to the first free
// number. Every step works from the folder's descriptor, so a long path that
// leaves no room for the suffix still works.
std::variant<std::string, std::string> keepAside(int dir, const std::string& folder, const std::string& name,
                                                 const FileRead& current, const ReplaceRules& rules) {
    using Result = std::variant<std::string, std::string>;
    const auto full = [&](const std::string& n) { return (std::filesystem::path(folder) / n).string(); };
    struct stat fileSt {};
    if (::fstatat(dir, name.c_str(), &fileSt, AT_SYMLINK_NOFOLLOW) != 0)
        return Result(std::in_place_index<1>, sysError("stat", full(name), errno));
    for (int k = 1; k <= rules.keepLimit; ++k)
        if (sameAsKept(dir, keptName(name, rules.keepSuffix, k), fileSt, current))
            return Result(std::in_place_index<0>, full(keptName(name, rules.keepSuffix, k)));
    for (int k = 1; k <= rules.keepLimit; ++k) {
        const std::string kept = keptName(name, rules.keepSuffix, k);
        if (::linkat(dir, name.c_str(), dir, kept.c_str(), 0) == 0) return Result(std::in_place_index<0>, full(kept));
        if (errno == EEXIST) continue;
        if (::renameat2(dir, name.c_str(), dir, kept.c_str(), RENAME_NOREPLACE) == 0)
            return Result(std::in_place_index<0>, full(kept));
        if (errno == EEXIST) continue;
        return Result(std::in_place_index<1>, sysError("keep", full(name) + " as " + full(kept), errno));
    }
    return Result(std::in_place_index<1>, std::to_string(rules.keepLimit) + " copies are kept already (" +
                                              full(keptName(name, rules.keepSuffix, 1)) + " to " +
                                              full(keptName(name, rules.keepSuffix, rules.keepLimit)) +
                                              "); once one is moved away the settings are saved again");
}

}  // namespace

SaveSyscalls& saveSyscalls() {
    static SaveSyscalls calls{::write, ::fsync, ::fsync};
    return calls;
}

FileRead readWholeFile(const std::string& path, uint64_t maxBytes) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer, and the window
    // would never show; whatever is not a regular file (a FIFO, a device that
    // reads forever) is no settings file, so it is let go unread.
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) {
        const int err = errno;
        if (err == ENOENT || err == ENOTDIR) return {ReadOutcome::Missing, {}, {}};
        return {ReadOutcome::Failed, {}, sysError("open", path, err)};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return {ReadOutcome::Failed, {}, sysError("stat", path, errno)};
    if (!S_ISREG(st.st_mode)) return {ReadOutcome::Failed, {}, path + " is not a regular file"};
    if (static_cast<uint64_t>(st.st_size) > maxBytes) return {ReadOutcome::TooLarge, {}, {}};
    FileRead result{ReadOutcome::Read, {}, {}};
    char buf[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n > 0) {
            result.text.append(buf, static_cast<size_t>(n));
            // The file may have grown since it was measured.
            if (result.text.size() > maxBytes) return {ReadOutcome::TooLarge, {}, {}};
        } else if (n == 0) {
            return result;
        } else if (errno != EINTR) {
            return {ReadOutcome::Failed, {}, sysError("read", path, errno)};
        }
    }
}

// Permission bits 0755 (less the umask).
std::optional<std::string> makeDirs(const std::string& dirText) {
    const std::filesystem::path dir(dirText);
    if (dir.empty() || isDirectory(dir.string())) return std::nullopt;
    const auto parent = dir.parent_path();
    if (!parent.empty() && parent != dir)
        if (auto err = makeDirs(parent.string())) return err;
    if (::mkdir(dir.c_str(), 0755) != 0) {
        const int err = errno;
        if (err == EEXIST && isDirectory(dir.string())) return std::nullopt;
        return sysError("mkdir", dir.string(), err == EEXIST ? ENOTDIR : err);
    }
    return std::nullopt;
}

Replaced replaceFileThroughTmp(const std::string& pathText, std::string_view text, const ReplaceRules& rules) {
    Replaced result;
    const auto fail = [&result](std::string error) {
        result.error = std::move(error);
        return result;
    };
    const std::filesystem::path configured(pathText);
    const std::string lockFolder = folderOf(configured).string();
    const Fd lockDir(::open(lockFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!lockDir.valid()) return fail(sysError("open", lockFolder, errno));
    auto locked = lockSaves(lockDir.get(), lockFolder, configured.filename().string() + ".lock");
    if (auto* err = std::get_if<std::string>(&locked)) return fail(*err);

    // From here on nothing else of the user's saves moves: what stands at the
    // path is what will be replaced.
    const SaveTarget target = saveTarget(configured);
    const std::filesystem::path& file = target.file;
    const std::string folder = folderOf(file).string();
    const std::string name = file.filename().string();
    const std::string tmpName = name + ".tmp";
    const std::string path = file.string();
    const std::string tmp = path + ".tmp";

    // Every step below goes through the folder's descriptor, so all of them
    // act on the one folder, whatever is renamed above it meanwhile.
    const Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid()) return fail(sysError("open", folder, errno));

    // A link the save must not follow is kept aside unread.
    StandingFile current{.read = {}, .keepWhy = target.foreign, .error = {}};
    if (!current.keepWhy) {
        current = judgeStandingFile(path, rules);
        if (current.error) return fail(*current.error);
    }
    if (current.keepWhy) {
        auto kept = keepAside(dir.get(), folder, name, current.read, rules);
        if (auto* err = std::get_if<1>(&kept))
            return fail("not replacing " + path + ", which was not taken (" + *current.keepWhy +
                        ") and could not be kept aside: " + *err);
        result.keptAs = std::get<0>(kept);
        result.keptWhy = *current.keepWhy;
    }

    // Whatever stands at the ".tmp" name (a leftover of a crash, a link, a
    // FIFO) is removed rather than opened, and the file is then created
    // exclusively, which follows no link.
    if (::unlinkat(dir.get(), tmpName.c_str(), 0) != 0 && errno != ENOENT) return fail(sysError("open", tmp, errno));
    const Fd fd(::openat(dir.get(), tmpName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd.valid()) return fail(sysError("open", tmp, errno));
    struct stat made {};
    if (::fstat(fd.get(), &made) != 0) return fail(sysError("stat", tmp, errno));
    if (!S_ISREG(made.st_mode)) return fail(tmp + " is not a regular file");
    // The user may have narrowed the file's permissions (0600); the new file
    // keeps them rather than taking the default.
    struct stat old {};
    if (::fstatat(dir.get(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode) &&
        (old.st_mode & 07777) != (made.st_mode & 07777) && ::fchmod(fd.get(), old.st_mode & 07777) != 0)
        return fail(sysError("chmod", tmp, errno));

    if (auto err = writeAll(fd.get(), text, tmp)) return fail(*err);
    // On disk before the rename, so that a power cut after it cannot leave an
    // empty or partial settings file in place of the old one.
    if (saveSyscalls().fsync(fd.get()) != 0) return fail(sysError("sync", tmp, errno));
    if (::renameat(dir.get(), tmpName.c_str(), dir.get(), name.c_str()) != 0)
        return fail("rename " + tmp + " " + path + ": " + std::strerror(errno));
    // The rename lives in the folder: until the folder is on disk a power cut
    // can bring back the old file after the save said it was done. A file
    // system that cannot flush a folder has nothing to flush.
    if (saveSyscalls().syncDir(dir.get()) != 0 && errno != EINVAL && errno != ENOTSUP)
        return fail(sysError("sync", folder, errno));
    return result;
}
