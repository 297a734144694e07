#pragma once
// Small COM helpers for the web view's interfaces: an owning pointer, a
// handler object built from a function, and the runtime's returned texts.
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <utility>

#include "shell/win32/webview2.h"

namespace shell::win32 {

// Every COM table starts with IUnknown's three methods.
struct UnknownVtbl {
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(void*, REFIID, void**);
    ULONG(STDMETHODCALLTYPE* AddRef)(void*);
    ULONG(STDMETHODCALLTYPE* Release)(void*);
};

template <class T>
const UnknownVtbl* unknownOf(T* object) {
    return *reinterpret_cast<const UnknownVtbl* const*>(object);
}

// Owns one reference to a COM object.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    explicit ComPtr(T* owned) : p_(owned) {}
    ComPtr(const ComPtr& other) : p_(other.p_) {
        if (p_) unknownOf(p_)->AddRef(p_);
    }
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }
    ~ComPtr() { reset(); }

    // Takes a new reference to a borrowed pointer.
    static ComPtr borrow(T* p) {
        if (p) unknownOf(p)->AddRef(p);
        return ComPtr(p);
    }
    void reset() {
        if (T* p = std::exchange(p_, nullptr)) unknownOf(p)->Release(p);
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For out-parameters; drops what was held.
    T** put() {
        reset();
        return &p_;
    }

private:
    T* p_ = nullptr;
};

// A completion or event handler whose Invoke calls fn. The caller holds the
// one reference it is made with; whatever it is handed to takes its own.
template <class Iface>
ComPtr<Iface> makeHandler(const GUID& iid,
                          std::function<HRESULT(typename Iface::First_t, typename Iface::Second_t)> fn) {
    using First = typename Iface::First_t;
    using Second = typename Iface::Second_t;
    struct Object {
        const wv2::HandlerVtbl<First, Second>* lpVtbl;
        std::atomic<ULONG> refs;
        GUID iid;
        std::function<HRESULT(First, Second)> fn;

        static HRESULT STDMETHODCALLTYPE queryInterface(void* self, REFIID riid, void** out) {
            auto* object = static_cast<Object*>(self);
            if (out == nullptr) return E_POINTER;
            if (IsEqualGUID(riid, wv2::kIidUnknown) || IsEqualGUID(riid, object->iid)) {
                object->refs.fetch_add(1);
                *out = self;
                return S_OK;
            }
            *out = nullptr;
            return E_NOINTERFACE;
        }
        static ULONG STDMETHODCALLTYPE addRef(void* self) { return ++static_cast<Object*>(self)->refs; }
        static ULONG STDMETHODCALLTYPE release(void* self) {
            auto* object = static_cast<Object*>(self);
            const ULONG left = --object->refs;
            if (left == 0) delete object;
            return left;
        }
        static HRESULT STDMETHODCALLTYPE invoke(void* self, First a, Second b) {
            auto* object = static_cast<Object*>(self);
            return object->fn ? object->fn(a, b) : S_OK;
        }
    };
    static constexpr wv2::HandlerVtbl<First, Second> vtbl{&Object::queryInterface, &Object::addRef, &Object::release,
                                                          &Object::invoke};
    auto* object = new Object{&vtbl, {1}, iid, std::move(fn)};
    return ComPtr<Iface>(reinterpret_cast<Iface*>(object));
}

// A text the runtime allocated for the caller, freed with CoTaskMemFree.
class CoTaskText {
public:
    CoTaskText() = default;
    CoTaskText(const CoTaskText&) = delete;
    CoTaskText& operator=(const CoTaskText&) = delete;
    ~CoTaskText() { CoTaskMemFree(text_); }
    LPWSTR* put() { return &text_; }
    std::wstring_view view() const { return text_ ? std::wstring_view(text_) : std::wstring_view(); }

private:
    LPWSTR text_ = nullptr;
};

}  // namespace shell::win32
