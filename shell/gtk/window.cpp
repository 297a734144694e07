// The toplevel window: its look, its place on screen, keep-above, and moving
// it when the page is dragged.
#include <vector>

#include "shell/gtk/gtk_run_state.h"
#include "shell/placement.h"

namespace shell::gtk {
namespace {

gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
    // The close waits for the before-close hook on a task; the window stays
    // until that hook lets it go.
    static_cast<GtkRunState*>(data)->requestClose();
    return TRUE;
}

gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer data) {
    const Rgba& bg = static_cast<GtkRunState*>(data)->options.background;
    cairo_save(cr);
    cairo_set_source_rgba(cr, bg.r / 255.0, bg.g / 255.0, bg.b / 255.0, bg.a / 255.0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE;  // the web view draws on top
}

bool wantsTranslucency(const GtkRunState& run) { return run.options.background.a < 255; }

}  // namespace

std::optional<std::string> createWindow(GtkRunState& run) {
    const Options& o = run.options;
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (widget == nullptr) return "cannot create the window";
    run.window = GTK_WINDOW(widget);
    g_object_ref_sink(widget);  // ours until the run ends, whatever the window manager does

    gtk_window_set_title(run.window, o.title.c_str());
    gtk_window_set_decorated(run.window, !o.frameless);
    gtk_window_set_resizable(run.window, o.resizable);
    gtk_window_set_default_size(run.window, o.width, o.height);
    gtk_window_set_keep_above(run.window, o.alwaysOnTop);
    if (!o.appId.empty()) gtk_window_set_icon_name(run.window, o.appId.c_str());

    if (wantsTranslucency(run)) {
        // The visual must be chosen before the window is realized. Without a
        // compositor the X server still offers the RGBA visual: transparent
        // parts then show black, and turn see-through as soon as a
        // compositor starts, without a restart.
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) {
            gtk_widget_set_visual(widget, rgba);
        }
    }
    gtk_widget_set_app_paintable(widget, TRUE);
    g_signal_connect(widget, "draw", G_CALLBACK(onDraw), &run);
    g_signal_connect(widget, "delete-event", G_CALLBACK(onDeleteEvent), &run);
    return std::nullopt;
}

bool GtkRunState::revealWindow() {
    if (window == nullptr) return false;
    gtk_widget_show_all(GTK_WIDGET(window));
    return true;
}

void GtkRunState::placeWindow(int64_t x, int64_t y) {
    if (window == nullptr) return;
    int width = 0;
    int height = 0;
    gtk_window_get_size(window, &width, &height);

    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    std::vector<ScreenRect> workAreas;
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        GdkRectangle area;
        gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
        workAreas.push_back({area.x, area.y, area.width, area.height});
    }
    if (!isReachablePlacement(x, y, width, height, workAreas)) return;
    gtk_window_move(window, static_cast<int>(x), static_cast<int>(y));
}

std::optional<WindowPosition> GtkRunState::windowPlace() {
    if (window == nullptr) return std::nullopt;
    int x = 0;
    int y = 0;
    gtk_window_get_position(window, &x, &y);
    return WindowPosition{x, y};
}

void GtkRunState::keepWindowAbove(bool on) {
    if (window != nullptr) gtk_window_set_keep_above(window, on);
}

void forgetPress(GtkRunState& run) {
    if (run.heldPress != nullptr) {
        gdk_event_free(run.heldPress);
        run.heldPress = nullptr;
    }
}

void startWindowMove(GtkRunState& run) {
    const auto press = run.drag.takeMoveStart();
    if (!press || run.window == nullptr || run.heldPress == nullptr) return;
    gtk_window_begin_move_drag(run.window, static_cast<int>(press->button), static_cast<int>(press->rootX),
                               static_cast<int>(press->rootY), press->time);

    // The window manager now owns the pointer, so the web view will never
    // see this button's release and would go on treating the pointer as
    // held (selecting, dragging elements). Hand it the release now; the
    // page bridge swallows the click that this release would make.
    GdkEvent* release = gdk_event_copy(run.heldPress);
    release->type = GDK_BUTTON_RELEASE;
    release->button.state |= GDK_BUTTON1_MASK;
    gtk_widget_event(GTK_WIDGET(run.view), release);
    gdk_event_free(release);
    forgetPress(run);
}

void GtkRunState::beginWindowMove() { startWindowMove(*this); }

}  // namespace shell::gtk
