#pragma once
// The test's side of the fake web-view runtime (fake_webview2.cpp): what the
// shell did to it, and the page's half of the traffic, driven by hand.
// Every function may be called from any thread but the window's; each is
// carried out on the window thread, as the real runtime calls back there,
// and gives up after a few seconds when that thread no longer answers.
// Texts are UTF-8; results are JSON written to out (at most size bytes, NUL
// included); each gives the length written, or -1 when it could not run.
#include <windows.h>

extern "C" {

// What the shell set up: {"navigated": [...], "filters": [...],
// "settings": {...}, "scripts": [...], "bounds": [l,t,r,b], "visible": b,
// "background": [a,r,g,b], "parent": hwnd, "closed": b, "userDataFolder":
// ..., "browserArguments": ... (the variable as the environment was made)}.
typedef int(WINAPI* FakeWebView2DescribeFn)(char* out, int size);

// A request of the page for uri: {"status", "reason", "headers", "body"}, or
// {"status": 0} when no handler answered.
typedef int(WINAPI* FakeWebView2RequestFn)(const char* method, const char* uri, char* out, int size);

// A message the page posts from a document at source.
typedef int(WINAPI* FakeWebView2PostFromPageFn)(const char* source, const char* json);

// The messages the shell posted to the page since the last call, oldest
// first, as a JSON array.
typedef int(WINAPI* FakeWebView2TakeMessagesFn)(char* out, int size);

// The page navigating its top-level document (frame false) or a frame to
// uri: 1 when the shell cancelled it, 0 when it let it go.
typedef int(WINAPI* FakeWebView2NavigateFn)(const char* uri, int frame);

// A process of the view failing (the runtime's kinds: 0 the browser, 1 the
// page's renderer exited, 2 the page's renderer unresponsive); gives how
// many handlers heard of it.
typedef int(WINAPI* FakeWebView2FailProcessFn)(int kind);

// With FAKE_WEBVIEW2_HOLD set to "environment" or "controller" in the
// environment, that completion is kept back until this call, which must
// come from the thread that made the environment; gives how many it let go.
// They arrive when that thread next turns its messages. A controller whose
// parent window is destroyed first is answered E_ABORT during
// DestroyWindow, as the runtime does.
typedef int(WINAPI* FakeWebView2ReleaseFn)();
}
