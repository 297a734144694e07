#pragma once
// The system calls of a save that tests need to reach into: the write and the
// flush, whose failures real files cannot produce on demand (a full disk, a
// short write, a failed flush to disk), and the lock between instances, so a
// test can see a second instance wait for it. Tests swap them; nothing else
// does.
#include <string>

#include <windows.h>

struct SaveSyscalls {
    BOOL(WINAPI* write)(HANDLE file, LPCVOID buf, DWORD count, LPDWORD written, LPOVERLAPPED overlapped);
    BOOL(WINAPI* flush)(HANDLE file);
    BOOL(WINAPI* lock)(HANDLE file, DWORD flags, DWORD reserved, DWORD lengthLow, DWORD lengthHigh, LPOVERLAPPED range);
};
SaveSyscalls& saveSyscalls();

// Text of a system error code, as the system words it.
std::string systemErrorText(DWORD code);
