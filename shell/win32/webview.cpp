// The web view: creating the view in the window, how it is configured,
// what it may load, and serving the page's files.
#include <shlwapi.h>

#include <cstdio>
#include <string>

#include "contracts/browser_switches.h"
#include "shell/page_source.h"
#include "shell/win32/runtime_version.h"
#include "shell/win32/win32_run_state.h"
#include "text/wide_text.h"

namespace shell::win32 {
namespace {

std::string hresultText(HRESULT hr) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(hr));
    return text;
}

std::wstring responseHeaders(std::string_view mimeType) {
    std::string headers;
    for (const auto& [name, value] : pageResponseHeaders(mimeType)) {
        if (!headers.empty()) headers += "\r\n";
        headers += name + ": " + value;
    }
    return widen(headers);
}

HRESULT servePageRequest(Win32RunState& run, wv2::WebResourceRequestedEventArgs* args) {
    ComPtr<wv2::WebResourceRequest> request;
    if (FAILED(args->lpVtbl->get_Request(args, request.put())) || !request) return S_OK;
    CoTaskText uri;
    CoTaskText method;
    request->lpVtbl->get_Uri(request.get(), uri.put());
    request->lpVtbl->get_Method(request.get(), method.put());
    const std::string methodText = method.view().empty() ? "GET" : narrow(method.view());
    const PageResponse answer =
        resolvePageRequest(run.options.pageFiles, methodText, narrow(uri.view()), kHttpsPageOrigin);

    static constexpr std::string_view kNotFound = "Not Found";
    static constexpr std::string_view kNotAllowed = "Method Not Allowed";
    std::string_view reason = "OK";
    std::string_view mimeType = "text/plain";
    std::span<const unsigned char> body;
    if (answer.status == 200) {
        mimeType = answer.file->mimeType;
        body = answer.file->bytes;
    } else {
        reason = answer.status == 405 ? kNotAllowed : kNotFound;
        body = {reinterpret_cast<const unsigned char*>(reason.data()), reason.size()};
    }
    // The stream holds its own copy of the bytes.
    IStream* stream = SHCreateMemStream(body.empty() ? nullptr : body.data(), static_cast<UINT>(body.size()));
    ComPtr<wv2::WebResourceResponse> response;
    const HRESULT hr = run.environment->lpVtbl->CreateWebResourceResponse(
        run.environment.get(), stream, answer.status, widen(reason).c_str(), responseHeaders(mimeType).c_str(),
        response.put());
    if (stream != nullptr) stream->Release();
    if (SUCCEEDED(hr) && response) args->lpVtbl->put_Response(args, response.get());
    return S_OK;
}

std::wstring uriOf(wv2::NavigationStartingEventArgs* args) {
    CoTaskText uri;
    args->lpVtbl->get_Uri(args, uri.put());
    return std::wstring(uri.view());
}

void loadPage(Win32RunState& run) {
    const std::wstring start = widen(std::string(kHttpsPageOrigin) + "/");
    run.view->lpVtbl->Navigate(run.view.get(), start.c_str());
}

HRESULT onProcessFailed(Win32RunState& run, wv2::ProcessFailedEventArgs* args) {
    int kind = -1;
    args->lpVtbl->get_ProcessFailedKind(args, &kind);
    if (run.closing) return S_OK;
    if (kind == wv2::kBrowserProcessExited) {
        run.failRun("the web view's browser process ended");
    } else if (kind == wv2::kRenderProcessExited) {
        // A lost page is loaded afresh, unless it was lost again too soon.
        if (run.pageExited("the page's renderer failed twice")) {
            run.unresponsive.rendererReplaced();
            loadPage(run);
        }
    } else if (kind == wv2::kRenderProcessUnresponsive) {
        // Busy, not gone: the page is left alone unless it stays stuck.
        if (run.unresponsive.recordUnresponsive(std::chrono::steady_clock::now()) ==
            UnresponsivePageRule::Verdict::Reload) {
            run.events.reset();
            loadPage(run);
        }
    }
    return S_OK;
}

