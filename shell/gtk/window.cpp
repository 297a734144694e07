// The toplevel window: its look, its place on screen, keep-above, and moving
// it when the page is dragged.
#include <vector>

#include "shell/gtk/shell_state.h"
#include "shell/placement.h"

namespace shell::gtk {
namespace {

gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer data) {
    // The close waits for the before-close hook on a task; the window stays
    // until that hook lets it go.
    static_cast<Shell*>(data)->requestClose();
    return TRUE;
}

gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer data) {
    const Rgba& bg = static_cast<Shell*>(data)->options.background;
    cairo_save(cr);
    cairo_set_source_rgba(cr, bg.r / 255.0, bg.g / 255.0, bg.b / 255.0, bg.a / 255.0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE;  // the web view draws on top
}

bool wantsTranslucency(const Shell& shell) { return shell.options.background.a < 255; }

}  // namespace

std::optional<std::string> createWindow(Shell& shell) {
    const Options& o = shell.options;
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (widget == nullptr) return "cannot create the window";
    shell.window = GTK_WINDOW(widget);
    g_object_ref_sink(widget);  // ours until the run ends, whatever the window manager does

    gtk_window_set_title(shell.window, o.title.c_str());
    gtk_window_set_decorated(shell.window, !o.frameless);
    gtk_window_set_resizable(shell.window, o.resizable);
    gtk_window_set_default_size(shell.window, o.width, o.height);
    gtk_window_set_keep_above(shell.window, o.alwaysOnTop);
    if (!o.appId.empty()) gtk_window_set_icon_name(shell.window, o.appId.c_str());

    if (wantsTranslucency(shell)) {
        // The visual must be chosen before the window is realized. Without a
        // compositor the X server still offers the RGBA visual: transparent
        // parts then show black, and turn see-through as soon as a
        // compositor starts, without a restart.
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) {
            gtk_widget_set_visual(widget, rgba);
        }
    }
    gtk_widget_set_app_paintable(widget, TRUE);
    g_signal_connect(widget, "draw", G_CALLBACK(onDraw), &shell);
    g_signal_connect(widget, "delete-event", G_CALLBACK(onDeleteEvent), &shell);
    return std::nullopt;
}

bool Shell::revealWindow() {
    if (window == nullptr) return false;
    gtk_widget_show_all(GTK_WIDGET(window));
    return true;
}

void Shell::placeWindow(int64_t x, int64_t y) {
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

std::optional<WindowPosition> Shell::windowPlace() {
    if (window == nullptr) return std::nullopt;
    int x = 0;
    int y = 0;
    gtk_window_get_position(window, &x, &y);
    return WindowPosition{x, y};
}

void Shell::keepWindowAbove(bool on) {
    if (window != nullptr) gtk_window_set_keep_above(window, on);
}

void forgetPress(Shell& shell) {
    if (shell.heldPress != nullptr) {
        gdk_event_free(shell.heldPress);
        shell.heldPress = nullptr;
    }
}

void startWindowMove(Shell& shell) {
    const auto press = shell.drag.takeMoveStart();
    if (!press || shell.window == nullptr || shell.heldPress == nullptr) return;
    gtk_window_begin_move_drag(shell.window, static_cast<int>(press->button),
                               static_cast<int>(press->rootX), static_cast<int>(press->rootY),
                               press->time);

    // The window manager now owns the pointer, so the web view will never
    // see this button's release and would go on treating the pointer as
    // held (selecting, dragging elements). Hand it the release now; the
    // page bridge swallows the click that this release would make.
    GdkEvent* release = gdk_event_copy(shell.heldPress);
    release->type = GDK_BUTTON_RELEASE;
    release->button.state |= GDK_BUTTON1_MASK;
    gtk_widget_event(GTK_WIDGET(shell.view), release);
    gdk_event_free(release);
    forgetPress(shell);
}

void Shell::beginWindowMove() { startWindowMove(*this); }

}  // namespace shell::gtk
