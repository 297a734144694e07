// Shows the end-of-countdown notification through the system's real call and
// returns from main as soon as the balloon's icon is in place (exit 0), when
// the system refused it (exit 4), or after 10 s without an answer (exit 3).
#include "app.h"
#include "platform/windows/notify_seam.h"

namespace {
HANDLE answered;
bool added;
}  // namespace

int main() {
    answered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    notifyIconCall() = [](DWORD message, PNOTIFYICONDATAW data) -> BOOL {
        const BOOL result = Shell_NotifyIconW(message, data);
        if (message == NIM_ADD) {
            added = result;
            SetEvent(answered);
        }
        return result;
    };
    NewApp("unused.json")->NotifyFinished();
    if (WaitForSingleObject(answered, 10000) != WAIT_OBJECT_0) return 3;
    return added ? 0 : 4;
}
