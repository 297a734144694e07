// The Win32 shell's web-view code against the fake runtime: the real
// shell::run with the real App, the test playing the page from a thread of
// its own. The fake is either installed and registered like the Evergreen
// runtime (fake_runtime.py), which the shell must find by itself, or lies
// beside a copy of this test as WebView2Loader.dll. One run per process, so
// one test walks through the page's whole life: served, ready, ticking,
// calling, refused when it is not the page, moving the window, quitting.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app.h"
#include "bindings.h"
#include "contracts/browser_switches.h"
#include "contracts/window_identity.h"
#include "shell/shell.h"
#include "shell/tasks.h"
#include "shell/win32/runtime_version.h"
#include "tests/support/polling.h"
#include "tests/win32/fake_webview2/fake_webview2.h"
#include "text/wide_text.h"
#include "widget_window.h"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr char kPage[] = "https://vantrel.invalid/";

const char kIndex[] = "<!doctype html><title>probe</title><script type=\"module\" src=\"/assets/app.js\"></script>";
const char kScript[] = "export const answer = 42\n";
const shell::EmbeddedFile kFiles[] = {
    {"/assets/app.js", "text/javascript", {reinterpret_cast<const unsigned char*>(kScript), sizeof kScript - 1}},
    {"/index.html", "text/html", {reinterpret_cast<const unsigned char*>(kIndex), sizeof kIndex - 1}},
};

// The fake's control surface, from the DLL the shell loaded.
struct Fake {
    FakeWebView2DescribeFn describeFn = nullptr;
    FakeWebView2RequestFn requestFn = nullptr;
    FakeWebView2PostFromPageFn postFn = nullptr;
    FakeWebView2TakeMessagesFn takeFn = nullptr;
    FakeWebView2NavigateFn navigateFn = nullptr;
    FakeWebView2FailProcessFn failFn = nullptr;
    FakeWebView2ReleaseFn releaseFn = nullptr;
    std::vector<char> buffer = std::vector<char>(1 << 20);

    // The fake as the shell loaded it, under either name; nothing is
    // loaded here, so the shell's own search is what is tested.
    bool load() {
        HMODULE dll = GetModuleHandleW(L"EmbeddedBrowserWebView.dll");
        if (dll == nullptr) dll = GetModuleHandleW(L"WebView2Loader.dll");
        if (dll == nullptr) return false;
        auto find = [dll](const char* name) { return reinterpret_cast<void*>(GetProcAddress(dll, name)); };
        describeFn = reinterpret_cast<FakeWebView2DescribeFn>(find("FakeWebView2_Describe"));
        requestFn = reinterpret_cast<FakeWebView2RequestFn>(find("FakeWebView2_Request"));
        postFn = reinterpret_cast<FakeWebView2PostFromPageFn>(find("FakeWebView2_PostFromPage"));
        takeFn = reinterpret_cast<FakeWebView2TakeMessagesFn>(find("FakeWebView2_TakeMessages"));
        navigateFn = reinterpret_cast<FakeWebView2NavigateFn>(find("FakeWebView2_Navigate"));
        failFn = reinterpret_cast<FakeWebView2FailProcessFn>(find("FakeWebView2_FailProcess"));
        releaseFn = reinterpret_cast<FakeWebView2ReleaseFn>(find("FakeWebView2_Release"));
        return describeFn && requestFn && postFn && takeFn && navigateFn && failFn && releaseFn;
    }
    json parsed(int length) {
        return length < 0 ? json()
                          : json::parse(std::string(buffer.data(), static_cast<std::size_t>(length)), nullptr, false);
    }
    json describe() { return parsed(describeFn(buffer.data(), static_cast<int>(buffer.size()))); }
    json request(const char* method, const std::string& uri) {
        return parsed(requestFn(method, uri.c_str(), buffer.data(), static_cast<int>(buffer.size())));
    }
    json take() { return parsed(takeFn(buffer.data(), static_cast<int>(buffer.size()))); }
    // One of describe()'s counts; -1 before the runtime has been started.
    int number(const char* name) {
        const json state = describe();
        return state.is_object() ? state.value(name, -1) : -1;
    }
    int post(const std::string& source, const json& message) { return postFn(source.c_str(), message.dump().c_str()); }
};

