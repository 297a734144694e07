// The options object the web view's environment is made with. The runtime's
// own library refuses to start without one, and the loader passes it on, so
// both roads get the same object: it asks for the runtime version the shell
// is built against, carries the browser switches, and leaves everything
// else at the runtime's defaults. A text never set reads as null, as in
// Microsoft's own options class: an empty language would be a language.
#include <mutex>
#include <optional>

#include "shell/win32/win32_run_state.h"

namespace shell::win32 {
namespace {

struct Options {
    const wv2::EnvironmentOptionsVtbl* lpVtbl = nullptr;
    std::atomic<ULONG> refs{1};
    std::mutex mu;  // the runtime may read these from a thread of its own
    std::optional<std::wstring> additionalBrowserArguments;
    std::optional<std::wstring> language;
    std::optional<std::wstring> targetVersion;
    BOOL singleSignOn = FALSE;

    static Options* of(wv2::EnvironmentOptions* p) { return reinterpret_cast<Options*>(p); }

    static HRESULT STDMETHODCALLTYPE queryInterface(wv2::EnvironmentOptions* self, REFIID riid, void** out) {
        if (out == nullptr) return E_POINTER;
        if (IsEqualGUID(riid, wv2::kIidUnknown) || IsEqualGUID(riid, wv2::kIidEnvironmentOptions)) {
            of(self)->refs.fetch_add(1);
            *out = self;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    static ULONG STDMETHODCALLTYPE addRef(wv2::EnvironmentOptions* self) { return ++of(self)->refs; }
    static ULONG STDMETHODCALLTYPE release(wv2::EnvironmentOptions* self) {
        const ULONG left = --of(self)->refs;
        if (left == 0) delete of(self);
        return left;
    }

    // A copy for the caller, freed with CoTaskMemFree; null when unset.
    static HRESULT get(wv2::EnvironmentOptions* self, std::optional<std::wstring> Options::*field, LPWSTR* out) {
        if (out == nullptr) return E_POINTER;
        Options* options = of(self);
        std::lock_guard lock(options->mu);
        *out = nullptr;
        const std::optional<std::wstring>& value = options->*field;
        if (!value) return S_OK;
        *out = static_cast<LPWSTR>(CoTaskMemAlloc((value->size() + 1) * sizeof(wchar_t)));
        if (*out == nullptr) return E_OUTOFMEMORY;
        value->copy(*out, value->size());
        (*out)[value->size()] = L'\0';
        return S_OK;
    }
    static HRESULT put(wv2::EnvironmentOptions* self, std::optional<std::wstring> Options::*field, LPCWSTR value) {
        Options* options = of(self);
        std::lock_guard lock(options->mu);
        options->*field = value != nullptr ? std::optional<std::wstring>(value) : std::nullopt;
        return S_OK;
    }

    static HRESULT STDMETHODCALLTYPE getArguments(wv2::EnvironmentOptions* self, LPWSTR* out) {
        return get(self, &Options::additionalBrowserArguments, out);
    }
    static HRESULT STDMETHODCALLTYPE putArguments(wv2::EnvironmentOptions* self, LPCWSTR value) {
        return put(self, &Options::additionalBrowserArguments, value);
    }
    static HRESULT STDMETHODCALLTYPE getLanguage(wv2::EnvironmentOptions* self, LPWSTR* out) {
        return get(self, &Options::language, out);
    }
    static HRESULT STDMETHODCALLTYPE putLanguage(wv2::EnvironmentOptions* self, LPCWSTR value) {
        return put(self, &Options::language, value);
    }
    static HRESULT STDMETHODCALLTYPE getTarget(wv2::EnvironmentOptions* self, LPWSTR* out) {
        return get(self, &Options::targetVersion, out);
    }
    static HRESULT STDMETHODCALLTYPE putTarget(wv2::EnvironmentOptions* self, LPCWSTR value) {
        return put(self, &Options::targetVersion, value);
    }
    static HRESULT STDMETHODCALLTYPE getSingleSignOn(wv2::EnvironmentOptions* self, BOOL* out) {
        if (out == nullptr) return E_POINTER;
        std::lock_guard lock(of(self)->mu);
        *out = of(self)->singleSignOn;
        return S_OK;
    }
    static HRESULT STDMETHODCALLTYPE putSingleSignOn(wv2::EnvironmentOptions* self, BOOL value) {
        std::lock_guard lock(of(self)->mu);
        of(self)->singleSignOn = value;
        return S_OK;
    }
};

constexpr wv2::EnvironmentOptionsVtbl kOptionsVtbl{
    &Options::queryInterface, &Options::addRef,          &Options::release,         &Options::getArguments,
    &Options::putArguments,   &Options::getLanguage,     &Options::putLanguage,     &Options::getTarget,
    &Options::putTarget,      &Options::getSingleSignOn, &Options::putSingleSignOn,
};

}  // namespace

ComPtr<wv2::EnvironmentOptions> makeEnvironmentOptions(std::wstring_view targetVersion,
                                                       std::wstring_view browserArguments) {
    auto* options = new Options;
    options->lpVtbl = &kOptionsVtbl;
    options->targetVersion = std::wstring(targetVersion);
    if (!browserArguments.empty()) options->additionalBrowserArguments = std::wstring(browserArguments);
    return ComPtr<wv2::EnvironmentOptions>(reinterpret_cast<wv2::EnvironmentOptions*>(options));
}

}  // namespace shell::win32
