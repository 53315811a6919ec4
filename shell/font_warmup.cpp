#include "shell/font_warmup.h"

#include <fstream>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>
#include <sched.h>

namespace {

struct Warmup {
    GMutex lock;
    GCond ready;
    bool started = false;
    bool screen_known = false;
    bool done = false;
    bool abandoned = false;
    PangoFontMap *map = nullptr;
    double resolution = -1;
    PangoLanguage *language = nullptr;
    cairo_font_options_t *options = nullptr;
};
Warmup warmup;

// How long the thread waits for the display to be open.
constexpr gint64 kScreenWaitMs = 2000;

std::string *warm_font_name = nullptr;

// The processors this process may run on (its affinity, as taskset or a
// cgroup leaves it; the toolkit's own count looks at the machine's only).
int usable_processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return CPU_COUNT(&set);
    return int(g_get_num_processors());
}

// The rendering options the toolkit gives a screen that no settings daemon
// configures.
cairo_font_options_t *toolkit_default_font_options()
{
    cairo_font_options_t *options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    return options;
}

// The toolkit's resolution for a screen that no setting gives one: from the
// screen's height, kept in the 1/1024 steps of its dpi setting.
double derived_resolution(GdkScreen *screen)
{
    const int height_mm = gdk_screen_get_height_mm(screen);
    if (height_mm <= 0)
        return -1;
    return int(gdk_screen_get_height(screen) * 25.4 / height_mm * 1024) / 1024.0;
}

// What the entries do first: look for their hidden-text mark in their face,
// without fallback, then size themselves from the face's metrics.
void load_face(PangoContext *context, const std::string &name)
{
    PangoFontDescription *desc = pango_font_description_from_string(name.c_str());
    pango_context_set_font_description(context, desc);
    PangoLayout *layout = pango_layout_new(context);
    PangoAttrList *attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_fallback_new(FALSE));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
    pango_layout_set_text(layout, "*", -1);
    (void)pango_layout_get_unknown_glyphs_count(layout);
    pango_font_metrics_unref(pango_context_get_metrics(context, desc, pango_context_get_language(context)));
    g_object_unref(layout);
    pango_font_description_free(desc);
}

// The screen's resolution once the main thread has opened the display;
// false when it did not come in time or the warm-up was given up.
bool wait_for_screen(double &resolution)
{
    const gint64 deadline = g_get_monotonic_time() + kScreenWaitMs * G_TIME_SPAN_MILLISECOND;
    g_mutex_lock(&warmup.lock);
    while (!warmup.screen_known && !warmup.abandoned && g_cond_wait_until(&warmup.ready, &warmup.lock, deadline)) {
    }
    const bool known = warmup.screen_known && !warmup.abandoned;
    resolution = warmup.resolution;
    g_mutex_unlock(&warmup.lock);
    return known;
}

gpointer warm_up(gpointer)
{
    // The font map first: it starts fontconfig's setup on a thread of its own,
    // which runs while the main thread opens the display.
    PangoFontMap *map = pango_cairo_font_map_new();
    cairo_font_options_t *options = toolkit_default_font_options();
    double resolution = -1;
    PangoLanguage *language = nullptr;
    if (!warm_font_name->empty() && wait_for_screen(resolution)) {
        PangoContext *context = pango_font_map_create_context(map);
        pango_cairo_context_set_font_options(context, options);
        pango_cairo_context_set_resolution(context, resolution);
        language = pango_language_get_default();
        pango_context_set_language(context, language);
        load_face(context, *warm_font_name);
        g_object_unref(context);
    }

    g_mutex_lock(&warmup.lock);
    const bool abandoned = warmup.abandoned;
    if (!abandoned) {
        warmup.map = map;
        warmup.language = language;
        warmup.options = options;
        warmup.done = true;
        g_cond_broadcast(&warmup.ready);
    }
    g_mutex_unlock(&warmup.lock);
    if (abandoned) {
        g_object_unref(map);
        cairo_font_options_destroy(options);
    }
    return nullptr;
}

} // namespace

std::string rc_font_name(const std::string &rc_path)
{
    std::ifstream in(rc_path);
    std::string line;
    while (std::getline(in, line)) {
        const size_t key = line.find_first_not_of(" \t");
        if (key == std::string::npos || line.compare(key, 13, "gtk-font-name") != 0)
            continue;
        const size_t open = line.find('"', key);
        const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
        if (close != std::string::npos)
            return line.substr(open + 1, close - open - 1);
    }
    return "";
}

void start_font_warmup(const std::string &rc_path)
{
    if (warmup.started)
        return;
    // Start-up to the mapped window, with the thread against without it
    // (paired runs): 20 to 25 % sooner on 15 processors, 12 % on 2, but 6 to
    // 9 % later on one, where the thread only takes turns with the main
    // thread and adds its own set-up. So it runs only where there are two
    // processors to share (as the process may use them).
    if (usable_processors() < 2)
        return;
    warmup.started = true;
    warm_font_name = new std::string(rc_font_name(rc_path));
    g_thread_unref(g_thread_new("font-warmup", warm_up, nullptr));
}

void font_warmup_screen_ready()
{
    GdkScreen *screen = gdk_screen_get_default();
    if (!warmup.started || screen == nullptr)
        return;
    const double resolution = derived_resolution(screen);
    g_mutex_lock(&warmup.lock);
    warmup.resolution = resolution;
    warmup.screen_known = true;
    g_cond_broadcast(&warmup.ready);
    g_mutex_unlock(&warmup.lock);
}

bool adopt_warm_fonts(int timeout_ms)
{
    if (!warmup.started)
        return false;
    const gint64 deadline = g_get_monotonic_time() + gint64(timeout_ms) * G_TIME_SPAN_MILLISECOND;
    g_mutex_lock(&warmup.lock);
    while (!warmup.done && g_cond_wait_until(&warmup.ready, &warmup.lock, deadline)) {
    }
    const bool done = warmup.done;
    if (!done) {
        warmup.abandoned = true;
        g_cond_broadcast(&warmup.ready);
    }
    g_mutex_unlock(&warmup.lock);
    if (done) {
        // The thread has let go of the map: from here only this thread uses it.
        pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(warmup.map));
        g_object_unref(warmup.map);
    }
    return done;
}

bool warm_fonts_match_screen()
{
    g_mutex_lock(&warmup.lock);
    const bool done = warmup.done;
    g_mutex_unlock(&warmup.lock);
    if (!done)
        return false;
    GdkScreen *screen = gdk_screen_get_default();
    if (screen == nullptr)
        return false;
    // The toolkit's settings give the screen its resolution and options when
    // they are first made.
    (void)gtk_settings_get_for_screen(screen);
    const cairo_font_options_t *options = gdk_screen_get_font_options(screen);
    return gdk_screen_get_resolution(screen) == warmup.resolution && options != nullptr &&
           cairo_font_options_equal(options, warmup.options) && warmup.language == gtk_get_default_language();
}