// A reply that says the call succeeded; false for a failed call and for
// none at all (null).
bool succeeded(const json& reply) { return reply.is_object() && reply.value("ok", false); }

// The page's side, played from a thread of its own while the shell runs.
class Page {
public:
    explicit Page(Fake& fake) : fake_(fake) {}

    void fail(const std::string& what) {
        std::lock_guard lock(mu_);
        failures_.push_back(what);
    }
    void check(bool ok, const std::string& what) {
        if (!ok) fail(what);
    }
    std::vector<std::string> failures() {
        std::lock_guard lock(mu_);
        return failures_;
    }

    // Every message the shell posted so far, kept in arrival order.
    const std::vector<json>& received() {
        const json batch = fake_.take();
        if (batch.is_array()) {
            for (const auto& message : batch) received_.push_back(message);
        }
        return received_;
    }
    const json* replyTo(int id) {
        for (const auto& message : received()) {
            if (message.value("kind", "") == "reply" && message.value("id", -1) == id) return &message;
        }
        return nullptr;
    }
    json call(int id, const std::string& method, const json& args) {
        fake_.post(kPage, {{"token", token}, {"kind", "call"}, {"id", id}, {"method", method}, {"args", args.dump()}});
        const json* reply = nullptr;
        waitFor([&] { return (reply = replyTo(id)) != nullptr; }, 10s);
        return reply != nullptr ? *reply : json();
    }
    int count(const std::string& event) {
        int n = 0;
        for (const auto& message : received()) {
            if (message.value("kind", "") == "event" && message.value("name", "") == event) ++n;
        }
        return n;
    }

    std::string token;

private:
    Fake& fake_;
    std::mutex mu_;
    std::vector<std::string> failures_;
    std::vector<json> received_;
};

// The handle App gets: the shell's own, counting the events App emits, so
// the test can tell when the host has sent something without watching the
// page.
class CountingHandle : public WindowControl {
public:
    CountingHandle(std::shared_ptr<WindowControl> inner, std::atomic<int>& emitted)
        : inner_(std::move(inner)), emitted_(emitted) {}
    void setPosition(int64_t x, int64_t y) override { inner_->setPosition(x, y); }
    WindowPosition getPosition() override { return inner_->getPosition(); }
    void setAlwaysOnTop(bool on) override { inner_->setAlwaysOnTop(on); }
    void emit(const std::string& event) override {
        inner_->emit(event);
        ++emitted_;
    }

private:
    std::shared_ptr<WindowControl> inner_;
    std::atomic<int>& emitted_;
};

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The run's token, as the page bridge the shell injected carries it.
std::string tokenIn(const std::string& script) {
    static const std::regex tokenLine("const TOKEN = '([0-9a-f]{32})'");
    std::smatch match;
    return std::regex_search(script, match, tokenLine) ? match[1].str() : std::string();
}

// The road the shell must have taken: the runtime fake_runtime.py
// registered (it names the library in VANTREL_TEST_RUNTIME_LIBRARY), or else
// the loader beside this executable.
void checkTheRoad(const json& state, Page& page) {
    char expected[MAX_PATH] = "";
    const DWORD length = GetEnvironmentVariableA("VANTREL_TEST_RUNTIME_LIBRARY", expected, MAX_PATH);
    const std::string library = state.value("library", "");
    if (length > 0 && length < MAX_PATH) {
        page.check(state.value("road", "") == "runtime", "the registered runtime was not used: " + state.dump());
        page.check(lower(library) == lower(expected), "loaded " + library + ", not " + expected);
        page.check(state.value("targetVersion", "") == shell::win32::kMinimumRuntimeVersion,
                   "the options asked for " + state.value("targetVersion", ""));
        page.check(state.value("runtimeKind", -1) == 0, "not started as an installed runtime: " + state.dump());
    } else {
        wchar_t self[MAX_PATH];
        const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
        const std::filesystem::path beside =
            std::filesystem::path(std::wstring(self, n)).parent_path() / L"WebView2Loader.dll";
        page.check(state.value("road", "") == "loader", "the loader beside the test was not used: " + state.dump());
        page.check(lower(library) == lower(narrow(beside.wstring())), "loaded " + library);
    }
}

