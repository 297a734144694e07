#include <cstdio>

#include <io.h>
#include <windows.h>

#include "platform/platform.h"

// A program started without a console (the relaunched child, a shortcut) has
// no standard handles, and the C runtime's streams write nowhere. They are
// pointed at the null device so that a log line is dropped rather than sent
// to whatever handle value the runtime happens to hold.
void ensureStandardStreams() {
    const struct {
        FILE* stream;
        int fd;
        const char* mode;
    } streams[] = {{stdin, 0, "r"}, {stdout, 1, "w"}, {stderr, 2, "w"}};
    for (const auto& s : streams) {
        const intptr_t handle = _get_osfhandle(s.fd);
        if (handle == -1 || handle == -2 || reinterpret_cast<HANDLE>(handle) == nullptr)
            (void)!std::freopen("NUL", s.mode, s.stream);
    }
}
