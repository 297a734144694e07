// The end-of-countdown notification on Windows: a silent balloon without an
// icon, removed when the system reports it gone, and never holding up the
// program's end.
#include "platform/windows/notify_seam.h"

#include <mutex>

#include <gtest/gtest.h>

#include "app.h"
#include "tests/support/polling.h"
#include "tests/support/windows_process.h"

namespace {

// What the stand-in for Shell_NotifyIconW was asked, in order.
struct Call {
    DWORD message;
    NOTIFYICONDATAW data;
};
std::mutex callsMu;
std::vector<Call> calls;

std::vector<Call> callsSoFar() {
    std::lock_guard lock(callsMu);
    return calls;
}

class Notification : public testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        notifyIconCall() = [](DWORD message, PNOTIFYICONDATAW data) -> BOOL {
            std::lock_guard lock(callsMu);
            calls.push_back({message, *data});
            return TRUE;
        };
    }
    void TearDown() override { notifyIconCall() = original_; }

private:
    NotifyIconCall original_ = notifyIconCall();
};

TEST_F(Notification, SilentBalloonWithoutIconGoneWhenItTimesOut) {
    const auto app = NewApp("unused.json");
    app->NotifyFinished();
    ASSERT_TRUE(waitFor([] { return !callsSoFar().empty(); }, std::chrono::seconds(20)));
    const Call add = callsSoFar()[0];
    EXPECT_EQ(add.message, static_cast<DWORD>(NIM_ADD));
    EXPECT_EQ(add.data.uFlags & NIF_ICON, 0u) << "no icon";
    EXPECT_NE(add.data.uFlags & NIF_INFO, 0u) << "a balloon";
    EXPECT_EQ(add.data.dwInfoFlags, static_cast<DWORD>(NIIF_NONE | NIIF_NOSOUND));
    EXPECT_EQ(narrow(add.data.szInfoTitle), "Vantrel");
    EXPECT_EQ(narrow(add.data.szInfo), "专注时间结束，休息一下吧");

    // The system's word that the balloon has gone takes the icon away.
    ASSERT_NE(add.data.uFlags & NIF_MESSAGE, 0u);
    PostMessageW(add.data.hWnd, add.data.uCallbackMessage, add.data.uID, NIN_BALLOONTIMEOUT);
    ASSERT_TRUE(waitFor([] { return callsSoFar().size() == 2; }, std::chrono::seconds(20)));
    const Call remove = callsSoFar()[1];
    EXPECT_EQ(remove.message, static_cast<DWORD>(NIM_DELETE));
    EXPECT_EQ(remove.data.hWnd, add.data.hWnd);
    EXPECT_EQ(remove.data.uID, add.data.uID);
}

TEST(NotificationAtExit, TheProgramEndsWhileTheBalloonShows) {
    // The probe shows a real notification and returns from main at once; the
    // balloon's own thread lives up to half a minute.
    Process probe(fromBuildTree(NOTIFY_PROBE), L"");
    EXPECT_EQ(probe.wait(std::chrono::seconds(15)), 0u);
}

}  // namespace