// The system's messages to the window, sent as Windows sends them: the
// session's lock and unlock, and a power setting with its one DWORD of data.
struct PowerSettingMessage {
    GUID PowerSetting;
    DWORD DataLength;
    DWORD Data;
};
constexpr GUID kConsoleDisplayState = {0x6fe69556, 0x704a, 0x47a0, {0x8f, 0x24, 0xc2, 0x8d, 0x93, 0x6f, 0xda, 0x47}};
constexpr GUID kPowerSavingStatus = {0xe00958c0, 0xc213, 0x4ace, {0xac, 0x77, 0xfe, 0xcc, 0xed, 0x2e, 0xee, 0xa5}};

void sendSessionChange(HWND window, WPARAM change) { SendMessageW(window, WM_WTSSESSION_CHANGE, change, 0); }

void sendPowerSetting(HWND window, const GUID& setting, DWORD value) {
    PowerSettingMessage message{setting, sizeof(DWORD), value};
    SendMessageW(window, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(&message));
}

// Which of the system's events the page got, in order, leaving the ticks out.
std::vector<std::string> systemEvents(Page& page) {
    std::vector<std::string> names;
    for (const auto& message : page.received()) {
        const std::string name = message.value("name", "");
        if (message.value("kind", "") == "event" && name != "tick") names.push_back(name);
    }
    return names;
}