void configure(Win32RunState& run) {
    wv2::WebView* view = run.view.get();
    ComPtr<wv2::Settings> settings;
    if (SUCCEEDED(view->lpVtbl->get_Settings(view, settings.put())) && settings) {
        // The shell runs in production mode: no developer tools, no built-in
        // menu (the page draws its own), no status bar or zooming.
        settings->lpVtbl->put_AreDevToolsEnabled(settings.get(), FALSE);
        settings->lpVtbl->put_AreDefaultContextMenusEnabled(settings.get(), FALSE);
        settings->lpVtbl->put_IsStatusBarEnabled(settings.get(), FALSE);
        settings->lpVtbl->put_IsZoomControlEnabled(settings.get(), FALSE);
        settings->lpVtbl->put_AreHostObjectsAllowed(settings.get(), FALSE);
        settings->lpVtbl->put_IsWebMessageEnabled(settings.get(), TRUE);
    }

    ComPtr<wv2::Controller2> controller2;
    run.controller->lpVtbl->QueryInterface(run.controller.get(), wv2::kIidController2,
                                           reinterpret_cast<void**>(controller2.put()));
    if (controller2) {
        // The runtime takes only a fully clear or a fully opaque background.
        const Rgba& bg = run.options.background;
        const wv2::Color color = bg.a < 255 ? wv2::Color{0, 0, 0, 0} : wv2::Color{255, bg.r, bg.g, bg.b};
        controller2->lpVtbl->put_DefaultBackgroundColor(controller2.get(), color);
    }

    Win32RunState* self = &run;
    wv2::EventToken token{};
    const std::wstring filter = widen(std::string(kHttpsPageOrigin) + "/*");
    view->lpVtbl->AddWebResourceRequestedFilter(view, filter.c_str(), wv2::kWebResourceContextAll);
    view->lpVtbl->add_WebResourceRequested(
        view,
        makeHandler<wv2::WebResourceRequestedEventHandler>(
            wv2::kIidWebResourceRequestedEventHandler,
            [self](wv2::WebView*, wv2::WebResourceRequestedEventArgs* args) { return servePageRequest(*self, args); })
            .get(),
        &token);

    // The page stays on its own origin, in every frame; links out go through
    // openInBrowser.
    auto keepToPage = [self](bool topLevel) {
        return makeHandler<wv2::NavigationStartingEventHandler>(
            wv2::kIidNavigationStartingEventHandler,
            [self, topLevel](wv2::WebView*, wv2::NavigationStartingEventArgs* args) {
                if (!isPageUrl(narrow(uriOf(args)), kHttpsPageOrigin)) {
                    args->lpVtbl->put_Cancel(args, TRUE);
                } else if (topLevel) {
                    self->events.reset();
                }
                return S_OK;
            });
    };
    view->lpVtbl->add_NavigationStarting(view, keepToPage(true).get(), &token);
    view->lpVtbl->add_FrameNavigationStarting(view, keepToPage(false).get(), &token);
    view->lpVtbl->add_NewWindowRequested(view,
                                         makeHandler<wv2::NewWindowRequestedEventHandler>(
                                             wv2::kIidNewWindowRequestedEventHandler,
                                             [](wv2::WebView*, wv2::NewWindowRequestedEventArgs* args) {
                                                 args->lpVtbl->put_Handled(args, TRUE);  // handled by opening nothing
                                                 return S_OK;
                                             })
                                             .get(),
                                         &token);

    view->lpVtbl->add_ProcessFailed(
        view,
        makeHandler<wv2::ProcessFailedEventHandler>(
            wv2::kIidProcessFailedEventHandler,
            [self](wv2::WebView*, wv2::ProcessFailedEventArgs* args) { return onProcessFailed(*self, args); })
            .get(),
        &token);

    installBridge(run);
    fitWebView(run);
    if (run.shown) run.controller->lpVtbl->put_IsVisible(run.controller.get(), TRUE);
    loadPage(run);
}

// Whether a completion of the runtime comes too late to be used: the close
// was let through, or the window is gone or going (the runtime answers
// E_ABORT during DestroyWindow). Such a completion is no failure of the run.
bool tooLate(const Win32RunState& run, HRESULT result) {
    return run.quitting || run.window == nullptr || result == E_ABORT;
}

HRESULT controllerCreated(Win32RunState& run, HRESULT result, wv2::Controller* controller) {
    if (tooLate(run, result)) {
        if (controller != nullptr) controller->lpVtbl->Close(controller);
        return S_OK;
    }
    if (FAILED(result) || controller == nullptr) {
        run.failRun("cannot create the web view: " + hresultText(result));
        return S_OK;
    }
    run.controller = ComPtr<wv2::Controller>::borrow(controller);
    if (FAILED(controller->lpVtbl->get_CoreWebView2(controller, run.view.put())) || !run.view) {
        run.failRun("the web view has no page view");
        return S_OK;
    }
    configure(run);
    return S_OK;
}

