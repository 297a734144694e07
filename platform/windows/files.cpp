#include "platform/windows/files_seam.h"

#include <algorithm>
#include <filesystem>
#include <variant>

#include "platform/files.h"
#include "text/wide_text.h"

namespace {

// Byte range of the save's lock. Windows locks are mandatory, so a lock over
// the text would make a reader fail while the renamed file is still held;
// far past any settings text it keeps writers apart and readers unaffected.
constexpr DWORD lockOffsetHigh = 0x40000000;
constexpr DWORD lockLength = 1;

// Every handle shares delete access: the file must stay renamable while
// another process holds it open, or one reader would stop every save.
constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string sysError(std::string_view op, const std::string& path, DWORD code) {
    return std::string(op) + " " + path + ": " + systemErrorText(code);
}

bool isDirectory(const std::wstring& path) {
    const DWORD attrs = GetFileAttributesW(path.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

struct FileId {
    DWORD volume = 0, high = 0, low = 0;
    bool operator==(const FileId&) const = default;
};

std::optional<FileId> idOf(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return std::nullopt;
    return FileId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

std::optional<FileId> idOf(const std::wstring& path) {
    const HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, shareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    auto id = idOf(h);
    CloseHandle(h);
    return id;
}

std::optional<std::string> writeAll(HANDLE h, std::string_view text, const std::string& path) {
    while (!text.empty()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size(), 1u << 20));
        if (!saveSyscalls().write(h, text.data(), chunk, &written, nullptr))
            return sysError("write", path, GetLastError());
        if (written == 0) return sysError("write", path, ERROR_WRITE_FAULT);
        text.remove_prefix(written);
    }
    return std::nullopt;
}

// Windows refuses to replace a file while any handle to it is open, even one
// that shares delete access: another instance loading the settings, or one
// whose wait for the lock ended on the file just renamed into place. Those
// hold it for moments, so the rename is tried again for a short while.
bool renameOver(const std::wstring& from, const std::wstring& to) {
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        const DWORD err = GetLastError();
        if ((err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION) || attempt == 100) return false;
        Sleep(10);
    }
}

// How long a save waits for another process's save to finish. A save takes
// milliseconds; a holder that keeps the lock for seconds is stuck, and App's
// lock (which every page call and the close wait for) is held meanwhile.
constexpr DWORD lockWaitMs = 3000;

// Takes the lock, polling: a lock wait with a time-out would need the file
// opened for overlapped I/O, which every later write would then have to use.
std::optional<std::string> lockBounded(HANDLE h, const std::string& tmp) {
    const ULONGLONG deadline = GetTickCount64() + lockWaitMs;
    DWORD pause = 1;
    for (;;) {
        OVERLAPPED range{};
        range.OffsetHigh = lockOffsetHigh;
        if (saveSyscalls().lock(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, lockLength, 0, &range))
            return std::nullopt;
        const DWORD err = GetLastError();
        if (err != ERROR_LOCK_VIOLATION && err != ERROR_IO_PENDING) return sysError("lock", tmp, err);
        if (GetTickCount64() >= deadline)
            return "lock " + tmp + ": another process held the lock for " + std::to_string(lockWaitMs / 1000) + " s";
        Sleep(pause);
        pause = std::min<DWORD>(pause * 2, 16);
    }
}

// Opens path+".tmp" locked against other instances. The lock lives on the
// ".tmp" file itself, so a waiter may be granted it on a file that the holder
// has meanwhile renamed into place; it then starts again on the new ".tmp".
std::variant<HANDLE, std::string> openLockedTmp(const std::string& tmp) {
    const std::wstring wtmp = widen(tmp);
    // Each retry means another save completed meanwhile; a bound keeps a
    // save from spinning should something keep replacing the file.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // A link at the ".tmp" name is opened as itself, never followed, and
        // removed; whatever else is not a file on disk is refused.
        const HANDLE h = CreateFileW(wtmp.c_str(), GENERIC_WRITE, shareAll, nullptr, OPEN_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (h == INVALID_HANDLE_VALUE) return sysError("open", tmp, GetLastError());
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            CloseHandle(h);
            if (!DeleteFileW(wtmp.c_str())) return sysError("open", tmp, GetLastError());
            continue;
        }
        if (GetFileType(h) != FILE_TYPE_DISK) {
            CloseHandle(h);
            return tmp + " is not a regular file";
        }
        if (auto err = lockBounded(h, tmp)) {
            CloseHandle(h);
            return *err;
        }
        const auto held = idOf(h);
        if (held && held == idOf(wtmp)) return h;
        CloseHandle(h);
    }
    return "lock " + tmp + ": the file kept being replaced by other writers";
}

}  // namespace

std::string systemErrorText(DWORD code) {
    wchar_t* buf = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::wstring text(buf ? buf : L"", n);
    LocalFree(buf);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    if (text.empty()) return "error " + std::to_string(code);
    return narrow(text);
}

SaveSyscalls& saveSyscalls() {
    static SaveSyscalls calls{WriteFile, FlushFileBuffers, LockFileEx};
    return calls;
}