void playThePage(Fake& fake, Page& page, const std::atomic<int>& emitted) {
    // The shell loads the runtime once run() has begun.
    if (!waitFor([&] { return fake.load(); }, 60s)) return page.fail("the shell loaded no web-view runtime");
    json state;
    // The first start of COM in a fresh Wine prefix takes a while.
    const bool navigated = waitFor(
        [&] {
            state = fake.describe();
            return state.is_object() && !state["navigated"].empty();
        },
        60s);
    if (!navigated) return page.fail("the shell never navigated the web view");

    checkTheRoad(state, page);
    // Set up as the shell promises.
    page.check(state["navigated"] == json::array({kPage}), "navigated to " + state["navigated"].dump());
    page.check(state["filters"] == json::array({"https://vantrel.invalid/*"}), "filters " + state["filters"].dump());
    page.check(state["settings"].value("AreDevToolsEnabled", true) == false, "developer tools left on");
    page.check(state["settings"].value("AreDefaultContextMenusEnabled", true) == false, "built-in menu left on");
    page.check(state["settings"].value("IsWebMessageEnabled", false) == true, "web messages off");
    page.check(state["background"] == json::array({0, 0, 0, 0}), "background " + state["background"].dump());
    page.check(state["browserArguments"].get<std::string>().find("--disable-direct-composition") != std::string::npos,
               "the browser switches did not reach the runtime: " + state["browserArguments"].dump());
    page.check(state["optionsArguments"] == narrow(browserArgumentsValue),
               "the options did not carry the browser switches: " + state["optionsArguments"].dump());
    const auto& bounds = state["bounds"];
    page.check(bounds[2].get<int>() - bounds[0].get<int>() >= 180 && bounds[3].get<int>() - bounds[1].get<int>() >= 256,
               "web view bounds " + bounds.dump());
    page.check(state["scripts"].size() == 1, "scripts injected: " + std::to_string(state["scripts"].size()));
    const std::string script = state["scripts"].empty() ? "" : state["scripts"][0].get<std::string>();
    page.token = tokenIn(script);
    if (page.token.empty()) return page.fail("the page bridge carries no token");
    page.check(script.find("const ORIGIN = 'https://vantrel.invalid'") != std::string::npos,
               "the page bridge does not know the page's origin");

    // The page's files, and nothing else.
    json answer = fake.request("GET", kPage);
    page.check(answer["status"] == 200 && answer["body"] == kIndex, "document: " + answer.dump());
    const std::string headers = answer.value("headers", "");
    page.check(headers.find("Content-Type: text/html; charset=utf-8") != std::string::npos,
               "document headers " + headers);
    page.check(headers.find("Content-Security-Policy: default-src 'none'") != std::string::npos, "no CSP: " + headers);
    answer = fake.request("GET", std::string(kPage) + "assets/app.js?v=1");
    page.check(
        answer["status"] == 200 && answer["body"] == kScript &&
            answer.value("headers", "").find("Content-Type: text/javascript; charset=utf-8") != std::string::npos,
        "script: " + answer.dump());
    answer = fake.request("GET", std::string(kPage) + "missing.js");
    page.check(answer["status"] == 404 && answer["body"] == "Not Found", "missing file: " + answer.dump());
    answer = fake.request("POST", kPage);
    page.check(answer["status"] == 405, "POST: " + answer.dump());
    page.check(fake.request("GET", "https://elsewhere.example/")["status"] == 0, "served another origin");

    // Navigation stays on the page's origin, in frames too.
    page.check(fake.navigateFn("https://elsewhere.example/", 0) == 1, "left the page's origin");
    page.check(fake.navigateFn("https://elsewhere.example/frame", 1) == 1, "a frame left the page's origin");
    page.check(fake.navigateFn("https://vantrel.invalid/#again", 0) == 0, "refused the page's own origin");

    // Events wait for the page bridge, then the host's tick keeps coming.
    page.check(page.count("tick") == 0, "an event reached the page before it was ready");
    fake.post(kPage, {{"token", page.token}, {"kind", "ready"}});
    page.check(waitFor([&] { return page.count("tick") >= 3; }, 5s), "fewer than 3 ticks within 5 s");

    // Calls, answered by App through the binding table.
    json reply = page.call(1, "LoadConfig", json::array());
    page.check(reply.value("ok", false) && reply["value"].value("durationMinutes", 0) == 25,
               "LoadConfig: " + reply.dump());
    reply = page.call(2, "SetAlwaysOnTop", json::array({"yes"}));
    page.check(reply.value("ok", true) == false && reply["error"].is_string(), "a bad argument: " + reply.dump());
    reply = page.call(3, "Nope", json::array());
    page.check(reply.value("error", "") == "no such method: Nope", "an unknown method: " + reply.dump());

    // Not the page: a wrong token, or a document of another origin. Were
    // either let through, its call would run Intruder; the test checks
    // that it never ran once the run is over, when every task has ended.
    fake.post(kPage, {{"token", "0123"}, {"kind", "call"}, {"id", 7}, {"method", "Intruder"}, {"args", "[]"}});
    fake.post("https://evil.example/",
              {{"token", page.token}, {"kind", "call"}, {"id", 8}, {"method", "Intruder"}, {"args", "[]"}});
    reply = page.call(9, "LoadConfig", json::array());
    page.check(succeeded(reply), "the page's own call after the intruders: " + reply.dump());

    // Window work asked for by a page call, from its task.
    reply = page.call(10, "MoveTo", json::array({123, 77}));
    reply = page.call(11, "Position", json::array());
    page.check(reply["value"] == json({{"x", 123}, {"y", 77}}), "after a move: " + reply.dump());
    page.call(12, "MoveTo", json::array({-5000, -5000}));
    reply = page.call(13, "Position", json::array());
    page.check(reply["value"] == json({{"x", 123}, {"y", 77}}), "moved out of every monitor: " + reply.dump());

    // The session is locked, the display goes off, battery saver comes on:
    // each reaches the page as the shell's event, once the page sees a
    // difference; the lock's end does not show a page the dark display
    // still hides.
    const HWND window = FindWindowW(widen(mainWindowClass).c_str(), nullptr);
    page.check(window != nullptr, "no window to send the system's messages to");
    sendSessionChange(window, WTS_SESSION_LOCK);
    sendPowerSetting(window, kConsoleDisplayState, 0);
    sendSessionChange(window, WTS_SESSION_UNLOCK);
    sendPowerSetting(window, kPowerSavingStatus, 1);
    sendPowerSetting(window, kConsoleDisplayState, 2);  // dimmed is still seen
    const std::vector<std::string> expected = {"session-hidden", "power-saver-on", "session-visible"};
    page.check(
        waitFor([&] { return systemEvents(page).size() >= expected.size(); }, 5s) && systemEvents(page) == expected,
        "the system's messages reached the page as " + json(systemEvents(page)).dump());

    // The page's renderer dies: the page is loaded afresh, and events wait
    // for its new runtime again.
    page.check(fake.failFn(1) == 1, "nobody heard of the renderer's end");
    page.check(waitFor([&] { return fake.describe()["navigated"].size() == 2; }, 10s),
               "the lost page was not loaded again");
    // The loss was handled on the window thread before failFn returned, so
    // every tick delivered before it is counted here.
    const int ticks = page.count("tick");
    const int emittedBefore = emitted.load();
    page.check(waitFor([&] { return emitted.load() >= emittedBefore + 3; }, 5s), "the host stopped emitting ticks");
    // A reply comes through the window's queue behind those ticks: once it
    // is in, they have all been handled, and none may have reached the page.
    reply = page.call(14, "LoadConfig", json::array());
    page.check(succeeded(reply), "a call while the new page loads: " + reply.dump());
    page.check(page.count("tick") == ticks, "events reached a page that was not ready");
    fake.post(kPage, {{"token", page.token}, {"kind", "ready"}});
    page.check(waitFor([&] { return page.count("tick") > ticks; }, 5s), "no tick after the new page was ready");
    // The new page hears of battery saver, still on, and of nothing else.
    page.check(page.count("power-saver-on") == 2 && page.count("session-hidden") == 1,
               "the fresh page was told " + json(systemEvents(page)).dump());
}

