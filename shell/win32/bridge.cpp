// The page's half of the shell reaches the host here: the page bridge
// injected before the page's own scripts, the web view's message channel,
// the page's calls routed to the binding table, and host events on their
// way back.
#include <objbase.h>
#include <shellapi.h>

#include <nlohmann/json.hpp>

#include <string>

#include "shell/page_bridge.h"
#include "shell/page_source.h"
#include "shell/win32/win32_run_state.h"
#include "text/wide_text.h"

namespace shell::win32 {
namespace {

using nlohmann::json;

std::string toText(const json& value) {
    // Host texts are not always valid UTF-8; a bad byte must not lose the answer.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void postToPage(Win32RunState& run, const json& message) {
    if (!run.view) return;
    const std::wstring text = widen(toText(message));
    run.view->lpVtbl->PostWebMessageAsJson(run.view.get(), text.c_str());
}

void reply(Win32RunState& run, const json& id, const CallResult& result) {
    json message = {{"kind", "reply"}, {"id", id}, {"ok", result.ok}};
    if (result.ok) {
        message["value"] = result.value;
    } else {
        message["error"] = result.error;
    }
    postToPage(run, message);
}

// Calls are answered by a message naming the call's id; nothing else is
// answered, refusals included.
class IdChannel final : public MessageChannel {
public:
    explicit IdChannel(Win32RunState& run) : run_(run) {}

    void refuse(const std::string&) override {}

    Answer answerFor(const PageMessage& message) override {
        if (message.kind != "call" || !message.id) return {};
        Win32RunState* self = &run_;
        return [self, id = json(*message.id)](const CallResult& result) { reply(*self, id, result); };
    }

private:
    Win32RunState& run_;
};

HRESULT onMessage(Win32RunState& run, wv2::WebMessageReceivedEventArgs* args) {
    CoTaskText source;
    CoTaskText text;
    args->lpVtbl->get_Source(args, source.put());
    args->lpVtbl->get_WebMessageAsJson(args, text.put());
    IdChannel channel(run);
    run.receivePageMessage(narrow(text.view()), narrow(source.view()), channel);
    return S_OK;
}

}  // namespace

void installBridge(Win32RunState& run) {
    wv2::WebView* view = run.view.get();
    Win32RunState* self = &run;
    wv2::EventToken token{};
    view->lpVtbl->add_WebMessageReceived(
        view,
        makeHandler<wv2::WebMessageReceivedEventHandler>(
            wv2::kIidWebMessageReceivedEventHandler,
            [self](wv2::WebView*, wv2::WebMessageReceivedEventArgs* args) { return onMessage(*self, args); })
            .get(),
        &token);

    const std::wstring script = widen(pageBridgeScript(run.token, kHttpsPageOrigin));
    const auto added = makeHandler<wv2::AddScriptCompletedHandler>(wv2::kIidAddScriptCompletedHandler,
                                                                   [](HRESULT, LPCWSTR) { return S_OK; });
    view->lpVtbl->AddScriptToExecuteOnDocumentCreated(view, script.c_str(), added.get());
}

void deliverEvent(Win32RunState& run, const std::string& name) {
    if (!run.view || !run.events.offer(name)) return;
    postToPage(run, {{"kind", "event"}, {"name", name}});
}

void Win32RunState::deliverToPage(const std::string& name) { deliverEvent(*this, name); }

void Win32RunState::openInBrowser(const std::string& url) {
    // The desktop's handler may take its time; it runs on a task so the
    // window never waits for it.
    tasks.spawn([wide = widen(url)] {
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        if (SUCCEEDED(com)) CoUninitialize();
    });
}

}  // namespace shell::win32
