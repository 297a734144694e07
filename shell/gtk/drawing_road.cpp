// Which road WebKit draws the page by, and the repair that makes the cheaper
// one draw right on the WebKit versions that need it.
//
// Without compositing, WebKit keeps the page in a cairo image surface in this
// process (its "backing store") and draws the view from it with a plain copy;
// on our small, mostly still page that costs about a quarter less CPU and some
// 30 MiB less memory than compositing through software GL. But up to 2.50
// each update from the web process is blended onto the store (source-over)
// instead of replacing what was there, so on a translucent page alpha only
// grows: the card turns opaque where the figure and the clock repaint, and old
// digits ghost through. Upstream this is WebKit bug 319864, fixed in
// 317608@main and on the 2.52 branch.
//
// The repair: this executable defines the three cairo functions by which
// WebKit's store is updated and read, and forwards each to cairo's own. At the
// store's flush that opens an update it keeps a copy of the store and zeroes
// it, so that the blend onto zero is a copy; it records the rectangles WebKit
// then marks as painted, and before anything reads the store again it puts
// back, from the copy, every pixel outside them. Any other surface, and every
// call while the repair is not armed, passes straight through. The store is
// recognised as the image surface that libwebkit2gtk itself marks dirty;
// when WebKit drops it (a view hidden for a while, a new scale) the next one
// is recognised the same way.
//
// This file can go once no supported system ships a WebKitGTK older than
// 2.52: then the road below needs no repair, and the three definitions and
// their export (shell/CMakeLists.txt) go with it.
#include <cairo.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "shell/gtk/gtk_run_state.h"