// A settings folder of the test's own under the user's temporary folder.
std::filesystem::path freshFolder(const char* name) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    auto folder = std::filesystem::path(temp) / (std::string(name) + std::to_string(GetCurrentProcessId()));
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return folder;
}

json readJson(const std::filesystem::path& path) {
    std::ifstream file(path);
    return json::parse(file, nullptr, false);
}

// The program's window settings, with App's hooks and bindings, over a
// settings file in a fresh folder that goes when the rig does; the handle the
// start-up hook got is kept for current().
struct ProgramRig {
    explicit ProgramRig(const char* folderName)
        : folder(freshFolder(folderName)), app(narrow(settingsFile().wstring())) {
        options = widgetWindowOptions();
        options.alwaysOnTop = true;
        options.pageFiles = kFiles;
        options.onStartup = [this](std::shared_ptr<WindowControl> window) {
            {
                std::lock_guard lock(handleMu);
                handle = window;
            }
            app.startup(std::make_shared<CountingHandle>(std::move(window), emitted));
        };
        options.onBeforeClose = [this](std::shared_ptr<WindowControl> window) {
            return app.beforeClose(std::move(window));
        };
        options.bindings = makeBindings(app);
    }
    ~ProgramRig() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    ProgramRig(const ProgramRig&) = delete;
    ProgramRig& operator=(const ProgramRig&) = delete;

    std::filesystem::path settingsFile() const { return folder / "config.json"; }
    std::shared_ptr<WindowControl> current() {
        std::lock_guard lock(handleMu);
        return handle;
    }

    std::filesystem::path folder;
    App app;
    std::shared_ptr<WindowControl> handle;
    std::mutex handleMu;
    std::atomic<int> emitted = 0;
    shell::Options options;
};