FileRead readWholeFile(const std::string& path, uint64_t maxBytes) {
    // Without backup semantics a folder does not open, which is what a read
    // of one should give.
    const HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ, shareAll, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return {ReadOutcome::Missing, {}, {}};
        return {ReadOutcome::Failed, {}, sysError("open", path, err)};
    }
    const auto done = [h](FileRead result) {
        CloseHandle(h);
        return result;
    };
    // A pipe or a device in the file's place would hold the start waiting
    // for bytes; only a file on disk is read.
    if (GetFileType(h) != FILE_TYPE_DISK) return done({ReadOutcome::Failed, {}, path + " is not a regular file"});
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h, &size)) return done({ReadOutcome::Failed, {}, sysError("stat", path, GetLastError())});
    if (static_cast<uint64_t>(size.QuadPart) > maxBytes) return done({ReadOutcome::TooLarge, {}, {}});
    FileRead result{ReadOutcome::Read, {}, {}};
    char buf[16384];
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(h, buf, sizeof buf, &n, nullptr))
            return done({ReadOutcome::Failed, {}, sysError("read", path, GetLastError())});
        if (n == 0) break;
        result.text.append(buf, n);
        // The file may have grown since it was measured.
        if (result.text.size() > maxBytes) return done({ReadOutcome::TooLarge, {}, {}});
    }
    return done(std::move(result));
}

std::optional<std::string> makeDirs(const std::string& dirText) {
    const std::filesystem::path dir(widen(dirText));
    if (dir.empty() || isDirectory(dir.native())) return std::nullopt;
    const auto parent = dir.parent_path();
    if (!parent.empty() && parent != dir)
        if (auto err = makeDirs(narrow(parent.native()))) return err;
    if (!CreateDirectoryW(dir.c_str(), nullptr)) {
        const DWORD err = GetLastError();
        if (err == ERROR_ALREADY_EXISTS && isDirectory(dir.native())) return std::nullopt;
        return sysError("mkdir", narrow(dir.native()), err);
    }
    return std::nullopt;
}

namespace {

// A kept copy holds the bytes of one file the reader did not take; copying
// more than this while App's lock is held would stall every page call and
// the close, so a larger file is moved aside instead.
constexpr uint64_t copyAsideLimit = uint64_t{1} << 20;

std::string keptName(const std::string& path, std::string_view suffix, int k) {
    std::string kept = path + std::string(suffix);
    if (k > 1) kept += "." + std::to_string(k);
    return kept;
}

// Keeps the file at path under the first free numbered name: copied when it
// was read whole (a file another program holds open without sharing delete
// access could not be moved), moved when it was too large to read. A kept
// copy with the same bytes is taken as it is; one with other bytes is never
// replaced.
std::variant<std::string, std::string> keepAside(const std::string& path, const FileRead& current,
                                                 const ReplaceRules& rules) {
    using Result = std::variant<std::string, std::string>;
    const bool copy = current.outcome == ReadOutcome::Read && current.text.size() <= copyAsideLimit;
    if (copy) {
        for (int k = 1; k <= rules.keepLimit; ++k) {
            const std::string kept = keptName(path, rules.keepSuffix, k);
            const FileRead there = readWholeFile(kept, current.text.size());
            if (there.outcome == ReadOutcome::Read && there.text == current.text)
                return Result(std::in_place_index<0>, kept);
        }
    }
    for (int k = 1; k <= rules.keepLimit; ++k) {
        const std::string kept = keptName(path, rules.keepSuffix, k);
        const BOOL done = copy ? CopyFileW(widen(path).c_str(), widen(kept).c_str(), TRUE)
                               : MoveFileExW(widen(path).c_str(), widen(kept).c_str(), MOVEFILE_WRITE_THROUGH);
        if (done) return Result(std::in_place_index<0>, kept);
        const DWORD err = GetLastError();
        if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS || err == ERROR_ACCESS_DENIED) {
            // Taken (a folder at the name gives access denied): the next
            // number, unless the file itself is what was refused.
            if (GetFileAttributesW(widen(kept).c_str()) != INVALID_FILE_ATTRIBUTES) continue;
        }
        return Result(std::in_place_index<1>, sysError(copy ? "copy" : "rename", path + " " + kept, err));
    }
    return Result(std::in_place_index<1>, std::to_string(rules.keepLimit) + " copies are kept already (" +
                                              keptName(path, rules.keepSuffix, 1) + " to " +
                                              keptName(path, rules.keepSuffix, rules.keepLimit) +
                                              "); once one is moved away the settings are saved again");
}

}  // namespace

Replaced replaceFileThroughTmp(const std::string& path, std::string_view text, const ReplaceRules& rules) {
    Replaced result;
    const std::string tmp = path + ".tmp";
    auto opened = openLockedTmp(tmp);
    if (auto* err = std::get_if<std::string>(&opened)) {
        result.error = *err;
        return result;
    }
    const HANDLE h = std::get<HANDLE>(opened);
    // Closing releases the lock, so it comes after the rename.
    const auto finish = [h, &result](std::optional<std::string> error) {
        CloseHandle(h);
        result.error = std::move(error);
        return result;
    };

    // Under the lock, what stands at the path is what will be replaced.
    const StandingFile current = judgeStandingFile(path, rules);
    if (current.error) return finish(current.error);
    if (current.keepWhy) {
        auto kept = keepAside(path, current.read, rules);
        if (auto* err = std::get_if<1>(&kept))
            return finish("not replacing " + path + ", which was not taken (" + *current.keepWhy +
                          ") and could not be kept aside: " + *err);
        result.keptAs = std::get<0>(kept);
        result.keptWhy = *current.keepWhy;
    }

    if (!SetEndOfFile(h)) return finish(sysError("truncate", tmp, GetLastError()));
    if (auto err = writeAll(h, text, tmp)) return finish(err);
    // On disk before the rename, so that a power cut after it cannot leave an
    // empty or partial settings file in place of the old one.
    if (!saveSyscalls().flush(h)) return finish(sysError("sync", tmp, GetLastError()));
    if (!renameOver(widen(tmp), widen(path)))
        return finish("rename " + tmp + " " + path + ": " + systemErrorText(GetLastError()));
    return finish(std::nullopt);
}