std::optional<std::string> startEnvironment(Win32RunState& run);

// A start that failed is tried once more, from finding the runtime again:
// the common cause is an update between finding the runtime and starting
// it, which removes the folder found. Gives the error when there is no
// second try or it fails at once.
std::optional<std::string> startOnceMore(Win32RunState& run, std::string error) {
    if (run.environmentRetried) return error;
    run.environmentRetried = true;
    run.environment.reset();
    auto again = findRuntime(run, nullptr);
    if (!again) again = startEnvironment(run);
    if (!again) return std::nullopt;
    return error + "; once more: " + *again;
}

HRESULT environmentCreated(Win32RunState& run, HRESULT result, wv2::Environment* environment) {
    if (tooLate(run, result)) return S_OK;
    if (FAILED(result) || environment == nullptr) {
        if (auto error = startOnceMore(run, "cannot start the WebView2 runtime: " + hresultText(result))) {
            run.failRun(*error);
        }
        return S_OK;
    }
    run.environment = ComPtr<wv2::Environment>::borrow(environment);
    const auto handler = makeHandler<wv2::ControllerCompletedHandler>(
        wv2::kIidControllerCompletedHandler, [weak = run.weak_from_this()](HRESULT hr, wv2::Controller* controller) {
            const auto run = weak.lock();
            return run ? controllerCreated(*run, hr, controller) : S_OK;
        });
    const HRESULT hr = environment->lpVtbl->CreateCoreWebView2Controller(environment, run.window, handler.get());
    if (FAILED(hr)) run.failRun("cannot create the web view: " + hresultText(hr));
    return S_OK;
}

std::optional<std::string> startEnvironment(Win32RunState& run) {
    // The runtime's own library takes no default for the folder; the loader
    // would put it beside the executable, where the user may not write.
    if (run.userDataFolder.empty()) return std::string("no local application-data folder for the web view's data");
    // Held weakly: the runtime may answer after the run is over.
    const auto handler = makeHandler<wv2::EnvironmentCompletedHandler>(
        wv2::kIidEnvironmentCompletedHandler, [weak = run.weak_from_this()](HRESULT hr, wv2::Environment* environment) {
            const auto run = weak.lock();
            return run ? environmentCreated(*run, hr, environment) : S_OK;
        });
    // The switches go in the options too: the variable reaches the runtime
    // only by inference, and the runtime appends the variable's value (and
    // one the user set) to these.
    const auto options = makeEnvironmentOptions(widen(std::string(kMinimumRuntimeVersion)), browserArgumentsValue);
    const wchar_t* folder = run.userDataFolder.c_str();
    const HRESULT hr = run.createWithRuntime
                           ? run.createWithRuntime(true, run.runtimeKind, folder, options.get(), handler.get())
                           : run.createWithLoader(nullptr, folder, options.get(), handler.get());
    if (FAILED(hr)) return "cannot start the WebView2 runtime: " + hresultText(hr);
    return std::nullopt;
}

}  // namespace

// The runtime reads its switches from the environment when the view's
// environment is made. The relaunch puts them there for the child; a process
// that carries on without the relaunch (it failed, or the marker was already
// set) gets them here. A value the user set is left as it is.
void applyBrowserArguments() {
    wchar_t probe[2];
    const DWORD length = GetEnvironmentVariableW(browserArgumentsName, probe, 2);
    if (length == 0) SetEnvironmentVariableW(browserArgumentsName, browserArgumentsValue);
}

std::optional<std::string> createWebView(Win32RunState& run) {
    applyBrowserArguments();
    auto error = startEnvironment(run);
    return error ? startOnceMore(run, *error) : std::nullopt;
}

void fitWebView(Win32RunState& run) {
    if (!run.controller || run.window == nullptr) return;
    RECT client;
    GetClientRect(run.window, &client);
    run.controller->lpVtbl->put_Bounds(run.controller.get(), client);
}

void closeWebView(Win32RunState& run) {
    if (run.controller) run.controller->lpVtbl->Close(run.controller.get());
    run.view.reset();
    run.controller.reset();
    run.environment.reset();
}

}  // namespace shell::win32