// Ends the run however the test fared: closes the window until it has.
void closeUntilEnded(const std::atomic<bool>& runEnded) {
    const std::wstring className = widen(mainWindowClass);
    waitFor(
        [&] {
            if (HWND window = FindWindowW(className.c_str(), nullptr)) PostMessageW(window, WM_CLOSE, 0, 0);
            return runEnded.load();
        },
        60s);
}

TEST(WebViewShell, ServesThePageAnswersCallsAndSavesThePlaceOnClose) {
    Fake fake;
    ProgramRig rig("vantrel-shell-");
    shell::Options& options = rig.options;
    std::atomic<int> intruderCalls = 0;
    options.bindings["Intruder"] = [&](std::string_view) {
        ++intruderCalls;
        return CallResult::success();
    };
    options.bindings["MoveTo"] = [&](std::string_view argsText) {
        const json args = json::parse(argsText);
        if (auto h = rig.current()) h->setPosition(args.at(0).get<int64_t>(), args.at(1).get<int64_t>());
        return CallResult::success();
    };
    options.bindings["Position"] = [&](std::string_view) {
        const auto p = rig.current()->getPosition();
        return CallResult::success({{"x", p.x}, {"y", p.y}});
    };

    Page page(fake);
    std::atomic<bool> runEnded = false;
    std::thread driver([&] {
        playThePage(fake, page, rig.emitted);
        // However the page fared, the run must end: the page quits, or,
        // should that not get through, the window is closed.
        if (!page.token.empty() && fake.post(kPage, {{"token", page.token}, {"kind", "quit"}}) == 1) return;
        closeUntilEnded(runEnded);
    });
    const auto error = shell::run(std::move(options));
    runEnded = true;
    driver.join();

    EXPECT_FALSE(error) << *error;
    for (const auto& failure : page.failures()) ADD_FAILURE() << failure;
    EXPECT_EQ(intruderCalls.load(), 0) << "a message that was not the page's ran a call";

    // Closing saved the window's place through App's before-close hook.
    const json saved = readJson(rig.settingsFile());
    EXPECT_EQ(saved.value("window", json()), json({{"x", 123}, {"y", 77}})) << saved.dump();

    // The run is over: the view was closed, and handles change nothing.
    EXPECT_TRUE(fake.describe().value("closed", false));
    ASSERT_TRUE(rig.current());
    rig.current()->setPosition(300, 300);
    const WindowPosition last = rig.current()->getPosition();
    EXPECT_EQ(last.x, 123);
    EXPECT_EQ(last.y, 77);
    rig.current()->emit("tick");
}

// Ending the session closes the window the ordinary way before Windows ends
// the process: by the time the message has been answered the place is saved.
// (A separate run, so a process of its own: see CMakeLists.txt.)
TEST(SessionEnd, TheCloseRunsBeforeTheMessageIsAnswered) {
    Fake fake;
    ProgramRig rig("vantrel-session-");

    std::atomic<bool> runEnded = false;
    DWORD_PTR mayEnd = FALSE;
    json savedWhenAnswered;
    std::thread driver([&] {
        const bool up = waitFor(
            [&] {
                if (!fake.load()) return false;
                const json state = fake.describe();
                return state.is_object() && !state["navigated"].empty();
            },
            60s);
        const std::wstring className = widen(mainWindowClass);
        HWND window = up ? FindWindowW(className.c_str(), nullptr) : nullptr;
        if (window != nullptr &&
            SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 5000, &mayEnd) != 0) {
            DWORD_PTR ignored = 0;
            SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 15000, &ignored);
            savedWhenAnswered = readJson(rig.settingsFile());
        }
        closeUntilEnded(runEnded);
    });
    const auto error = shell::run(std::move(rig.options));
    runEnded = true;
    driver.join();

    EXPECT_FALSE(error) << *error;
    EXPECT_EQ(mayEnd, static_cast<DWORD_PTR>(TRUE));
    const auto handle = rig.current();
    ASSERT_TRUE(handle);
    const WindowPosition last = handle->getPosition();
    EXPECT_EQ(savedWhenAnswered.value("window", json()), json({{"x", last.x}, {"y", last.y}}))
        << savedWhenAnswered.dump();
}

