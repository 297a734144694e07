// The page's half of the shell reaches the host here: the page bridge
// injected before the page's own scripts, the web view's message channel,
// the page's calls routed to the binding table, and host events on their
// way back.
#include <objbase.h>
#include <shellapi.h>

#include <nlohmann/json.hpp>

#include <string>

#include "shell/page_source.h"
#include "shell/page_bridge.h"
#include "shell/win32/shell_state.h"
#include "text/wide_text.h"

namespace shell::win32 {
namespace {

using nlohmann::json;

std::string toText(const json& value) {
    // Host texts are not always valid UTF-8; a bad byte must not lose the answer.
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void postToPage(Shell& shell, const json& message) {
    if (!shell.view) return;
    const std::wstring text = widen(toText(message));
    shell.view->lpVtbl->PostWebMessageAsJson(shell.view.get(), text.c_str());
}

void reply(Shell& shell, const json& id, const CallResult& result) {
    json message = {{"kind", "reply"}, {"id", id}, {"ok", result.ok}};
    if (result.ok) {
        message["value"] = result.value;
    } else {
        message["error"] = result.error;
    }
    postToPage(shell, message);
}

// Calls are answered by a message naming the call's id; nothing else is
// answered, refusals included.
class IdChannel final : public MessageChannel {
public:
    explicit IdChannel(Shell& shell) : shell_(shell) {}

    void refuse(const std::string&) override {}

    Answer answerFor(const PageMessage& message) override {
        if (message.kind != "call" || !message.id) return {};
        Shell* self = &shell_;
        return [self, id = json(*message.id)](const CallResult& result) { reply(*self, id, result); };
    }

private:
    Shell& shell_;
};

HRESULT onMessage(Shell& shell, wv2::WebMessageReceivedEventArgs* args) {
    CoTaskText source;
    CoTaskText text;
    args->lpVtbl->get_Source(args, source.put());
    args->lpVtbl->get_WebMessageAsJson(args, text.put());
    IdChannel channel(shell);
    shell.receivePageMessage(narrow(text.view()), narrow(source.view()), channel);
    return S_OK;
}

}  // namespace

void installBridge(Shell& shell) {
    wv2::WebView* view = shell.view.get();
    Shell* self = &shell;
    wv2::EventToken token{};
    view->lpVtbl->add_WebMessageReceived(
        view,
        makeHandler<wv2::WebMessageReceivedEventHandler>(
            wv2::kIidWebMessageReceivedEventHandler,
            [self](wv2::WebView*, wv2::WebMessageReceivedEventArgs* args) { return onMessage(*self, args); }).get(),
        &token);

    const std::wstring script = widen(pageBridgeScript(shell.token, kHttpsPageOrigin));
    const auto added = makeHandler<wv2::AddScriptCompletedHandler>(wv2::kIidAddScriptCompletedHandler,
                                                              [](HRESULT, LPCWSTR) { return S_OK; });
    view->lpVtbl->AddScriptToExecuteOnDocumentCreated(view, script.c_str(), added.get());
}

void deliverEvent(Shell& shell, const std::string& name) {
    if (!shell.view || !shell.events.offer(name)) return;
    postToPage(shell, {{"kind", "event"}, {"name", name}});
}

void Shell::deliverToPage(const std::string& name) { deliverEvent(*this, name); }

void Shell::openInBrowser(const std::string& url) {
    // The desktop's handler may take its time; it runs on a task so the
    // window never waits for it.
    tasks.spawn([wide = widen(url)] {
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        if (SUCCEEDED(com)) CoUninitialize();
    });
}

}  // namespace shell::win32
