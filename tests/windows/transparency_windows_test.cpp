// The transparency fix against real windows under Wine: it finds the shell's
// window by class and title and hands SetWindowCompositionAttribute the
// disabled accent; with any other window it calls nothing.
#include "platform/windows/transparency_seam.h"

#include <gtest/gtest.h>

#include "contracts/window_identity.h"
#include "platform/platform.h"
#include "text/wide_text.h"

namespace {

// What the observer saw; the observer has no other way to reach the test.
struct Seen {
    int calls = 0;
    HWND hwnd = nullptr;
    uint32_t attrib = 0;
    size_t cbData = 0;
    accentPolicy policy{1, 1, 1, 1};
    bool returned = false;
} seen;

class TopWindow {
public:
    TopWindow(const std::string& className, const std::string& title) : className_(widen(className)) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = className_.c_str();
        RegisterClassExW(&wc);
        hwnd_ = CreateWindowExW(WS_EX_TOPMOST, className_.c_str(), widen(title).c_str(), WS_POPUP | WS_VISIBLE, 10, 10,
                                180, 256, nullptr, nullptr, wc.hInstance, nullptr);
    }
    ~TopWindow() {
        DestroyWindow(hwnd_);
        UnregisterClassW(className_.c_str(), GetModuleHandleW(nullptr));
    }
    HWND hwnd() const { return hwnd_; }

private:
    std::wstring className_;
    HWND hwnd_ = nullptr;
};

class TransparencyFix : public testing::Test {
protected:
    void SetUp() override {
        seen = {};
        transparencyObserver().before = [](HWND hwnd, const windowCompositionAttribData& data) {
            ++seen.calls;
            seen.hwnd = hwnd;
            seen.attrib = data.Attrib;
            seen.cbData = data.CbData;
            seen.policy = *static_cast<const accentPolicy*>(data.PvData);
        };
        transparencyObserver().after = [](BOOL) { seen.returned = true; };
    }
    void TearDown() override { transparencyObserver() = {}; }
};

TEST_F(TransparencyFix, FindsTheShellsWindowAndDisablesItsAccent) {
    TopWindow window(mainWindowClass, mainWindowTitle);
    ASSERT_TRUE(window.hwnd());
    applyTrueTransparency();
    ASSERT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.hwnd, window.hwnd());
    EXPECT_EQ(seen.attrib, 19u);
    EXPECT_EQ(seen.cbData, 16u);
    EXPECT_EQ(seen.policy.AccentState, 0u);
    EXPECT_EQ(seen.policy.AccentFlags, 0u);
    EXPECT_EQ(seen.policy.GradientColor, 0u);
    EXPECT_EQ(seen.policy.AnimationId, 0u);
    // Wine's procedure reports failure; the fix ignores it and returns.
    EXPECT_TRUE(seen.returned);
}

TEST_F(TransparencyFix, AnyOtherWindowGetsNoCall) {
    struct Case {
        const char* className;
        const char* title;
    };
    const Case cases[] = {{mainWindowClass, "Vantrel 2"}, {"SomeOtherClass", mainWindowTitle}};
    for (const auto& c : cases) {
        TopWindow window(c.className, c.title);
        ASSERT_TRUE(window.hwnd());
        applyTrueTransparency();
        EXPECT_EQ(seen.calls, 0) << c.className << " / " << c.title;
    }
}

}  // namespace