// The shell brought up on the fake with nothing but the page files and the
// given bindings; for the runs below, each a process of its own.
shell::Options bareOptions() {
    shell::Options options = widgetWindowOptions();
    options.pageFiles = kFiles;
    options.bindings["Ping"] = [](std::string_view) { return CallResult::success(); };
    return options;
}

int navigateCalls(Fake& fake) { return fake.number("navigateCalls"); }

// A renderer that is merely busy is reported unresponsive every few seconds
// until it answers again: that is no reason to reload, and none to end the
// run. Exits are: the first reloads the page, a second within 30 s ends
// the run.
TEST(PageLoss, UnresponsiveRendererNeverEndsTheRunTwoExitsDo) {
    Fake fake;
    Page page(fake);
    std::atomic<bool> runEnded = false;
    std::thread driver([&] {
        const bool up = waitFor([&] { return fake.load() && navigateCalls(fake) == 1; }, 60s);
        const json scripts = up ? fake.describe()["scripts"] : json::array();
        page.token = scripts.empty() ? std::string() : tokenIn(scripts[0].get<std::string>());
        if (page.token.empty()) {
            page.fail("the page never came up");
            return closeUntilEnded(runEnded);
        }
        fake.post(kPage, {{"token", page.token}, {"kind", "ready"}});
        for (int i = 0; i < 5; ++i) page.check(fake.failFn(2) == 1, "nobody heard of the busy renderer");
        page.check(navigateCalls(fake) == 1, "a busy renderer's page was loaded again");
        page.check(succeeded(page.call(1, "Ping", json::array())), "the run ended for a busy renderer");

        page.check(fake.failFn(1) == 1 && navigateCalls(fake) == 2, "the exited renderer's page was not loaded again");
        fake.failFn(1);
        if (!waitFor([&] { return runEnded.load(); }, 30s)) {
            page.fail("the run went on after the renderer exited twice within 30 s");
            closeUntilEnded(runEnded);
        }
    });
    const auto error = shell::run(bareOptions());
    runEnded = true;
    driver.join();
    for (const auto& failure : page.failures()) ADD_FAILURE() << failure;
    EXPECT_EQ(error.value_or("(none)"), "the page's renderer failed twice");
}

// Pumps the thread's messages until everything posted before this call has
// been handled: the runtime's late completions arrive that way.
void pumpWhatIsQueued() {
    constexpr UINT kMarker = WM_APP + 99;
    PostThreadMessageW(GetCurrentThreadId(), kMarker, 0, 0);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.hwnd == nullptr && message.message == kMarker) return;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// A run in which the runtime holds back one completion (FAKE_WEBVIEW2_HOLD:
// "environment" or "controller"); the window is closed once it is held. The
// start-up hook's handle is kept, as App keeps it, so the shell outlives
// the run.
struct HeldRun {
    std::optional<std::string> error;
    std::string trouble;
    std::shared_ptr<WindowControl> handle;
};
HeldRun runClosingWhileHeld(Fake& fake, const wchar_t* what) {
    SetEnvironmentVariableW(L"FAKE_WEBVIEW2_HOLD", what);
    std::atomic<bool> runEnded = false;
    HeldRun result;
    std::thread driver([&] {
        if (!waitFor([&] { return fake.load() && fake.number("heldCompletions") == 1; }, 60s)) {
            result.trouble = "the runtime was never asked";
        }
        closeUntilEnded(runEnded);
    });
    shell::Options options = bareOptions();
    // Written on the hook's task, read once the run has waited for it.
    options.onStartup = [&result](std::shared_ptr<WindowControl> handle) { result.handle = std::move(handle); };
    result.error = shell::run(std::move(options));
    runEnded = true;
    driver.join();
    return result;
}

