// The run: bring up GTK, the window and the web view, call the hooks, turn
// the loop until the close is let through, and take everything down so that
// nothing started here outlives the run.
#include <glib-unix.h>

#include <csignal>

#include "shell/gtk/gtk_run_state.h"
#include "shell/page_message.h"
#include "shell/page_source.h"

namespace shell::gtk {
namespace {

// The page is a 180 x 256 widget whose frames change a few small areas.
// Rasterising those on the CPU costs less than through GL, which without a
// GPU is itself emulated on the CPU (Mesa's llvmpipe): measured in the real
// window, about a fifth less CPU while the sand falls and some 20 MiB less
// memory in the web process, with the same pixels. Compositing stays on GL,
// which the window's translucency needs. The web process reads this from the
// environment it inherits; a value the user set is left alone. Called before
// GTK starts any thread of its own.
void preferCpuRaster() { g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE); }

std::string displayError() {
    const char* x11 = g_getenv("DISPLAY");
    const char* wayland = g_getenv("WAYLAND_DISPLAY");
    if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0')) {
        return "cannot open a display: neither DISPLAY nor WAYLAND_DISPLAY is set";
    }
    return std::string("cannot open display ") + (x11 != nullptr && *x11 != '\0' ? x11 : wayland);
}

}  // namespace

GtkRunState::GtkRunState(Options opts) : RunState(std::move(opts), kPageOrigin), main(g_main_context_default()) {}

void GtkRunState::endLoop() { g_main_loop_quit(loop); }

void GtkRunState::releaseWindow() {
    stopSystemWatch(*this);
    dropPendingReplies(*this);
    extensionLost(*this);
    forgetPress(*this);
    if (window != nullptr) {
        gtk_widget_destroy(GTK_WIDGET(window));
        g_object_unref(window);
        window = nullptr;
        view = nullptr;
    }
    if (loop != nullptr) {
        g_main_loop_unref(loop);
        loop = nullptr;
    }
    // Only now, at the end of the take-down: removing the last source of a
    // signal gives it back its default action, and a second signal while the
    // take-down still waits for a page call (a save among them) would end the
    // process there. Until here a repeated signal finds the close already
    // under way and does nothing more.
    for (guint& source : signalSources) {
        if (source != 0) g_source_remove(source);
        source = 0;
    }
}

std::optional<std::string> GtkRunState::bringUp() {
    // The page loads while the window is made: starting the load launches
    // WebKit's web process, whose start-up is the longest stretch before the
    // page can draw, and the window needs nothing from it until it is shown.
    std::optional<std::string> error = createWebView(*this);
    if (!error) error = createWindow(*this);
    if (error) {
        dropUnplacedWebView(*this);
        return error;
    }
    placeWebView(*this);
    startSystemWatch(*this);
    return std::nullopt;
}

void GtkRunState::turnLoop() {
    showTimer = g_timeout_add(
        static_cast<guint>(kShowAtTheLatest.count()),
        [](gpointer data) -> gboolean {
            auto* s = static_cast<GtkRunState*>(data);
            s->showTimer = 0;
            s->show();
            return G_SOURCE_REMOVE;
        },
        this);

    // A session ending or a terminal's interrupt takes the ordinary close
    // path, so the window's place is saved as on any other close.
    const int signals[3] = {SIGTERM, SIGINT, SIGHUP};
    for (int i = 0; i < 3; ++i) {
        signalSources[i] = g_unix_signal_add(
            signals[i],
            [](gpointer data) -> gboolean {
                static_cast<GtkRunState*>(data)->requestClose();
                return G_SOURCE_CONTINUE;
            },
            this);
    }

    // A loop asked to quit before it ran (a run that ended before it began:
    // a close that found no thread) would not notice that it had been.
    if (!quitting) g_main_loop_run(loop);

    if (showTimer != 0) g_source_remove(showTimer);
    showTimer = 0;
}

}  // namespace shell::gtk

// The platform's entry point (shell.h).
std::optional<std::string> shell::run(Options options) {
    // Under Wayland a window can neither place itself nor stay on top; through
    // XWayland it can. A backend the user chose is left alone.
    const char* backend = g_getenv("GDK_BACKEND");
    if (backend == nullptr || *backend == '\0') gdk_set_allowed_backends("x11,*");
    gtk::preferCpuRaster();
    if (!options.appId.empty()) g_set_prgname(options.appId.c_str());
    if (!gtk_init_check(nullptr, nullptr)) return gtk::displayError();
    if (!holdsDocument(options.pageFiles)) return std::string("the page files hold no /index.html");

    auto run = std::make_shared<gtk::GtkRunState>(std::move(options));
    run->loop = g_main_loop_new(nullptr, FALSE);
    return RunState::drive(run);
}