namespace shell::gtk {
namespace {

// The versions on which the pixel test (tests/e2e/test_drawing_road.py) has
// shown the repaired road to draw the same pixels as compositing. Extend the
// list only after running it on the new version.
struct CheckedVersion {
    guint major, minor, micro;
};
constexpr CheckedVersion kRepairCheckedOn[] = {{2, 50, 6}};

bool atLeast(guint major, guint minor) {
    return webkit_get_major_version() > major ||
           (webkit_get_major_version() == major && webkit_get_minor_version() >= minor);
}

bool repairCheckedOnThisWebKit() {
    return std::any_of(std::begin(kRepairCheckedOn), std::end(kRepairCheckedOn), [](const CheckedVersion& v) {
        return webkit_get_major_version() == v.major && webkit_get_minor_version() == v.minor &&
               webkit_get_micro_version() == v.micro;
    });
}

template <typename Fn>
Fn cairoOwn(const char* name) {
    // The next definition after this executable's: cairo's.
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

using FlushFn = void (*)(cairo_surface_t*);
using MarkDirtyFn = void (*)(cairo_surface_t*, int, int, int, int);
using SetSourceFn = void (*)(cairo_t*, cairo_surface_t*, double, double);

struct CairoOwn {
    FlushFn flush = cairoOwn<FlushFn>("cairo_surface_flush");
    MarkDirtyFn markDirty = cairoOwn<MarkDirtyFn>("cairo_surface_mark_dirty_rectangle");
    SetSourceFn setSource = cairoOwn<SetSourceFn>("cairo_set_source_surface");
};

const CairoOwn& own() {
    static const CairoOwn fns;
    return fns;
}

struct Rect {
    int x, y, width, height;
};

// What the repair keeps for the store between an update and the next read.
struct StoreRepair {
    std::vector<unsigned char> before;  // the store as it was when the update began
    std::vector<Rect> painted;          // what the update has painted since
    bool pending = false;               // the store holds only the painted rectangles
};

std::atomic<bool> armed{false};
// Where libwebkit2gtk is loaded, to tell its calls from everyone else's.
std::atomic<const void*> webkitBase{nullptr};
// WebKit's store while it lives (cleared by the destroy notify below). Store
// calls come on the main thread; other threads only compare the pointer.
std::atomic<cairo_surface_t*> store{nullptr};
cairo_user_data_key_t repairKey;

StoreRepair* repairOf(cairo_surface_t* surface) {
    if (surface == nullptr || surface != store.load(std::memory_order_acquire)) return nullptr;
    return static_cast<StoreRepair*>(cairo_surface_get_user_data(surface, &repairKey));
}

bool calledFromWebKit(const void* caller) {
    Dl_info info{};
    return dladdr(caller, &info) != 0 && info.dli_fbase == webkitBase.load(std::memory_order_relaxed);
}

void learnStore(cairo_surface_t* surface) {
    if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
        return;
    }
    auto* repair = new StoreRepair;
    const cairo_status_t status = cairo_surface_set_user_data(surface, &repairKey, repair, [](void* data) {
        delete static_cast<StoreRepair*>(data);
        store.store(nullptr, std::memory_order_release);
    });
    if (status != CAIRO_STATUS_SUCCESS) {
        delete repair;
        return;
    }
    store.store(surface, std::memory_order_release);
}

// Puts back what lay outside the painted rectangles: the painted pixels go
// into the copy, and the copy becomes the store.
void restore(cairo_surface_t* surface, StoreRepair& repair) {
    repair.pending = false;
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    if (data == nullptr || repair.before.size() != static_cast<size_t>(stride) * static_cast<size_t>(height)) return;
    for (const Rect& r : repair.painted) {
        const int x0 = std::clamp(r.x, 0, width), x1 = std::clamp(r.x + r.width, 0, width);
        const int y0 = std::clamp(r.y, 0, height), y1 = std::clamp(r.y + r.height, 0, height);
        for (int y = y0; y < y1 && x0 < x1; ++y) {
            const size_t at = static_cast<size_t>(y) * stride + static_cast<size_t>(x0) * 4;
            std::memcpy(repair.before.data() + at, data + at, static_cast<size_t>(x1 - x0) * 4);
        }
    }
    std::memcpy(data, repair.before.data(), repair.before.size());
    repair.painted.clear();
    own().markDirty(surface, 0, 0, width, height);
}

// The flush that opens an update: keep the store and start it from zero.
void beginUpdate(cairo_surface_t* surface, StoreRepair& repair) {
    if (repair.pending) restore(surface, repair);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const size_t size = static_cast<size_t>(cairo_image_surface_get_stride(surface)) *
                        static_cast<size_t>(cairo_image_surface_get_height(surface));
    if (data == nullptr) return;
    repair.before.assign(data, data + size);
    std::memset(data, 0, size);
    repair.painted.clear();
    repair.pending = true;
}

}  // namespace

bool chooseDrawingRoad() {
    bool direct;
    const char* forced = g_getenv(kCompositingVariable);
    if (forced != nullptr && (g_strcmp0(forced, "1") == 0 || g_strcmp0(forced, "0") == 0)) {
        direct = forced[0] == '0';
    } else {
        direct = atLeast(2, 52) || repairCheckedOnThisWebKit();
    }
    if (direct && !atLeast(2, 52)) {
        Dl_info info{};
        if (dladdr(reinterpret_cast<const void*>(&webkit_get_major_version), &info) == 0) return false;
        webkitBase.store(info.dli_fbase, std::memory_order_relaxed);
        const CairoOwn& fns = own();
        // Without cairo's own functions nothing could be forwarded; the
        // program would not have got this far, but composite rather than guess.
        if (fns.flush == nullptr || fns.markDirty == nullptr || fns.setSource == nullptr) return false;
        armed.store(true, std::memory_order_release);
    }
    return direct;
}

}  // namespace shell::gtk

using shell::gtk::StoreRepair;

// The definitions that interpose on cairo's (exported from the executable,
// see shell/CMakeLists.txt). Each is cheap when the surface is not the store.
extern "C" {

void cairo_surface_flush(cairo_surface_t* surface) {
    shell::gtk::own().flush(surface);
    if (StoreRepair* repair = shell::gtk::repairOf(surface)) shell::gtk::beginUpdate(surface, *repair);
}

void cairo_surface_mark_dirty_rectangle(cairo_surface_t* surface, int x, int y, int width, int height) {
    using namespace shell::gtk;
    if (armed.load(std::memory_order_acquire)) {
        StoreRepair* repair = repairOf(surface);
        if (repair == nullptr && store.load(std::memory_order_acquire) == nullptr &&
            calledFromWebKit(__builtin_return_address(0))) {
            // The first update of a new store went onto its zeroed pixels,
            // so there is nothing to put back for it.
            learnStore(surface);
        } else if (repair != nullptr && repair->pending) {
            repair->painted.push_back({x, y, width, height});
        }
    }
    own().markDirty(surface, x, y, width, height);
}

void cairo_set_source_surface(cairo_t* cr, cairo_surface_t* surface, double x, double y) {
    if (StoreRepair* repair = shell::gtk::repairOf(surface); repair != nullptr && repair->pending) {
        shell::gtk::restore(surface, *repair);
    }
    shell::gtk::own().setSource(cr, surface, x, y);
}

}  // extern "C"