// The window goes while the runtime is still making the controller: the
// runtime answers E_ABORT during DestroyWindow. That is the close, not a
// failure of the run, and nothing of the run may be touched by it.
TEST(LateCompletion, WindowClosedWhileTheControllerIsMade) {
    Fake fake;
    const HeldRun run = runClosingWhileHeld(fake, L"controller");
    EXPECT_EQ(run.trouble, "");
    EXPECT_FALSE(run.error) << *run.error;
    EXPECT_EQ(fake.number("abortedCompletions"), 1) << "the runtime's answer did not come during the close";
}

// The environment arrives after the run is over, while the thread still
// turns messages and the shell is still alive: it is let go unused.
TEST(LateCompletion, EnvironmentArrivingAfterTheRun) {
    Fake fake;
    const HeldRun run = runClosingWhileHeld(fake, L"environment");
    EXPECT_EQ(run.trouble, "");
    EXPECT_TRUE(run.handle) << "the start-up hook did not run";
    EXPECT_FALSE(run.error) << *run.error;
    ASSERT_EQ(fake.releaseFn(), 1);
    pumpWhatIsQueued();
    EXPECT_EQ(fake.number("controllerRequests"), 0) << "a late environment was used for a view";
}

// A system out of threads: every task the shell asks for from the moment
// this is set is refused.
std::atomic<bool> refuseThreads = false;

std::thread startOrRefuse(std::function<void()> body) {
    if (refuseThreads) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(body));
}

// With no thread to give, a close still runs the close hook (on the window's
// thread, once the tasks are done), so the window's place is saved.
TEST(ThreadExhaustion, TheCloseHookStillRunsAndSaves) {
    Fake fake;
    ProgramRig rig("vantrel-nothread-close-");
    shell::taskThreadStarter() = startOrRefuse;

    std::atomic<bool> runEnded = false;
    std::thread driver([&] {
        const bool up = waitFor(
            [&] {
                if (!fake.load()) return false;
                const json state = fake.describe();
                return rig.current() != nullptr && state.is_object() && !state["navigated"].empty();
            },
            60s);
        if (up) {
            rig.current()->setPosition(150, 90);
            refuseThreads = true;
        }
        closeUntilEnded(runEnded);
    });
    const auto error = shell::run(std::move(rig.options));
    runEnded = true;
    driver.join();
    refuseThreads = false;

    EXPECT_FALSE(error) << *error;
    const json saved = readJson(rig.settingsFile());
    ASSERT_TRUE(saved.is_object()) << "the close saved nothing";
    EXPECT_EQ(saved.value("window", json()), json({{"x", 150}, {"y", 90}})) << saved.dump();
}

// Without the start-up hook nothing of the host works: a run whose hook
// could not get a thread ends, with the reason as its error.
TEST(ThreadExhaustion, ARunWhoseStartUpHookCannotStartEnds) {
    bool startupRan = false;
    bool closeHookRan = false;
    shell::Options options = widgetWindowOptions();
    options.pageFiles = kFiles;
    options.onStartup = [&](std::shared_ptr<WindowControl>) { startupRan = true; };
    options.onBeforeClose = [&](std::shared_ptr<WindowControl>) {
        closeHookRan = true;
        return true;  // asks to stay open: a failed run ends all the same
    };
    shell::taskThreadStarter() = startOrRefuse;
    refuseThreads = true;

    std::atomic<bool> runEnded = false;
    std::thread driver([&] {
        // A run that went on would wait for a close; one comes after a while
        // so that the test ends either way.
        waitFor([&] { return runEnded.load(); }, 20s);
        closeUntilEnded(runEnded);
    });
    const auto error = shell::run(std::move(options));
    runEnded = true;
    driver.join();
    refuseThreads = false;

    ASSERT_TRUE(error) << "the run went on without its start-up hook";
    EXPECT_EQ(error->rfind("the start-up hook did not run: ", 0), 0u) << *error;
    EXPECT_FALSE(startupRan);
    EXPECT_TRUE(closeHookRan);
}

}  // namespace
