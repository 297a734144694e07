/*
 * Lets C++ code drive WebView2 and be called back by it through plain structs of function pointers
 * laid out as COM objects. Control starts at an entry point found by name, which takes an
 * EnvironmentOptions object and a completion handler. The Environment delivered to that handler
 * makes a Controller, again through a handler, and the Controller hands out the WebView. Settings
 * and event subscriptions hang off the WebView, and each event's handler gets the sender and an
 * argument object to read or answer. Calls go through lpVtbl with the object itself as first
 * argument, and references follow the usual COM AddRef and Release rules.
 */
#pragma once
// The part of the WebView2 runtime's COM interface that the shell uses,
// declared here from the published interface reference: each interface is a
// pointer to a table of functions in the published order, IUnknown's three
// first. Methods the shell never calls keep their slot with a loose
// signature. The slot table at the end checks the order and the size of
// every table at compile time, so a slip here fails the build instead of
// calling the wrong method at run time. Only the interfaces' first versions
// are used (Controller2 for the background colour), all present in every
// runtime the shell accepts.
// <windows.h> first, in a block of its own: the headers after it need it.
#include <windows.h>

#include <objidl.h>

#include <cstddef>
#include <cstdint>

namespace shell::win32::wv2 {

// Names one subscription: an add_ method writes it and the matching remove_ method takes it back
// by value. Whoever wants to unsubscribe has to keep it, because the handler pointer is not
// accepted for removal.
struct EventToken {
    int64_t value;
};

// Member order as published: alpha first.
struct Color {
    // Alpha first matters when a colour is written as a plain list: {255, 0, 0, 255} is opaque
    // blue here, although in red-green-blue-alpha order it would read as opaque red. Both compile.
    BYTE A;
    BYTE R;
    BYTE G;
    BYTE B;
};

// Matches requests of any resource kind when passed as the resourceContext of
// AddWebResourceRequestedFilter. The runtime's enumerations are passed as int in these tables,
// which has the same size.
inline constexpr int kWebResourceContextAll = 0;

// The tables refer to one another, for example Controller's to WebView, which is defined after it.
// Pointers to incomplete types are enough for the signatures, so these declarations free the
// definitions from any particular order.
struct Environment;
struct Controller;
struct Controller2;
struct WebView;
struct Settings;
struct WebResourceRequestedEventArgs;
struct WebResourceRequest;
struct WebResourceResponse;
struct WebMessageReceivedEventArgs;
struct NavigationStartingEventArgs;
struct NewWindowRequestedEventArgs;
struct ProcessFailedEventArgs;
struct EnvironmentOptions;

// Fills slots 0 to 2 and therefore has to be the first entry of a table. The last declaration has
// no semicolon because the place of use supplies it. STDMETHODCALLTYPE is part of the binary
// contract: on 32-bit x86 a different calling convention would unbalance the stack.
#define VANTREL_WV2_UNKNOWN(Self)                                      \
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(Self*, REFIID, void**); \
    ULONG(STDMETHODCALLTYPE* AddRef)(Self*);                           \
    ULONG(STDMETHODCALLTYPE* Release)(Self*)

// Takes two slots, add_ before remove_, so one use moves all later methods by two. The handler is
// an untyped pointer, so the compiler accepts a handler of the wrong kind; the caller must pass
// the Handler type whose Invoke arguments belong to that event.
#define VANTREL_WV2_EVENT(Self, Name)                                          \
    HRESULT(STDMETHODCALLTYPE* add_##Name)(Self*, void* handler, EventToken*); \
    HRESULT(STDMETHODCALLTYPE* remove_##Name)(Self*, EventToken)

// Completion and event handlers: IUnknown and one Invoke.
template <class First, class Second>
struct HandlerVtbl {
    // Here the object is void* rather than a typed pointer, so an implementation has to cast it
    // back to its own type before touching its state.
    HRESULT(STDMETHODCALLTYPE* QueryInterface)(void*, REFIID, void**);
    ULONG(STDMETHODCALLTYPE* AddRef)(void*);
    ULONG(STDMETHODCALLTYPE* Release)(void*);
    // Slot 3. For a completion handler First is the HRESULT of the operation, to be checked before
    // Second is used; for an event handler First is the sending WebView and Second the event's
    // arguments. A pointer received here is borrowed for the call, so keeping it longer needs an
    // AddRef.
    HRESULT(STDMETHODCALLTYPE* Invoke)(void*, First, Second);
};

// First and Second change only the parameter types of Invoke, not the layout, so all
// instantiations have the same four-slot shape. The two member aliases let generic code recover
// the argument types from a handler type.
template <class First, class Second>
struct Handler {
    using First_t = First;
    using Second_t = Second;
    // The caller finds the table by reading a pointer at the object's own address. An
    // implementation with state of its own must therefore keep this member at offset zero and put
    // its data after it.
    const HandlerVtbl<First, Second>* lpVtbl;
};

using EnvironmentCompletedHandler = Handler<HRESULT, Environment*>;
using ControllerCompletedHandler = Handler<HRESULT, Controller*>;
using AddScriptCompletedHandler = Handler<HRESULT, LPCWSTR>;
using WebResourceRequestedEventHandler = Handler<WebView*, WebResourceRequestedEventArgs*>;
using WebMessageReceivedEventHandler = Handler<WebView*, WebMessageReceivedEventArgs*>;
using NavigationStartingEventHandler = Handler<WebView*, NavigationStartingEventArgs*>;
using NewWindowRequestedEventHandler = Handler<WebView*, NewWindowRequestedEventArgs*>;
using ProcessFailedEventHandler = Handler<WebView*, ProcessFailedEventArgs*>;

struct EnvironmentVtbl {
    VANTREL_WV2_UNKNOWN(Environment);
    // Asynchronous: the HRESULT returned says only whether the request was started. The
    // Controller, or the failure, arrives later in the handler's Invoke.
    HRESULT(STDMETHODCALLTYPE* CreateCoreWebView2Controller)(Environment*, HWND, ControllerCompletedHandler*);
    // Builds the object that put_Response of WebResourceRequestedEventArgs accepts, so code
    // answering requests needs the Environment at hand. The caller owns the reference written to
    // response and releases it after handing it over.
    HRESULT(STDMETHODCALLTYPE* CreateWebResourceResponse)
    (Environment*, IStream* content, int statusCode, LPCWSTR reasonPhrase, LPCWSTR headers,
     WebResourceResponse** response);
    // As with the other LPWSTR* results the runtime returns, the caller owns the string and frees
    // it with CoTaskMemFree.
    HRESULT(STDMETHODCALLTYPE* get_BrowserVersionString)(Environment*, LPWSTR*);
    VANTREL_WV2_EVENT(Environment, NewBrowserVersionAvailable);
};
struct Environment {
    const EnvironmentVtbl* lpVtbl;
};

// The Controller ties the web content to a window: visibility, bounds, zoom, focus and lifetime
// are handled here, while page content is reached through the WebView from the last slot.
struct ControllerVtbl {
    VANTREL_WV2_UNKNOWN(Controller);
    HRESULT(STDMETHODCALLTYPE* get_IsVisible)(Controller*, BOOL*);
    HRESULT(STDMETHODCALLTYPE* put_IsVisible)(Controller*, BOOL);
    HRESULT(STDMETHODCALLTYPE* get_Bounds)(Controller*, RECT*);
    // The rectangle is passed by value, not by pointer, and is relative to the parent window's
    // client area. The content does not follow the parent's size by itself, so a resize of the
    // parent needs a new call.
    HRESULT(STDMETHODCALLTYPE* put_Bounds)(Controller*, RECT);
    HRESULT(STDMETHODCALLTYPE* get_ZoomFactor)(Controller*, double*);
    HRESULT(STDMETHODCALLTYPE* put_ZoomFactor)(Controller*, double);
    VANTREL_WV2_EVENT(Controller, ZoomFactorChanged);
    HRESULT(STDMETHODCALLTYPE* SetBoundsAndZoomFactor)(Controller*, RECT, double);
    HRESULT(STDMETHODCALLTYPE* MoveFocus)(Controller*, int reason);
    VANTREL_WV2_EVENT(Controller, MoveFocusRequested);
    VANTREL_WV2_EVENT(Controller, GotFocus);
    VANTREL_WV2_EVENT(Controller, LostFocus);
    VANTREL_WV2_EVENT(Controller, AcceleratorKeyPressed);
    HRESULT(STDMETHODCALLTYPE* get_ParentWindow)(Controller*, HWND*);
    HRESULT(STDMETHODCALLTYPE* put_ParentWindow)(Controller*, HWND);
    HRESULT(STDMETHODCALLTYPE* NotifyParentWindowPositionChanged)(Controller*);
    // Shuts the web content down, which is a separate act from Release: dropping a reference only
    // gives up one pointer. Calls that need a live WebView belong before it.
    HRESULT(STDMETHODCALLTYPE* Close)(Controller*);
    // Gives the caller a reference of its own to the WebView, to be released independently of the
    // Controller.
    HRESULT(STDMETHODCALLTYPE* get_CoreWebView2)(Controller*, WebView**);
};
struct Controller {
    const ControllerVtbl* lpVtbl;
};

// Controller2 extends Controller's table; a pointer to it is also a
// Controller.
struct Controller2Vtbl {
    // Holding the first table as a member, not as a base class, keeps this a standard-layout type,
    // on which offsetof is well defined. Being first, it leaves slots 0 to 25 where a Controller
    // caller expects them, so the new methods begin at 26.
    ControllerVtbl base;
    HRESULT(STDMETHODCALLTYPE* get_DefaultBackgroundColor)(Controller2*, Color*);
    HRESULT(STDMETHODCALLTYPE* put_DefaultBackgroundColor)(Controller2*, Color);
};
// Obtained by asking a Controller's QueryInterface for kIidController2. Inherited methods are
// reached through lpVtbl->base and take the pointer cast to Controller*.
struct Controller2 {
    const Controller2Vtbl* lpVtbl;
};

// The largest table, with 61 slots. Fifteen event pairs are interleaved with plain methods in the
// published order, so grouping related entries for readability would shift the slots and break the
// calls.
struct WebViewVtbl {
    VANTREL_WV2_UNKNOWN(WebView);
    HRESULT(STDMETHODCALLTYPE* get_Settings)(WebView*, Settings**);
    HRESULT(STDMETHODCALLTYPE* get_Source)(WebView*, LPWSTR*);
    HRESULT(STDMETHODCALLTYPE* Navigate)(WebView*, LPCWSTR);
    HRESULT(STDMETHODCALLTYPE* NavigateToString)(WebView*, LPCWSTR);
    VANTREL_WV2_EVENT(WebView, NavigationStarting);
    VANTREL_WV2_EVENT(WebView, ContentLoading);
    VANTREL_WV2_EVENT(WebView, SourceChanged);
    VANTREL_WV2_EVENT(WebView, HistoryChanged);
    VANTREL_WV2_EVENT(WebView, NavigationCompleted);
    VANTREL_WV2_EVENT(WebView, FrameNavigationStarting);
    VANTREL_WV2_EVENT(WebView, FrameNavigationCompleted);
    VANTREL_WV2_EVENT(WebView, ScriptDialogOpening);
    VANTREL_WV2_EVENT(WebView, PermissionRequested);
    VANTREL_WV2_EVENT(WebView, ProcessFailed);
    // The script runs in documents created after it is registered, ahead of the page's own
    // scripts, so registration has to finish before the navigation that relies on it. The handler
    // receives the string id that RemoveScriptToExecuteOnDocumentCreated takes.
    HRESULT(STDMETHODCALLTYPE* AddScriptToExecuteOnDocumentCreated)(WebView*, LPCWSTR, AddScriptCompletedHandler*);
    HRESULT(STDMETHODCALLTYPE* RemoveScriptToExecuteOnDocumentCreated)(WebView*, LPCWSTR);
    HRESULT(STDMETHODCALLTYPE* ExecuteScript)(WebView*, LPCWSTR, void* handler);
    HRESULT(STDMETHODCALLTYPE* CapturePreview)(WebView*, int, IStream*, void* handler);
    HRESULT(STDMETHODCALLTYPE* Reload)(WebView*);
    // Expects text that is already valid JSON, whereas PostWebMessageAsString takes any text and
    // delivers it as a string. The two have identical signatures, so mixing them up compiles.
    HRESULT(STDMETHODCALLTYPE* PostWebMessageAsJson)(WebView*, LPCWSTR);
    HRESULT(STDMETHODCALLTYPE* PostWebMessageAsString)(WebView*, LPCWSTR);
    VANTREL_WV2_EVENT(WebView, WebMessageReceived);
    HRESULT(STDMETHODCALLTYPE* CallDevToolsProtocolMethod)(WebView*, LPCWSTR, LPCWSTR, void* handler);
    HRESULT(STDMETHODCALLTYPE* get_BrowserProcessId)(WebView*, UINT32*);
    HRESULT(STDMETHODCALLTYPE* get_CanGoBack)(WebView*, BOOL*);
    HRESULT(STDMETHODCALLTYPE* get_CanGoForward)(WebView*, BOOL*);
    HRESULT(STDMETHODCALLTYPE* GoBack)(WebView*);
    HRESULT(STDMETHODCALLTYPE* GoForward)(WebView*);
    HRESULT(STDMETHODCALLTYPE* GetDevToolsProtocolEventReceiver)(WebView*, LPCWSTR, void**);
    HRESULT(STDMETHODCALLTYPE* Stop)(WebView*);
    VANTREL_WV2_EVENT(WebView, NewWindowRequested);
    VANTREL_WV2_EVENT(WebView, DocumentTitleChanged);
    HRESULT(STDMETHODCALLTYPE* get_DocumentTitle)(WebView*, LPWSTR*);
    HRESULT(STDMETHODCALLTYPE* AddHostObjectToScript)(WebView*, LPCWSTR, VARIANT*);
    HRESULT(STDMETHODCALLTYPE* RemoveHostObjectFromScript)(WebView*, LPCWSTR);
    HRESULT(STDMETHODCALLTYPE* OpenDevToolsWindow)(WebView*);
    VANTREL_WV2_EVENT(WebView, ContainsFullScreenElementChanged);
    HRESULT(STDMETHODCALLTYPE* get_ContainsFullScreenElement)(WebView*, BOOL*);
    VANTREL_WV2_EVENT(WebView, WebResourceRequested);
    // WebResourceRequested is raised only for requests matching a filter, so adding the handler
    // alone delivers nothing. Removing a filter takes the same uri and resourceContext pair it was
    // added with.
    HRESULT(STDMETHODCALLTYPE* AddWebResourceRequestedFilter)(WebView*, LPCWSTR uri, int resourceContext);
    HRESULT(STDMETHODCALLTYPE* RemoveWebResourceRequestedFilter)(WebView*, LPCWSTR uri, int resourceContext);
    VANTREL_WV2_EVENT(WebView, WindowCloseRequested);
};
struct WebView {
    const WebViewVtbl* lpVtbl;
};

// One boolean setting takes two slots, getter before setter. As with the other macros, the
// semicolon comes from the place of use.
#define VANTREL_WV2_FLAG(Self, Name)                      \
    HRESULT(STDMETHODCALLTYPE* get_##Name)(Self*, BOOL*); \
    HRESULT(STDMETHODCALLTYPE* put_##Name)(Self*, BOOL)

// With a setting's position n counted from 0, its getter is in slot 3 + 2n and its setter in slot
// 4 + 2n. IsStatusBarEnabled has n = 3, which gives 9 and 10. Changes take effect at the next
// navigation, so they are made before the first one.
struct SettingsVtbl {
    VANTREL_WV2_UNKNOWN(Settings);
    VANTREL_WV2_FLAG(Settings, IsScriptEnabled);
    VANTREL_WV2_FLAG(Settings, IsWebMessageEnabled);
    VANTREL_WV2_FLAG(Settings, AreDefaultScriptDialogsEnabled);
    VANTREL_WV2_FLAG(Settings, IsStatusBarEnabled);
    VANTREL_WV2_FLAG(Settings, AreDevToolsEnabled);
    VANTREL_WV2_FLAG(Settings, AreDefaultContextMenusEnabled);
    VANTREL_WV2_FLAG(Settings, AreHostObjectsAllowed);
    VANTREL_WV2_FLAG(Settings, IsZoomControlEnabled);
    VANTREL_WV2_FLAG(Settings, IsBuiltInErrorPageEnabled);
};
struct Settings {
    const SettingsVtbl* lpVtbl;
};

struct WebResourceRequestedEventArgsVtbl {
    VANTREL_WV2_UNKNOWN(WebResourceRequestedEventArgs);
    HRESULT(STDMETHODCALLTYPE* get_Request)(WebResourceRequestedEventArgs*, WebResourceRequest**);
    HRESULT(STDMETHODCALLTYPE* get_Response)(WebResourceRequestedEventArgs*, WebResourceResponse**);
    // Answers the request with the given response; if nothing is set, the request continues as
    // normal. An answer that is not ready when the handler returns needs a deferral from
    // GetDeferral first.
    HRESULT(STDMETHODCALLTYPE* put_Response)(WebResourceRequestedEventArgs*, WebResourceResponse*);
    HRESULT(STDMETHODCALLTYPE* GetDeferral)(WebResourceRequestedEventArgs*, void**);
    HRESULT(STDMETHODCALLTYPE* get_ResourceContext)(WebResourceRequestedEventArgs*, int*);
};
struct WebResourceRequestedEventArgs {
    const WebResourceRequestedEventArgsVtbl* lpVtbl;
};

// Getter and setter alternate from slot 3, except that the headers have only a getter. That makes
// get_Method slot 5, after the two for the uri.
struct WebResourceRequestVtbl {
    VANTREL_WV2_UNKNOWN(WebResourceRequest);
    HRESULT(STDMETHODCALLTYPE* get_Uri)(WebResourceRequest*, LPWSTR*);
    HRESULT(STDMETHODCALLTYPE* put_Uri)(WebResourceRequest*, LPCWSTR);
    HRESULT(STDMETHODCALLTYPE* get_Method)(WebResourceRequest*, LPWSTR*);
    HRESULT(STDMETHODCALLTYPE* put_Method)(WebResourceRequest*, LPCWSTR);
    // The stream is the request's body and may be null when there is none, as with an ordinary
    // GET.
    HRESULT(STDMETHODCALLTYPE* get_Content)(WebResourceRequest*, IStream**);
    HRESULT(STDMETHODCALLTYPE* put_Content)(WebResourceRequest*, IStream*);
    HRESULT(STDMETHODCALLTYPE* get_Headers)(WebResourceRequest*, void**);
};
struct WebResourceRequest {
    const WebResourceRequestVtbl* lpVtbl;
};

// The content pair comes first, then a lone getter for the headers in slot 5, which pushes the
// status code to slots 6 and 7 and the reason phrase to 8 and 9.
struct WebResourceResponseVtbl {
    VANTREL_WV2_UNKNOWN(WebResourceResponse);
    HRESULT(STDMETHODCALLTYPE* get_Content)(WebResourceResponse*, IStream**);
    HRESULT(STDMETHODCALLTYPE* put_Content)(WebResourceResponse*, IStream*);
    HRESULT(STDMETHODCALLTYPE* get_Headers)(WebResourceResponse*, void**);
    HRESULT(STDMETHODCALLTYPE* get_StatusCode)(WebResourceResponse*, int*);
    HRESULT(STDMETHODCALLTYPE* put_StatusCode)(WebResourceResponse*, int);
    HRESULT(STDMETHODCALLTYPE* get_ReasonPhrase)(WebResourceResponse*, LPWSTR*);
    HRESULT(STDMETHODCALLTYPE* put_ReasonPhrase)(WebResourceResponse*, LPCWSTR);
};
struct WebResourceResponse {
    const WebResourceResponseVtbl* lpVtbl;
};

struct WebMessageReceivedEventArgsVtbl {
    VANTREL_WV2_UNKNOWN(WebMessageReceivedEventArgs);
    // The URI of the document that posted the message, which lets a handler decide by origin
    // before it acts on the content.
    HRESULT(STDMETHODCALLTYPE* get_Source)(WebMessageReceivedEventArgs*, LPWSTR*);
    HRESULT(STDMETHODCALLTYPE* get_WebMessageAsJson)(WebMessageReceivedEventArgs*, LPWSTR*);
    // Fails when the page posted something other than a string, while get_WebMessageAsJson also
    // covers objects and numbers. A posted string comes out of the JSON getter with its quotes and
    // escapes.
    HRESULT(STDMETHODCALLTYPE* TryGetWebMessageAsString)(WebMessageReceivedEventArgs*, LPWSTR*);
};
struct WebMessageReceivedEventArgs {
    const WebMessageReceivedEventArgsVtbl* lpVtbl;
};

struct NavigationStartingEventArgsVtbl {
    VANTREL_WV2_UNKNOWN(NavigationStartingEventArgs);
    HRESULT(STDMETHODCALLTYPE* get_Uri)(NavigationStartingEventArgs*, LPWSTR*);
    HRESULT(STDMETHODCALLTYPE* get_IsUserInitiated)(NavigationStartingEventArgs*, BOOL*);
    HRESULT(STDMETHODCALLTYPE* get_IsRedirected)(NavigationStartingEventArgs*, BOOL*);
    HRESULT(STDMETHODCALLTYPE* get_RequestHeaders)(NavigationStartingEventArgs*, void**);
    HRESULT(STDMETHODCALLTYPE* get_Cancel)(NavigationStartingEventArgs*, BOOL*);
    // Setting TRUE inside the handler stops the navigation before it goes ahead. A redirect raises
    // the event again with get_IsRedirected true, so a check made here also sees the redirect's
    // target.
    HRESULT(STDMETHODCALLTYPE* put_Cancel)(NavigationStartingEventArgs*, BOOL);
    HRESULT(STDMETHODCALLTYPE* get_NavigationId)(NavigationStartingEventArgs*, UINT64*);
};
struct NavigationStartingEventArgs {
    const NavigationStartingEventArgsVtbl* lpVtbl;
};

struct NewWindowRequestedEventArgsVtbl {
    VANTREL_WV2_UNKNOWN(NewWindowRequestedEventArgs);
    HRESULT(STDMETHODCALLTYPE* get_Uri)(NewWindowRequestedEventArgs*, LPWSTR*);
    // For NewWindow and Handled the setter comes before the getter, unlike in the other tables.
    // Putting them in the usual order would make a write call land on a read method.
    HRESULT(STDMETHODCALLTYPE* put_NewWindow)(NewWindowRequestedEventArgs*, WebView*);
    HRESULT(STDMETHODCALLTYPE* get_NewWindow)(NewWindowRequestedEventArgs*, WebView**);
    // TRUE tells the runtime that the host has dealt with the request. With no NewWindow set, no
    // popup opens.
    HRESULT(STDMETHODCALLTYPE* put_Handled)(NewWindowRequestedEventArgs*, BOOL);
    HRESULT(STDMETHODCALLTYPE* get_Handled)(NewWindowRequestedEventArgs*, BOOL*);
    HRESULT(STDMETHODCALLTYPE* get_IsUserInitiated)(NewWindowRequestedEventArgs*, BOOL*);
    HRESULT(STDMETHODCALLTYPE* GetDeferral)(NewWindowRequestedEventArgs*, void**);
    HRESULT(STDMETHODCALLTYPE* get_WindowFeatures)(NewWindowRequestedEventArgs*, void**);
};
struct NewWindowRequestedEventArgs {
    const NewWindowRequestedEventArgsVtbl* lpVtbl;
};

// Kinds of failure the shell tells apart; the others concern processes the
// page can do without.
inline constexpr int kBrowserProcessExited = 0;
// The page's process has ended but the browser process can still be running, so a Reload may be
// enough. After kBrowserProcessExited the existing Controller and WebView are unusable and have to
// be created again.
inline constexpr int kRenderProcessExited = 1;
// The process still exists but does not respond, so unlike an exit this state can pass by itself.
inline constexpr int kRenderProcessUnresponsive = 2;

struct ProcessFailedEventArgsVtbl {
    VANTREL_WV2_UNKNOWN(ProcessFailedEventArgs);
    HRESULT(STDMETHODCALLTYPE* get_ProcessFailedKind)(ProcessFailedEventArgs*, int*);
};
struct ProcessFailedEventArgs {
    const ProcessFailedEventArgsVtbl* lpVtbl;
};

// The options an environment is made with. Unlike the rest, this one is
// implemented by the shell (environment_options.cpp) and called by the
// runtime: every getter hands out a copy the runtime frees.
struct EnvironmentOptionsVtbl {
    // Because the runtime is the caller here, the slots must be filled with real functions,
    // including those for options the shell has no interest in; a null entry would crash when
    // called.
    VANTREL_WV2_UNKNOWN(EnvironmentOptions);
    // The copy has to come from CoTaskMemAlloc, since the runtime releases it with the matching
    // CoTaskMemFree. A pointer to a literal or to a member's buffer would corrupt the heap.
    HRESULT(STDMETHODCALLTYPE* get_AdditionalBrowserArguments)(EnvironmentOptions*, LPWSTR*);
    HRESULT(STDMETHODCALLTYPE* put_AdditionalBrowserArguments)(EnvironmentOptions*, LPCWSTR);
    HRESULT(STDMETHODCALLTYPE* get_Language)(EnvironmentOptions*, LPWSTR*);
    HRESULT(STDMETHODCALLTYPE* put_Language)(EnvironmentOptions*, LPCWSTR);
    HRESULT(STDMETHODCALLTYPE* get_TargetCompatibleBrowserVersion)(EnvironmentOptions*, LPWSTR*);
    HRESULT(STDMETHODCALLTYPE* put_TargetCompatibleBrowserVersion)(EnvironmentOptions*, LPCWSTR);
    HRESULT(STDMETHODCALLTYPE* get_AllowSingleSignOnUsingOSPrimaryAccount)(EnvironmentOptions*, BOOL*);
    HRESULT(STDMETHODCALLTYPE* put_AllowSingleSignOnUsingOSPrimaryAccount)(EnvironmentOptions*, BOOL);
};
struct EnvironmentOptions {
    const EnvironmentOptionsVtbl* lpVtbl;
};

#undef VANTREL_WV2_UNKNOWN
#undef VANTREL_WV2_EVENT
#undef VANTREL_WV2_FLAG

// The loader's two entry points, looked up by name at run time.
using CreateEnvironmentWithOptionsFn = HRESULT(STDAPICALLTYPE*)(LPCWSTR browserExecutableFolder, LPCWSTR userDataFolder,
                                                                EnvironmentOptions* environmentOptions,
                                                                EnvironmentCompletedHandler* handler);
using GetAvailableBrowserVersionStringFn = HRESULT(STDAPICALLTYPE*)(LPCWSTR browserExecutableFolder,
                                                                    LPWSTR* versionInfo);
// Export names are narrow strings because GetProcAddress takes char text in all builds, while the
// library names are wide for the W loading functions. The text has to match the export exactly,
// including case.
inline constexpr char kCreateEnvironmentExport[] = "CreateCoreWebView2EnvironmentWithOptions";
inline constexpr char kBrowserVersionExport[] = "GetAvailableCoreWebView2BrowserVersionString";
inline constexpr wchar_t kLoaderLibrary[] = L"WebView2Loader.dll";

// The installed runtime's own client library, which the loader itself
// calls: the first argument is always true (passed as a constant, it fills
// the whole register and reads the same as a BOOL), the kind is 0 for an
// installed (Evergreen) runtime and 1 for a Fixed Version runtime named by
// a browser-executable folder, and the options object must not be null.
using CreateEnvironmentInternalFn = HRESULT(STDAPICALLTYPE*)(bool checkedByLoader, int runtimeKind,
                                                             LPCWSTR userDataFolder,
                                                             EnvironmentOptions* environmentOptions,
                                                             EnvironmentCompletedHandler* handler);
// Goes with CreateEnvironmentInternalFn, whose argument list differs from the loader's: it starts
// with the flag and the kind and has no browser folder. A pointer looked up under one name must
// not be cast to the other type.
inline constexpr char kCreateEnvironmentInternalExport[] = "CreateWebViewEnvironmentWithOptionsInternal";
inline constexpr wchar_t kRuntimeLibrary[] = L"EmbeddedBrowserWebView.dll";
// These two are the runtimeKind values for CreateEnvironmentInternalFn.
inline constexpr int kInstalledRuntime = 0;
inline constexpr int kFixedVersionRuntime = 1;

// Interface identifiers as published.
inline constexpr GUID kIidUnknown = {0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// Identifiers are compared as whole 128-bit values in QueryInterface, and a wrong digit shows up
// only at run time as E_NOINTERFACE. The slot checks below do not cover them.
inline constexpr GUID kIidEnvironment = {0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
inline constexpr GUID kIidController = {0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
inline constexpr GUID kIidController2 = {0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
inline constexpr GUID kIidWebView = {0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
inline constexpr GUID kIidSettings = {0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
// The handler identifiers are for objects the runtime receives. Their QueryInterface should
// succeed for this identifier and for kIidUnknown, add a reference on success, and otherwise set
// the result to null and return E_NOINTERFACE.
inline constexpr GUID kIidEnvironmentCompletedHandler = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
inline constexpr GUID kIidControllerCompletedHandler = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
inline constexpr GUID kIidAddScriptCompletedHandler = {
    0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
inline constexpr GUID kIidWebResourceRequestedEventHandler = {
    0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
inline constexpr GUID kIidWebMessageReceivedEventHandler = {
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
inline constexpr GUID kIidNavigationStartingEventHandler = {
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
inline constexpr GUID kIidNewWindowRequestedEventHandler = {
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
inline constexpr GUID kIidProcessFailedEventHandler = {
    0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
inline constexpr GUID kIidProcessFailedEventArgs = {
    0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}};
inline constexpr GUID kIidWebResourceRequestedEventArgs = {
    0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};
inline constexpr GUID kIidWebResourceRequest = {
    0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};
inline constexpr GUID kIidWebResourceResponse = {
    0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};
inline constexpr GUID kIidWebMessageReceivedEventArgs = {
    0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};
inline constexpr GUID kIidNavigationStartingEventArgs = {
    0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}};
inline constexpr GUID kIidNewWindowRequestedEventArgs = {
    0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}};
// Belongs to the object the shell implements, so its QueryInterface is the one that recognises
// this value.
inline constexpr GUID kIidEnvironmentOptions = {
    0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};

// ---- the slot table: (interface, method, slot in the published order) ----
// Slots count from 0 with IUnknown's QueryInterface, AddRef and Release.

template <class Vtbl>
constexpr std::size_t slotCount() {
    // Integer division drops a remainder, which is why VANTREL_WV2_SLOTS tests the size modulo the
    // pointer size as well. With 8-byte pointers WebViewVtbl has 488 bytes, giving 61.
    return sizeof(Vtbl) / sizeof(void*);
}

// Compares byte offsets, so one row serves both pointer sizes: slot 6 is offset 48 with 8-byte
// pointers and 24 with 4-byte ones. It pins the place of the named method and does not look at its
// signature.
#define VANTREL_WV2_SLOT(Vtbl, method, slot) \
    static_assert(offsetof(Vtbl, method) == (slot) * sizeof(void*), #Vtbl "::" #method " must be slot " #slot)
// Catches an entry added or lost after the last method that has a row of its own.
#define VANTREL_WV2_SLOTS(Vtbl, count)                                               \
    static_assert(slotCount<Vtbl>() == (count) && sizeof(Vtbl) % sizeof(void*) == 0, \
                  #Vtbl " must have " #count " slots")

VANTREL_WV2_SLOT(EnvironmentVtbl, QueryInterface, 0);
VANTREL_WV2_SLOT(EnvironmentVtbl, Release, 2);
VANTREL_WV2_SLOT(EnvironmentVtbl, CreateCoreWebView2Controller, 3);
VANTREL_WV2_SLOT(EnvironmentVtbl, CreateWebResourceResponse, 4);
VANTREL_WV2_SLOT(EnvironmentVtbl, get_BrowserVersionString, 5);
// Checking the second half of the event pair also confirms that the macro expanded to two slots:
// add_ in 6, remove_ in 7, eight in all.
VANTREL_WV2_SLOT(EnvironmentVtbl, remove_NewBrowserVersionAvailable, 7);
VANTREL_WV2_SLOTS(EnvironmentVtbl, 8);

VANTREL_WV2_SLOT(ControllerVtbl, get_IsVisible, 3);
VANTREL_WV2_SLOT(ControllerVtbl, put_IsVisible, 4);
VANTREL_WV2_SLOT(ControllerVtbl, put_Bounds, 6);
// Slots 3 to 8 hold three getter and setter pairs and 9 and 10 the zoom event, which leads to 11
// here.
VANTREL_WV2_SLOT(ControllerVtbl, SetBoundsAndZoomFactor, 11);
VANTREL_WV2_SLOT(ControllerVtbl, MoveFocus, 12);
// MoveFocus is 12, then three event pairs fill 13 to 18, so this pair starts at 19.
VANTREL_WV2_SLOT(ControllerVtbl, add_AcceleratorKeyPressed, 19);
VANTREL_WV2_SLOT(ControllerVtbl, get_ParentWindow, 21);
VANTREL_WV2_SLOT(ControllerVtbl, NotifyParentWindowPositionChanged, 23);
VANTREL_WV2_SLOT(ControllerVtbl, Close, 24);
VANTREL_WV2_SLOT(ControllerVtbl, get_CoreWebView2, 25);
VANTREL_WV2_SLOTS(ControllerVtbl, 26);
// The nested base is an aggregate of 26 pointers without padding, so the first added method falls
// on 26.
VANTREL_WV2_SLOT(Controller2Vtbl, get_DefaultBackgroundColor, 26);
VANTREL_WV2_SLOT(Controller2Vtbl, put_DefaultBackgroundColor, 27);
VANTREL_WV2_SLOTS(Controller2Vtbl, 28);

VANTREL_WV2_SLOT(WebViewVtbl, get_Settings, 3);
VANTREL_WV2_SLOT(WebViewVtbl, Navigate, 5);
VANTREL_WV2_SLOT(WebViewVtbl, add_NavigationStarting, 7);
VANTREL_WV2_SLOT(WebViewVtbl, add_NavigationCompleted, 15);
// Ten event pairs run from slot 7 to 26, and this is the tenth: 7 + 2 * 9 = 25. A missing or
// doubled pair above it would move this row and those after it.
VANTREL_WV2_SLOT(WebViewVtbl, add_ProcessFailed, 25);
VANTREL_WV2_SLOT(WebViewVtbl, AddScriptToExecuteOnDocumentCreated, 27);
VANTREL_WV2_SLOT(WebViewVtbl, ExecuteScript, 29);
VANTREL_WV2_SLOT(WebViewVtbl, Reload, 31);
VANTREL_WV2_SLOT(WebViewVtbl, PostWebMessageAsJson, 32);
VANTREL_WV2_SLOT(WebViewVtbl, add_WebMessageReceived, 34);
VANTREL_WV2_SLOT(WebViewVtbl, remove_WebMessageReceived, 35);
VANTREL_WV2_SLOT(WebViewVtbl, get_BrowserProcessId, 37);
VANTREL_WV2_SLOT(WebViewVtbl, Stop, 43);
VANTREL_WV2_SLOT(WebViewVtbl, add_NewWindowRequested, 44);
VANTREL_WV2_SLOT(WebViewVtbl, get_DocumentTitle, 48);
VANTREL_WV2_SLOT(WebViewVtbl, OpenDevToolsWindow, 51);
VANTREL_WV2_SLOT(WebViewVtbl, get_ContainsFullScreenElement, 54);
VANTREL_WV2_SLOT(WebViewVtbl, add_WebResourceRequested, 55);
VANTREL_WV2_SLOT(WebViewVtbl, AddWebResourceRequestedFilter, 57);
VANTREL_WV2_SLOT(WebViewVtbl, RemoveWebResourceRequestedFilter, 58);
// The table's last entry, so its slot is one less than the count checked next.
VANTREL_WV2_SLOT(WebViewVtbl, remove_WindowCloseRequested, 60);
VANTREL_WV2_SLOTS(WebViewVtbl, 61);

VANTREL_WV2_SLOT(SettingsVtbl, get_IsScriptEnabled, 3);
// Second setting, n = 1: 4 + 2 * 1 = 6. The setter rows that follow rise by two for each setting.
VANTREL_WV2_SLOT(SettingsVtbl, put_IsWebMessageEnabled, 6);
VANTREL_WV2_SLOT(SettingsVtbl, put_AreDefaultScriptDialogsEnabled, 8);
VANTREL_WV2_SLOT(SettingsVtbl, put_IsStatusBarEnabled, 10);
VANTREL_WV2_SLOT(SettingsVtbl, put_AreDevToolsEnabled, 12);
VANTREL_WV2_SLOT(SettingsVtbl, put_AreDefaultContextMenusEnabled, 14);
VANTREL_WV2_SLOT(SettingsVtbl, put_AreHostObjectsAllowed, 16);
VANTREL_WV2_SLOT(SettingsVtbl, put_IsZoomControlEnabled, 18);
VANTREL_WV2_SLOT(SettingsVtbl, put_IsBuiltInErrorPageEnabled, 20);
VANTREL_WV2_SLOTS(SettingsVtbl, 21);

VANTREL_WV2_SLOT(WebResourceRequestedEventArgsVtbl, get_Request, 3);
VANTREL_WV2_SLOT(WebResourceRequestedEventArgsVtbl, put_Response, 5);
VANTREL_WV2_SLOTS(WebResourceRequestedEventArgsVtbl, 8);
VANTREL_WV2_SLOT(WebResourceRequestVtbl, get_Uri, 3);
VANTREL_WV2_SLOT(WebResourceRequestVtbl, get_Method, 5);
VANTREL_WV2_SLOTS(WebResourceRequestVtbl, 10);
VANTREL_WV2_SLOT(WebResourceResponseVtbl, get_Content, 3);
VANTREL_WV2_SLOT(WebResourceResponseVtbl, get_StatusCode, 6);
VANTREL_WV2_SLOT(WebResourceResponseVtbl, get_ReasonPhrase, 8);
VANTREL_WV2_SLOTS(WebResourceResponseVtbl, 10);
VANTREL_WV2_SLOT(WebMessageReceivedEventArgsVtbl, get_Source, 3);
VANTREL_WV2_SLOT(WebMessageReceivedEventArgsVtbl, get_WebMessageAsJson, 4);
VANTREL_WV2_SLOTS(WebMessageReceivedEventArgsVtbl, 6);
VANTREL_WV2_SLOT(NavigationStartingEventArgsVtbl, get_Uri, 3);
VANTREL_WV2_SLOT(NavigationStartingEventArgsVtbl, put_Cancel, 8);
VANTREL_WV2_SLOTS(NavigationStartingEventArgsVtbl, 10);
VANTREL_WV2_SLOT(NewWindowRequestedEventArgsVtbl, get_Uri, 3);
// Would read 7 if the getter came first; 6 confirms the setter-first order of this interface.
VANTREL_WV2_SLOT(NewWindowRequestedEventArgsVtbl, put_Handled, 6);
VANTREL_WV2_SLOTS(NewWindowRequestedEventArgsVtbl, 11);
VANTREL_WV2_SLOT(ProcessFailedEventArgsVtbl, get_ProcessFailedKind, 3);
VANTREL_WV2_SLOTS(ProcessFailedEventArgsVtbl, 4);
VANTREL_WV2_SLOT(EnvironmentOptionsVtbl, get_AdditionalBrowserArguments, 3);
VANTREL_WV2_SLOT(EnvironmentOptionsVtbl, get_Language, 5);
VANTREL_WV2_SLOT(EnvironmentOptionsVtbl, get_TargetCompatibleBrowserVersion, 7);
VANTREL_WV2_SLOT(EnvironmentOptionsVtbl, put_TargetCompatibleBrowserVersion, 8);
VANTREL_WV2_SLOT(EnvironmentOptionsVtbl, put_AllowSingleSignOnUsingOSPrimaryAccount, 10);
VANTREL_WV2_SLOTS(EnvironmentOptionsVtbl, 11);
using EnvironmentCompletedVtbl = HandlerVtbl<HRESULT, Environment*>;
// The alias above is needed because the comma between template arguments would otherwise split the
// macro's argument. One instantiation stands for the rest, since they differ only in the pointer
// types of Invoke.
VANTREL_WV2_SLOT(EnvironmentCompletedVtbl, Invoke, 3);
VANTREL_WV2_SLOTS(EnvironmentCompletedVtbl, 4);

#undef VANTREL_WV2_SLOT
#undef VANTREL_WV2_SLOTS

}  // namespace shell::win32::wv2
