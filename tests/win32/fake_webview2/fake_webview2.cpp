// A stand-in for the WebView2 runtime for the shell's tests. One library with
// the entry points of both: installed as EmbeddedBrowserWebView.dll into a
// runtime-like folder tree it is the installed runtime's client library,
// copied as WebView2Loader.dll beside a program it is the loader. It
// refuses what a real runtime refuses, implements the few interfaces the
// shell uses, answers asynchronously on the window thread like the real
// runtime, records what the shell asks of it, and lets the test play the
// page (fake_webview2.h). It renders nothing and runs no script.
#include <windows.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "shell/win32/com.h"
#include "shell/win32/runtime_version.h"
#include "shell/win32/webview2.h"
#include "tests/win32/fake_webview2/fake_webview2.h"
#include "text/wide_text.h"

namespace {

namespace wv2 = shell::win32::wv2;
using nlohmann::json;
using shell::win32::ComPtr;

std::string environmentVariable(const wchar_t* name);

// ---- the window thread's side ----

constexpr UINT kRunMessage = WM_APP + 7;
// Null until makeWorker has run; until then onWindowThread refuses, so the test's calls come back
// with their preset -1.
HWND gWorker = nullptr;  // message-only window on the thread that made the environment

// Runs the function object whose address comes in lParam, on the thread that made gWorker. wParam
// carries the ownership: 1 from later, whose heap copy is deleted here once it has run, and 0 from
// onWindowThread, whose object belongs to the waiting sender.
LRESULT CALLBACK workerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == kRunMessage) {
        auto* fn = reinterpret_cast<std::function<void()>*>(lParam);
        (*fn)();
        if (wParam != 0) delete fn;  // posted: ours to free; sent: the sender's
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Must be called on the thread whose message loop is to run the work, since Windows calls a
// window's procedure on the thread that created it. A second call changes nothing, so a repeated
// environment start keeps the first window.
void makeWorker() {
    if (gWorker != nullptr) return;
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = workerProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"FakeWebView2Worker";
    RegisterClassW(&windowClass);
    gWorker = CreateWindowW(L"FakeWebView2Worker", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                            nullptr);
}

// Later, on the window thread, as the runtime's completions arrive.
void later(std::function<void()> fn) {
    // Posting returns at once, so fn runs when the thread next takes its messages and not inside
    // the call that asked for it. The heap copy is needed because the caller's object is gone by
    // then; the 1 tells workerProc to delete it.
    PostMessageW(gWorker, kRunMessage, 1, reinterpret_cast<LPARAM>(new std::function<void()>(std::move(fn))));
}

// From the test's thread: run on the window thread and wait, a few seconds
// at most.
bool onWindowThread(std::function<void()> fn) {
    if (gWorker == nullptr) return false;
    DWORD_PTR result = 0;
    return SendMessageTimeoutW(gWorker, kRunMessage, 0, reinterpret_cast<LPARAM>(&fn), SMTO_NORMAL, 5000, &result) != 0;
}

// The copy comes from CoTaskMemAlloc because COM hands out texts that the caller frees with
// CoTaskMemFree. The size is in bytes, with one more character for the terminator: "abc" asks for
// 4 wide characters, 8 bytes.
LPWSTR coTaskCopy(std::wstring_view text) {
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
    if (copy == nullptr) return nullptr;
    text.copy(copy, text.size());
    copy[text.size()] = L'\0';
    return copy;
}

// ---- objects ----

// A COM object: its table first, then the count and the interfaces it
// answers to; Self adds its own members after these.
template <class Self, class Iface, class Vtbl>
struct Object {
    // Has to stay the first member, and the struct must gain no virtual functions: COM callers
    // read the table pointer from the object's first bytes, and of and as cast between the two
    // pointer types on that footing.
    const Vtbl* lpVtbl = nullptr;
    // Starts at 1, the reference that belongs to the code that wrote new.
    std::atomic<ULONG> refs{1};
    std::vector<GUID> iids;

    static Self* of(Iface* p) { return static_cast<Self*>(reinterpret_cast<Object*>(p)); }
    Iface* as() { return reinterpret_cast<Iface*>(this); }
    void addRefSelf() { refs.fetch_add(1); }
    // Deletes as Self, since Object has no virtual destructor; deleting through the base would
    // skip what Self adds, such as the releases in ResourceArgs's destructor.
    void releaseSelf() {
        if (--refs == 0) delete static_cast<Self*>(this);
    }

    // Answers with the same pointer for each interface it knows, so one table must serve them all,
    // as Controller's does for its two ids. A success costs the caller one Release; a refusal sets
    // the result to null.
    static HRESULT STDMETHODCALLTYPE queryInterface(Iface* p, REFIID riid, void** out) {
        if (out == nullptr) return E_POINTER;
        Self* self = of(p);
        bool known = IsEqualGUID(riid, wv2::kIidUnknown);
        for (const auto& iid : self->iids) known = known || IsEqualGUID(riid, iid);
        *out = known ? p : nullptr;
        if (!known) return E_NOINTERFACE;
        self->addRefSelf();
        return S_OK;
    }
    static ULONG STDMETHODCALLTYPE addRef(Iface* p) { return ++of(p)->refs; }
    static ULONG STDMETHODCALLTYPE release(Iface* p) {
        Self* self = of(p);
        const ULONG left = --self->refs;
        if (left == 0) delete self;
        return left;
    }
};

// A table with IUnknown's three filled in and every other slot empty: a
// method the fake does not offer crashes the test that reaches it.
template <class Self, class Vtbl>
Vtbl unknownTable() {
    Vtbl v{};
    v.QueryInterface = &Self::queryInterface;
    v.AddRef = &Self::addRef;
    v.Release = &Self::release;
    return v;
}

// The handlers of one event, in the order they were added. The token is the new length of the
// list, so the first handler gets 1 and the second 2. Handlers are not taken out singly;
// Controller::close empties the lists.
template <class Handler>
struct Handlers {
    std::vector<ComPtr<Handler>> list;
    HRESULT add(void* handler, wv2::EventToken* token) {
        auto* typed = static_cast<Handler*>(handler);
        list.push_back(ComPtr<Handler>::borrow(typed));
        if (token != nullptr) token->value = static_cast<int64_t>(list.size());
        return S_OK;
    }
};

// Holds what the shell put into an answer. It offers no getters, because FakeWebView2_Request
// reads these members directly; the shell makes it through createResponse and hands it back
// through putResponse.
struct Response : Object<Response, wv2::WebResourceResponse, wv2::WebResourceResponseVtbl> {
    ComPtr<IStream> content;
    int status = 0;
    std::wstring reason;
    std::wstring headers;
};

const wv2::WebResourceResponseVtbl kResponseVtbl = unknownTable<Response, wv2::WebResourceResponseVtbl>();

struct Request : Object<Request, wv2::WebResourceRequest, wv2::WebResourceRequestVtbl> {
    std::wstring uri;
    std::wstring method;

    static HRESULT STDMETHODCALLTYPE getUri(wv2::WebResourceRequest* self, LPWSTR* out) {
        *out = coTaskCopy(Request::of(self)->uri);
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE getMethod(wv2::WebResourceRequest* self, LPWSTR* out) {
        *out = coTaskCopy(Request::of(self)->method);
        return S_OK;
    }
};

// Carries one request to the handlers and their answer back. It owns a reference to each: the
// request's first one, taken over from FakeWebView2_Request, and the one putResponse adds to the
// response; the destructor gives both back.
struct ResourceArgs : Object<ResourceArgs, wv2::WebResourceRequestedEventArgs, wv2::WebResourceRequestedEventArgsVtbl> {
    Request* request = nullptr;
    Response* response = nullptr;

    ~ResourceArgs() {
        if (request) request->releaseSelf();
        if (response) response->releaseSelf();
    }
    static HRESULT STDMETHODCALLTYPE getRequest(wv2::WebResourceRequestedEventArgs* self,
                                                wv2::WebResourceRequest** out) {
        auto* args = ResourceArgs::of(self);
        args->request->addRefSelf();
        *out = args->request->as();
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE putResponse(wv2::WebResourceRequestedEventArgs* self,
                                                 wv2::WebResourceResponse* response) {
        auto* args = ResourceArgs::of(self);
        if (args->response) args->response->releaseSelf();
        args->response = response != nullptr ? Response::of(response) : nullptr;
        if (args->response) args->response->addRefSelf();
        return S_OK;
    }
};

// The json text is passed on as the test wrote it, without a parse, so malformed text reaches the
// shell's handler too.
struct MessageArgs : Object<MessageArgs, wv2::WebMessageReceivedEventArgs, wv2::WebMessageReceivedEventArgsVtbl> {
    std::wstring source;
    std::wstring json;

    static HRESULT STDMETHODCALLTYPE getSource(wv2::WebMessageReceivedEventArgs* self, LPWSTR* out) {
        *out = coTaskCopy(MessageArgs::of(self)->source);
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE getJson(wv2::WebMessageReceivedEventArgs* self, LPWSTR* out) {
        *out = coTaskCopy(MessageArgs::of(self)->json);
        return S_OK;
    }
};

struct NavigationArgs : Object<NavigationArgs, wv2::NavigationStartingEventArgs, wv2::NavigationStartingEventArgsVtbl> {
    std::wstring uri;
    BOOL cancel = FALSE;

    static HRESULT STDMETHODCALLTYPE getUri(wv2::NavigationStartingEventArgs* self, LPWSTR* out) {
        *out = coTaskCopy(NavigationArgs::of(self)->uri);
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE putCancel(wv2::NavigationStartingEventArgs* self, BOOL cancel) {
        NavigationArgs::of(self)->cancel = cancel;
        return S_OK;
    }
};

const wv2::WebResourceRequestVtbl kRequestVtbl = [] {
    auto v = unknownTable<Request, wv2::WebResourceRequestVtbl>();
    v.get_Uri = &Request::getUri;
    v.get_Method = &Request::getMethod;
    return v;
}();
const wv2::WebResourceRequestedEventArgsVtbl kResourceArgsVtbl = [] {
    auto v = unknownTable<ResourceArgs, wv2::WebResourceRequestedEventArgsVtbl>();
    v.get_Request = &ResourceArgs::getRequest;
    v.put_Response = &ResourceArgs::putResponse;
    return v;
}();
const wv2::WebMessageReceivedEventArgsVtbl kMessageArgsVtbl = [] {
    auto v = unknownTable<MessageArgs, wv2::WebMessageReceivedEventArgsVtbl>();
    v.get_Source = &MessageArgs::getSource;
    v.get_WebMessageAsJson = &MessageArgs::getJson;
    return v;
}();
const wv2::NavigationStartingEventArgsVtbl kNavigationArgsVtbl = [] {
    auto v = unknownTable<NavigationArgs, wv2::NavigationStartingEventArgsVtbl>();
    v.get_Uri = &NavigationArgs::getUri;
    v.put_Cancel = &NavigationArgs::putCancel;
    return v;
}();

struct FailureArgs : Object<FailureArgs, wv2::ProcessFailedEventArgs, wv2::ProcessFailedEventArgsVtbl> {
    int kind = 0;

    static HRESULT STDMETHODCALLTYPE getKind(wv2::ProcessFailedEventArgs* self, int* kind) {
        *kind = FailureArgs::of(self)->kind;
        return S_OK;
    }
};
const wv2::ProcessFailedEventArgsVtbl kFailureArgsVtbl = [] {
    auto v = unknownTable<FailureArgs, wv2::ProcessFailedEventArgsVtbl>();
    v.get_ProcessFailedKind = &FailureArgs::getKind;
    return v;
}();

// Everything the shell did, and the handlers it left with the view. One
// view per process, as the shell makes.
struct Record {
    std::vector<std::string> navigated;
    std::vector<std::string> filters;
    // Holds only the settings the shell has put, so a missing name means that one was left alone,
    // not that it is false.
    std::map<std::string, bool> settings;
    std::vector<std::string> scripts;
    // Messages from the shell to the page, kept until FakeWebView2_TakeMessages has handed them
    // over.
    std::vector<json> outgoing;
    RECT bounds{};
    bool visible = false;
    wv2::Color background{255, 255, 255, 255};
    HWND parent = nullptr;
    bool closed = false;
    std::string userDataFolder;
    // Taken from the WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS variable when an environment starts;
    // those in the options object go to optionsArguments instead.
    std::string browserArguments;
    std::string road;           // "loader" or "runtime": which entry point made the environment
    std::string library;        // this library's own path
    std::string targetVersion;  // what the options object answered
    json optionsArguments;      // the options' browser arguments: a text, or null when unset
    int runtimeKind = -1;       // the kind the runtime's entry point was given
    int environmentStarts = 0;  // calls of an entry point that were let through
    int controllerRequests = 0;
    int navigateCalls = 0;       // counted as the call is made; navigated follows later
    int heldCompletions = 0;     // completions kept back for the test (FAKE_WEBVIEW2_HOLD)
    int abortedCompletions = 0;  // answered E_ABORT because the parent window went first
    Handlers<wv2::WebResourceRequestedEventHandler> resourceHandlers;
    Handlers<wv2::WebMessageReceivedEventHandler> messageHandlers;
    Handlers<wv2::NavigationStartingEventHandler> navigationHandlers;
    Handlers<wv2::NavigationStartingEventHandler> frameNavigationHandlers;
    Handlers<wv2::NewWindowRequestedEventHandler> newWindowHandlers;
    Handlers<wv2::ProcessFailedEventHandler> failureHandlers;
};
// Shared by the functions the shell calls and the exports the test calls. The test's exports reach
// it through onWindowThread, so they see it between two steps of the window thread and not in the
// middle of one.
Record gRecord;

struct Settings : Object<Settings, wv2::Settings, wv2::SettingsVtbl> {};

// The name is a template argument because a table slot is a plain function pointer and can carry
// no data; each instance thus knows which key it writes.
template <const char* Name>
HRESULT STDMETHODCALLTYPE putFlag(wv2::Settings*, BOOL value) {
    gRecord.settings[Name] = value != FALSE;
    return S_OK;
}

// These are named arrays with static storage, since a string literal cannot itself be a template
// argument.
constexpr char kScript[] = "IsScriptEnabled";
constexpr char kWebMessage[] = "IsWebMessageEnabled";
constexpr char kDialogs[] = "AreDefaultScriptDialogsEnabled";
constexpr char kStatusBar[] = "IsStatusBarEnabled";
constexpr char kDevTools[] = "AreDevToolsEnabled";
constexpr char kContextMenus[] = "AreDefaultContextMenusEnabled";
constexpr char kHostObjects[] = "AreHostObjectsAllowed";
constexpr char kZoom[] = "IsZoomControlEnabled";
constexpr char kErrorPage[] = "IsBuiltInErrorPageEnabled";

const wv2::SettingsVtbl kSettingsVtbl = [] {
    auto v = unknownTable<Settings, wv2::SettingsVtbl>();
    v.put_IsScriptEnabled = &putFlag<kScript>;
    v.put_IsWebMessageEnabled = &putFlag<kWebMessage>;
    v.put_AreDefaultScriptDialogsEnabled = &putFlag<kDialogs>;
    v.put_IsStatusBarEnabled = &putFlag<kStatusBar>;
    v.put_AreDevToolsEnabled = &putFlag<kDevTools>;
    v.put_AreDefaultContextMenusEnabled = &putFlag<kContextMenus>;
    v.put_AreHostObjectsAllowed = &putFlag<kHostObjects>;
    v.put_IsZoomControlEnabled = &putFlag<kZoom>;
    v.put_IsBuiltInErrorPageEnabled = &putFlag<kErrorPage>;
    return v;
}();

// Runs the navigation handlers for uri; true when one cancelled it.
bool navigationCancelled(wv2::WebView* view, const std::string& uri, bool frame) {
    auto* args = new NavigationArgs;
    args->lpVtbl = &kNavigationArgsVtbl;
    args->iids = {wv2::kIidNavigationStartingEventArgs};
    args->uri = widen(uri);
    auto& handlers = frame ? gRecord.frameNavigationHandlers : gRecord.navigationHandlers;
    // The handlers share one args object and all of them run even after one has cancelled, so the
    // value put last decides. The choice of list above keeps top-level and frame navigations
    // apart.
    for (auto& handler : handlers.list) {
        handler->lpVtbl->Invoke(handler.get(), view, args->as());
    }
    const bool cancelled = args->cancel != FALSE;
    args->releaseSelf();
    return cancelled;
}

struct WebView : Object<WebView, wv2::WebView, wv2::WebViewVtbl> {
    Settings* settings = nullptr;

    static HRESULT STDMETHODCALLTYPE getSettings(wv2::WebView* view, wv2::Settings** out) {
        auto* settings = WebView::of(view)->settings;
        settings->addRefSelf();
        *out = settings->as();
        return S_OK;
    }
    // Counts the call at once, but asks the navigation handlers and records the address only in a
    // later message. A test can therefore see navigateCalls at 1 while navigated is still empty:
    // either the message has not run yet or a handler cancelled.
    static HRESULT STDMETHODCALLTYPE navigate(wv2::WebView* view, LPCWSTR uri) {
        ++gRecord.navigateCalls;
        const std::string target = narrow(uri);
        // This reference keeps the view alive until the posted step has run and released it.
        view->lpVtbl->AddRef(view);
        later([view, target] {
            if (!navigationCancelled(view, target, false)) gRecord.navigated.push_back(target);
            view->lpVtbl->Release(view);
        });
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE addNavigationStarting(wv2::WebView*, void* handler, wv2::EventToken* token) {
        return gRecord.navigationHandlers.add(handler, token);
    }
    static HRESULT STDMETHODCALLTYPE addFrameNavigationStarting(wv2::WebView*, void* handler, wv2::EventToken* token) {
        return gRecord.frameNavigationHandlers.add(handler, token);
    }
    static HRESULT STDMETHODCALLTYPE addScript(wv2::WebView*, LPCWSTR script, wv2::AddScriptCompletedHandler* done) {
        gRecord.scripts.push_back(narrow(script));
        if (done != nullptr) {
            auto held = ComPtr<wv2::AddScriptCompletedHandler>::borrow(done);
            // The id is the script's place in the list, so the first script gets "1".
            const std::wstring id = std::to_wstring(gRecord.scripts.size());
            later([held, id] { held->lpVtbl->Invoke(held.get(), S_OK, id.c_str()); });
        }
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE postJson(wv2::WebView*, LPCWSTR text) {
        // The false turns a parse error into a discarded value in place of an exception, which
        // must not cross a COM call.
        json message = json::parse(narrow(text), nullptr, false);
        if (message.is_discarded()) return E_INVALIDARG;
        gRecord.outgoing.push_back(std::move(message));
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE addWebMessageReceived(wv2::WebView*, void* handler, wv2::EventToken* token) {
        return gRecord.messageHandlers.add(handler, token);
    }
    static HRESULT STDMETHODCALLTYPE addNewWindowRequested(wv2::WebView*, void* handler, wv2::EventToken* token) {
        return gRecord.newWindowHandlers.add(handler, token);
    }
    static HRESULT STDMETHODCALLTYPE addProcessFailed(wv2::WebView*, void* handler, wv2::EventToken* token) {
        return gRecord.failureHandlers.add(handler, token);
    }
    static HRESULT STDMETHODCALLTYPE addWebResourceRequested(wv2::WebView*, void* handler, wv2::EventToken* token) {
        return gRecord.resourceHandlers.add(handler, token);
    }
    static HRESULT STDMETHODCALLTYPE addFilter(wv2::WebView*, LPCWSTR uri, int context) {
        if (context != wv2::kWebResourceContextAll) return E_INVALIDARG;
        gRecord.filters.push_back(narrow(uri));
        return S_OK;
    }
};

wv2::WebViewVtbl makeWebViewVtbl() {
    auto v = unknownTable<WebView, wv2::WebViewVtbl>();
    v.get_Settings = &WebView::getSettings;
    v.Navigate = &WebView::navigate;
    v.add_NavigationStarting = &WebView::addNavigationStarting;
    v.add_FrameNavigationStarting = &WebView::addFrameNavigationStarting;
    v.AddScriptToExecuteOnDocumentCreated = &WebView::addScript;
    v.PostWebMessageAsJson = &WebView::postJson;
    v.add_WebMessageReceived = &WebView::addWebMessageReceived;
    v.add_NewWindowRequested = &WebView::addNewWindowRequested;
    v.add_WebResourceRequested = &WebView::addWebResourceRequested;
    v.add_ProcessFailed = &WebView::addProcessFailed;
    v.AddWebResourceRequestedFilter = &WebView::addFilter;
    return v;
}
const wv2::WebViewVtbl kWebViewVtbl = makeWebViewVtbl();

// One object behind both controller interfaces: the second one's table begins with the slots of
// the first, in base, so the same pointer serves a caller of either.
struct Controller : Object<Controller, wv2::Controller, wv2::Controller2Vtbl> {
    WebView* view = nullptr;

    static HRESULT STDMETHODCALLTYPE putIsVisible(wv2::Controller*, BOOL visible) {
        gRecord.visible = visible != FALSE;
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE putBounds(wv2::Controller*, RECT bounds) {
        gRecord.bounds = bounds;
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE notifyMoved(wv2::Controller*) { return S_OK; }
    // After this the test's calls still reach the window thread but find empty lists, so
    // FakeWebView2_PostFromPage gives 0 and not -1.
    static HRESULT STDMETHODCALLTYPE close(wv2::Controller* c) {
        gRecord.closed = true;
        // The runtime lets go of every handler when the view closes.
        gRecord.resourceHandlers.list.clear();
        gRecord.messageHandlers.list.clear();
        gRecord.navigationHandlers.list.clear();
        gRecord.frameNavigationHandlers.list.clear();
        gRecord.newWindowHandlers.list.clear();
        gRecord.failureHandlers.list.clear();
        (void)c;
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE getWebView(wv2::Controller* c, wv2::WebView** out) {
        of(c)->view->addRefSelf();
        *out = of(c)->view->as();
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE putBackground(wv2::Controller2*, wv2::Color color) {
        // The real runtime takes only clear or opaque.
        if (color.A != 0 && color.A != 255) return E_INVALIDARG;
        gRecord.background = color;
        return S_OK;
    }
};

// unknownTable does not fit here, as IUnknown's slots sit in the nested base and not at the top
// level of the table. Slots not named below stay null.
wv2::Controller2Vtbl makeControllerVtbl() {
    wv2::Controller2Vtbl v{};
    v.base.QueryInterface = &Controller::queryInterface;
    v.base.AddRef = &Controller::addRef;
    v.base.Release = &Controller::release;
    v.base.put_IsVisible = &Controller::putIsVisible;
    v.base.put_Bounds = &Controller::putBounds;
    v.base.NotifyParentWindowPositionChanged = &Controller::notifyMoved;
    v.base.Close = &Controller::close;
    v.base.get_CoreWebView2 = &Controller::getWebView;
    v.put_DefaultBackgroundColor = &Controller::putBackground;
    return v;
}
const wv2::Controller2Vtbl kControllerVtbl = makeControllerVtbl();

// Completions the test holds back (FAKE_WEBVIEW2_HOLD names "environment"
// or "controller") until FakeWebView2_Release, to play a runtime that is
// slow to answer.
std::vector<std::function<void()>> gHeld;

// Read afresh for each completion, so a test can change the variable between the environment and
// the controller. The whole text must match, which means only one of the two can be held at a
// time.
bool holding(const char* what) { return environmentVariable(L"FAKE_WEBVIEW2_HOLD") == what; }

// Environment and controller completions both pass through here. Held ones wait in gHeld and are
// counted, so a test can tell that the request has arrived; the others are posted at once.
void completeLater(std::function<void()> fn, const char* what) {
    if (holding(what)) {
        ++gRecord.heldCompletions;
        gHeld.push_back(std::move(fn));
    } else {
        later(std::move(fn));
    }
}

// A controller being made for a parent window that is destroyed: like the
// runtime, its completion is answered with E_ABORT before DestroyWindow
// returns. The parent's window procedure is wrapped for that.
struct PendingController {
    ComPtr<wv2::ControllerCompletedHandler> done;
    // Set by whichever comes first, the normal completion or the parent's WM_DESTROY, so that the
    // handler is not answered twice.
    bool answered = false;
};
std::vector<std::shared_ptr<PendingController>> gPending;
WNDPROC gParentProc = nullptr;

LRESULT CALLBACK parentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        for (auto& pending : gPending) {
            if (pending->answered) continue;
            pending->answered = true;
            ++gRecord.abortedCompletions;
            pending->done->lpVtbl->Invoke(pending->done.get(), E_ABORT, nullptr);
        }
    }
    return CallWindowProcW(gParentProc, window, message, wParam, lParam);
}

struct Environment : Object<Environment, wv2::Environment, wv2::EnvironmentVtbl> {
    // Checks the parent, hooks its window procedure and queues the completion that builds
    // settings, view and controller. None of the three exists before that completion runs, so a
    // parent destroyed in between leaves nothing to undo and the shell gets its E_ABORT from
    // parentProc.
    static HRESULT STDMETHODCALLTYPE createController(wv2::Environment*, HWND parent,
                                                      wv2::ControllerCompletedHandler* done) {
        ++gRecord.controllerRequests;
        if (parent == nullptr || done == nullptr) return E_INVALIDARG;
        if (!IsWindow(parent)) return HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE);
        gRecord.parent = parent;
        // Hooked only once: wrapping the same window again would store parentProc as the procedure
        // it forwards to, and it would then call itself without end.
        if (gParentProc == nullptr) {
            gParentProc = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrW(parent, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&parentProc)));
        }
        auto pending = std::make_shared<PendingController>();
        pending->done = ComPtr<wv2::ControllerCompletedHandler>::borrow(done);
        gPending.push_back(pending);
        completeLater(
            [pending] {
                // The parent went first and the handler already has its E_ABORT; without this
                // check a held completion let go later would answer a second time.
                if (pending->answered) return;
                pending->answered = true;
                auto* settings = new Settings;
                settings->lpVtbl = &kSettingsVtbl;
                settings->iids = {wv2::kIidSettings};
                auto* view = new WebView;
                view->lpVtbl = &kWebViewVtbl;
                view->iids = {wv2::kIidWebView};
                view->settings = settings;
                auto* controller = new Controller;
                controller->lpVtbl = &kControllerVtbl;
                controller->iids = {wv2::kIidController, wv2::kIidController2};
                controller->view = view;
                // The handler has to take its own reference during this call, because the release
                // that follows may be the last one and delete the controller.
                pending->done->lpVtbl->Invoke(pending->done.get(), S_OK, controller->as());
                controller->releaseSelf();  // the view and settings stay with the process
                // For tests of the whole program: once up, it is closed the way
                // a user closes it.
                if (!environmentVariable(L"FAKE_WEBVIEW2_CLOSE_WHEN_UP").empty())
                    PostMessageW(gRecord.parent, WM_CLOSE, 0, 0);
            },
            "controller");
        return S_OK;
    }
    // The new object's first reference goes to the caller. A null reason or null headers become
    // empty texts, since a wstring cannot be assigned from a null pointer.
    static HRESULT STDMETHODCALLTYPE createResponse(wv2::Environment*, IStream* content, int status, LPCWSTR reason,
                                                    LPCWSTR headers, wv2::WebResourceResponse** out) {
        auto* response = new Response;
        response->lpVtbl = &kResponseVtbl;
        response->iids = {wv2::kIidWebResourceResponse};
        response->content = ComPtr<IStream>::borrow(content);
        response->status = status;
        response->reason = reason != nullptr ? reason : L"";
        response->headers = headers != nullptr ? headers : L"";
        *out = response->as();
        return S_OK;
    }
};

wv2::EnvironmentVtbl makeEnvironmentVtbl() {
    auto v = unknownTable<Environment, wv2::EnvironmentVtbl>();
    v.CreateCoreWebView2Controller = &Environment::createController;
    v.CreateWebResourceResponse = &Environment::createResponse;
    return v;
}
const wv2::EnvironmentVtbl kEnvironmentVtbl = makeEnvironmentVtbl();

// An unset, an empty and an overlong variable all come back as an empty text. When the buffer is
// too small Windows returns the size it needs, so a length of 4096 or more means the buffer does
// not hold the value.
std::string environmentVariable(const wchar_t* name) {
    wchar_t value[4096];
    const DWORD length = GetEnvironmentVariableW(name, value, 4096);
    return length > 0 && length < 4096 ? narrow(value) : std::string();
}

// Writes value as one line of JSON and gives its length without the terminator, or -1 with the
// buffer untouched when it does not fit. For {} the text is 2 bytes long, so a size of 3 is enough
// and a size of 2 gives -1.
int writeOut(const json& value, char* out, int size) {
    // With replace, bytes that are not valid UTF-8, as in a binary body, become substitute
    // characters; by default dump would throw on them.
    const std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
    if (out == nullptr || size <= 0 || text.size() + 1 > static_cast<std::size_t>(size)) return -1;
    text.copy(out, text.size());
    out[text.size()] = '\0';
    return static_cast<int>(text.size());
}

// A star counts only at the end, where it stands for any rest, even none: "ab*" matches "ab" and
// "abc". Elsewhere it is an ordinary character, so "a*c" matches only itself.
bool matchesFilter(const std::string& uri) {
    for (const auto& filter : gRecord.filters) {
        if (filter.ends_with('*') ? uri.starts_with(filter.substr(0, filter.size() - 1)) : uri == filter) return true;
    }
    return false;
}

std::string streamBytes(IStream* stream) {
    std::string bytes;
    if (stream == nullptr) return bytes;
    const LARGE_INTEGER start{};
    // Goes back to the start first, because the stream may have been left at its end by the code
    // that filled it.
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    char buffer[4096];
    ULONG read = 0;
    while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0) bytes.append(buffer, read);
    return bytes;
}

wv2::WebView* theView() {
    // Handlers get the view as their sender; the shell does not look at it.
    return nullptr;
}

std::string ownPath() {
    HMODULE self = nullptr;
    // Finds the module that contains this very function, which gives the library's path and not
    // that of the program that loaded it. The second flag leaves the module's reference count
    // alone, so there is nothing to free.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ownPath), &self);
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
    // A path cut short is reported as MAX_PATH characters long, so that length gives an empty text
    // rather than a wrong path.
    return length > 0 && length < MAX_PATH ? narrow(std::wstring_view(path, length)) : std::string();
}

// One text of the options object: none for a text that is set but empty,
// which the runtime takes for an explicit value (an empty language is no
// language), null for one never set, as Microsoft's own options class
// answers.
using OptionsGetter = HRESULT(STDMETHODCALLTYPE*)(wv2::EnvironmentOptions*, LPWSTR*);
std::optional<json> optionText(wv2::EnvironmentOptions* options, OptionsGetter get) {
    shell::win32::CoTaskText text;
    if (FAILED(get(options, text.put()))) return std::nullopt;
    if (text.view().data() == nullptr) return json(nullptr);
    if (text.view().empty()) return std::nullopt;
    return json(narrow(text.view()));
}

// What the options object says: the version the caller needs (a text),
// and the language and browser arguments (null or a text that is not
// empty); none when the object or an answer is missing or wrong.
struct AskedOptions {
    std::string targetVersion;
    json arguments;
};
std::optional<AskedOptions> readOptions(wv2::EnvironmentOptions* options) {
    if (options == nullptr) return std::nullopt;
    ComPtr<wv2::EnvironmentOptions> asked;
    // Asks the object for the interface instead of relying on the pointer's declared type, so an
    // options object whose QueryInterface does not know the id is refused.
    if (FAILED(options->lpVtbl->QueryInterface(options, wv2::kIidEnvironmentOptions,
                                               reinterpret_cast<void**>(asked.put()))) ||
        !asked) {
        return std::nullopt;
    }
    const auto target = optionText(asked.get(), asked->lpVtbl->get_TargetCompatibleBrowserVersion);
    const auto language = optionText(asked.get(), asked->lpVtbl->get_Language);
    const auto arguments = optionText(asked.get(), asked->lpVtbl->get_AdditionalBrowserArguments);
    // A null target, one that was never set, is refused, while a null language and null arguments
    // pass. The language is checked here but not handed on.
    if (!target || !target->is_string() || !language || !arguments) return std::nullopt;
    return AskedOptions{target->get<std::string>(), *arguments};
}

// The versioned folders the updater registered, for every channel, per
// machine and per user: where an installed runtime lives.
std::vector<std::wstring> registeredFolders() {
    static const wchar_t* const kClients[] = {
        L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
        L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}", L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}"};
    // Gives one registry text, or an empty one when the key or value is missing, is not a plain
    // string, or does not fit into 1024 characters with its terminator.
    auto text = [](HKEY root, REGSAM view, const std::wstring& key, const wchar_t* name) {
        wchar_t value[1024];
        DWORD bytes = sizeof value;
        HKEY opened = nullptr;
        if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS)
            return std::wstring();
        const LSTATUS status = RegGetValueW(opened, nullptr, name, RRF_RT_REG_SZ, nullptr, value, &bytes);
        RegCloseKey(opened);
        return status == ERROR_SUCCESS ? std::wstring(value) : std::wstring();
    };
    std::vector<std::wstring> folders;
    // The per-machine keys are read from the 32-bit view, so a 64-bit build looks at the same keys
    // as a 32-bit one. Two roots and four clients make 8 rounds of the inner loop.
    for (const auto& [root, view] :
         {std::pair{HKEY_LOCAL_MACHINE, REGSAM{KEY_WOW64_32KEY}}, std::pair{HKEY_CURRENT_USER, REGSAM{0}}}) {
        for (const wchar_t* client : kClients) {
            const std::wstring clients = std::wstring(L"Software\\Microsoft\\EdgeUpdate\\Clients\\") + client;
            const std::wstring state = std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") + client;
            const std::wstring ebWebView = text(root, view, state, L"EBWebView");
            if (!ebWebView.empty()) folders.push_back(ebWebView);
            const std::wstring location = text(root, view, clients, L"location");
            const std::wstring pv = text(root, view, clients, L"pv");
            if (!location.empty() && !pv.empty()) folders.push_back(location + L"\\" + pv);
        }
    }
    return folders;
}

// Whether this library lies in a folder the updater registered: the
// installed kind must come from one, the Fixed Version kind from anywhere
// else.
bool loadedFromRegisteredFolder() {
    std::string own = ownPath();
    const auto cut = own.rfind("\\EBWebView\\");
    if (cut == std::string::npos) return false;
    // Brings both sides to one spelling before they are compared: lower case, backslashes, and
    // none at the end. C:/Runtime/ and c:\runtime then come out equal.
    auto folded = [](std::string text) {
        for (char& c : text) c = c == '/' ? '\\' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        while (!text.empty() && text.back() == '\\') text.pop_back();
        return text;
    };
    own = folded(own.substr(0, cut));
    for (const auto& folder : registeredFolders()) {
        if (folded(narrow(folder)) == own) return true;
    }
    return false;
}

// For tests that start the real program: where the environment was made
// from, written to the file FAKE_WEBVIEW2_REPORT names.
void report() {
    const std::string path = environmentVariable(L"FAKE_WEBVIEW2_REPORT");
    if (path.empty()) return;
    // Each start overwrites the file, so after a retry it describes the latest start, with
    // environmentStarts telling how many there have been.
    std::ofstream out(std::filesystem::path(widen(path)), std::ios::binary | std::ios::trunc);
    out << json{{"road", gRecord.road},
                {"library", gRecord.library},
                {"targetVersion", gRecord.targetVersion},
                {"optionsArguments", gRecord.optionsArguments},
                {"runtimeKind", gRecord.runtimeKind},
                {"environmentStarts", gRecord.environmentStarts},
                {"userDataFolder", gRecord.userDataFolder}}
               .dump();
}

// Both entry points come here once their own checks have passed. It fills the record, writes the
// report and queues the completion; S_OK means only that the start was accepted, and success or
// failure reaches done later.
HRESULT startEnvironment(const char* road, LPCWSTR userDataFolder, const AskedOptions& options,
                         wv2::EnvironmentCompletedHandler* done) {
    if (done == nullptr) return E_POINTER;
    // Has to come before completeLater, which posts to the window made here.
    makeWorker();
    gRecord.road = road;
    gRecord.library = ownPath();
    gRecord.userDataFolder = userDataFolder != nullptr ? narrow(userDataFolder) : std::string();
    gRecord.browserArguments = environmentVariable(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS");
    gRecord.targetVersion = options.targetVersion;
    gRecord.optionsArguments = options.arguments;
    const int start = ++gRecord.environmentStarts;
    report();
    // With FAKE_WEBVIEW2_FAIL_FIRST=environment the first start fails the
    // way a runtime does whose folder an update has just removed.
    const bool fail = start == 1 && environmentVariable(L"FAKE_WEBVIEW2_FAIL_FIRST") == "environment";
    auto held = ComPtr<wv2::EnvironmentCompletedHandler>::borrow(done);
    completeLater(
        [held, fail] {
            if (fail) {
                held->lpVtbl->Invoke(held.get(), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr);
                return;
            }
            auto* environment = new Environment;
            environment->lpVtbl = &kEnvironmentVtbl;
            environment->iids = {wv2::kIidEnvironment};
            held->lpVtbl->Invoke(held.get(), S_OK, environment->as());
            environment->releaseSelf();
        },
        "environment");
    return S_OK;
}

}  // namespace

extern "C" {

// Here a null options pointer is allowed and stands for an empty version and null arguments,
// whereas an options object that answers wrongly is refused. The first parameter is not looked at.
__declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(LPCWSTR, LPCWSTR userDataFolder, wv2::EnvironmentOptions* options,
                                             wv2::EnvironmentCompletedHandler* done) {
    const auto asked = readOptions(options);
    if (options != nullptr && !asked) return E_INVALIDARG;
    return startEnvironment("loader", userDataFolder, asked.value_or(AskedOptions{}), done);
}

// The installed runtime's entry point, with the checks a real runtime makes
// before it starts anything: the loader's flag, a kind that matches where
// the library lies (an installed runtime in a registered folder, a Fixed
// Version one elsewhere), a folder for the user's data, and options that
// name the version the caller needs (a real runtime refuses a null one) and
// leave unset texts null.
__declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(bool checkedByLoader, int runtimeKind, LPCWSTR userDataFolder,
                                                wv2::EnvironmentOptions* options,
                                                wv2::EnvironmentCompletedHandler* done) {
    if (!checkedByLoader) return E_INVALIDARG;
    // Recorded before the checks, so a test can see the kind even when the call is refused;
    // environmentStarts then stays as it was.
    gRecord.runtimeKind = runtimeKind;
    if (runtimeKind == wv2::kInstalledRuntime) {
        if (!loadedFromRegisteredFolder()) return HRESULT_FROM_WIN32(ERROR_PRODUCT_UNINSTALLED);
    } else if (runtimeKind == wv2::kFixedVersionRuntime) {
        if (loadedFromRegisteredFolder()) return E_INVALIDARG;
    } else {
        return E_INVALIDARG;
    }
    if (userDataFolder == nullptr || *userDataFolder == L'\0') return E_INVALIDARG;
    const auto asked = readOptions(options);
    // The version text must parse first and then pass the shell's own test for supported versions.
    // A null options pointer fails here too, unlike at the loader's entry point.
    if (!asked || !shell::win32::parseRuntimeVersion(asked->targetVersion)) return E_INVALIDARG;
    if (!shell::win32::isSupportedRuntimeVersion(asked->targetVersion)) return E_INVALIDARG;
    return startEnvironment("runtime", userDataFolder, *asked, done);
}

__declspec(dllexport) HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(LPCWSTR, LPWSTR* version) {
    if (version == nullptr) return E_POINTER;
    const std::string chosen = environmentVariable(L"FAKE_WEBVIEW2_VERSION");
    *version = coTaskCopy(widen(chosen.empty() ? "120.0.2210.91" : chosen));
    return S_OK;
}

// Gives the record as one JSON object, gathered on the window thread. The result is the text's
// length, or -1 when no environment has been started, the window thread does not answer in time,
// or the buffer is too small.
__declspec(dllexport) int WINAPI FakeWebView2_Describe(char* out, int size) {
    int written = -1;
    onWindowThread([&] {
        const RECT& b = gRecord.bounds;
        const wv2::Color& c = gRecord.background;
        json settings = json::object();
        for (const auto& [name, on] : gRecord.settings) settings[name] = on;
        written = writeOut({{"navigated", gRecord.navigated},
                            {"filters", gRecord.filters},
                            {"settings", settings},
                            {"scripts", gRecord.scripts},
                            {"bounds", {b.left, b.top, b.right, b.bottom}},
                            {"visible", gRecord.visible},
                            {"background", {c.A, c.R, c.G, c.B}},
                            {"parent", reinterpret_cast<uintptr_t>(gRecord.parent)},
                            {"closed", gRecord.closed},
                            {"userDataFolder", gRecord.userDataFolder},
                            {"browserArguments", gRecord.browserArguments},
                            {"road", gRecord.road},
                            {"library", gRecord.library},
                            {"targetVersion", gRecord.targetVersion},
                            {"optionsArguments", gRecord.optionsArguments},
                            {"runtimeKind", gRecord.runtimeKind},
                            {"environmentStarts", gRecord.environmentStarts},
                            {"controllerRequests", gRecord.controllerRequests},
                            {"navigateCalls", gRecord.navigateCalls},
                            {"heldCompletions", gRecord.heldCompletions},
                            {"abortedCompletions", gRecord.abortedCompletions}},
                           out, size);
    });
    return written;
}

// Plays a page load: if a filter matches, each resource handler sees the request in turn, and the
// answer put last is reported with status, reason, headers and body. Status 0 means that no filter
// matched or no handler put a response.
__declspec(dllexport) int WINAPI FakeWebView2_Request(const char* method, const char* uri, char* out, int size) {
    int written = -1;
    const std::string target = uri;
    const std::string verb = method;
    onWindowThread([&] {
        json answer = {{"status", 0}};
        if (matchesFilter(target)) {
            auto* request = new Request;
            request->lpVtbl = &kRequestVtbl;
            request->iids = {wv2::kIidWebResourceRequest};
            request->uri = widen(target);
            request->method = widen(verb);
            auto* args = new ResourceArgs;
            args->lpVtbl = &kResourceArgsVtbl;
            args->iids = {wv2::kIidWebResourceRequestedEventArgs};
            // Takes over the request's first reference, so releasing args below also lets go of
            // the request.
            args->request = request;
            for (auto& handler : gRecord.resourceHandlers.list) {
                handler->lpVtbl->Invoke(handler.get(), theView(), args->as());
            }
            if (args->response != nullptr) {
                answer = {{"status", args->response->status},
                          {"reason", narrow(args->response->reason)},
                          {"headers", narrow(args->response->headers)},
                          {"body", streamBytes(args->response->content.get())}};
            }
            args->releaseSelf();
        }
        written = writeOut(answer, out, size);
    });
    return written;
}

// Gives the number of message handlers called: 0 when none is registered or the view was closed,
// -1 when the window thread was not reached.
__declspec(dllexport) int WINAPI FakeWebView2_PostFromPage(const char* source, const char* text) {
    const std::string from = source;
    const std::string message = text;
    int handled = -1;
    onWindowThread([&] {
        auto* args = new MessageArgs;
        args->lpVtbl = &kMessageArgsVtbl;
        args->iids = {wv2::kIidWebMessageReceivedEventArgs};
        args->source = widen(from);
        args->json = widen(message);
        handled = 0;
        for (auto& handler : gRecord.messageHandlers.list) {
            handler->lpVtbl->Invoke(handler.get(), theView(), args->as());
            ++handled;
        }
        args->releaseSelf();
    });
    return handled;
}

__declspec(dllexport) int WINAPI FakeWebView2_TakeMessages(char* out, int size) {
    int written = -1;
    onWindowThread([&] {
        written = writeOut(gRecord.outgoing, out, size);
        // Cleared only after a successful write, so a call with too small a buffer loses nothing
        // and can be made again with a bigger one.
        if (written >= 0) gRecord.outgoing.clear();
    });
    return written;
}

// Only tells the shell's handlers that a process failed; nothing is stopped and the record does
// not change. The result counts handlers in the same way as FakeWebView2_PostFromPage.
__declspec(dllexport) int WINAPI FakeWebView2_FailProcess(int kind) {
    int handled = -1;
    onWindowThread([&] {
        auto* args = new FailureArgs;
        args->lpVtbl = &kFailureArgsVtbl;
        args->iids = {wv2::kIidProcessFailedEventArgs};
        args->kind = kind;
        handled = 0;
        for (auto& handler : gRecord.failureHandlers.list) {
            handler->lpVtbl->Invoke(handler.get(), theView(), args->as());
            ++handled;
        }
        args->releaseSelf();
    });
    return handled;
}

// Lets the held completions go: they arrive as the thread that made the
// environment next turns its messages, as late as the test likes.
__declspec(dllexport) int WINAPI FakeWebView2_Release() {
    const int released = static_cast<int>(gHeld.size());
    // Posted in the order they were held, and posted messages are taken in that order too, so the
    // completions keep their sequence.
    for (auto& fn : gHeld) later(std::move(fn));
    gHeld.clear();
    return released;
}

// Asks the handlers about a navigation that the page starts itself: 1 when it was cancelled, 0
// when it was let through, -1 when the window thread was not reached. Neither navigateCalls nor
// navigated changes.
__declspec(dllexport) int WINAPI FakeWebView2_Navigate(const char* uri, int frame) {
    const std::string target = uri;
    int cancelled = -1;
    onWindowThread([&] { cancelled = navigationCancelled(theView(), target, frame != 0) ? 1 : 0; });
    return cancelled;
}

}  // extern "C"
