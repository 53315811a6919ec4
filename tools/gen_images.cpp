// Draws the program's built-in pictures and its keyboard key pictures.
//
//   gen_images OUT.cpp KEY_UP_DIR KEY_DOWN_DIR [PREVIEW_DIR]
//
// OUT.cpp receives one run-length encoded GdkPixdata record per picture of
// images/image_list.h (named px_<global>); the key directories receive
// keyboard_NN.png, released and pressed, for every key of the keyboard's
// table (saving/keyboard_keys.h). With PREVIEW_DIR every built-in
// picture is also written there as <global>.png, to look at the art.
//
// Everything is drawn with cairo and Pango at its final pixel size, so the
// art stays crisp on the 800 x 600 screen. RGB pictures cannot be see-through,
// so every picture that sits on a panel starts as a copy of the panel pixels
// underneath it: the rounded corners then blend into their surroundings.

#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk-pixbuf/gdk-pixdata.h>
#include <glib/gstdio.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "images/image_list.h"
#include "saving/keyboard_keys.h"

namespace {

// ---------------------------------------------------------------- registry

struct ImageInfo {
    const char *name;
    int width, height;
    bool has_alpha;
};

#define TAVO_IMAGE_INFO(name, width, height, has_alpha) {#name, width, height, has_alpha},
const ImageInfo kImages[] = {TAVO_BUILTIN_IMAGES(TAVO_IMAGE_INFO, TAVO_IMAGE_INFO)};
#undef TAVO_IMAGE_INFO

[[noreturn]] void fail(const std::string &message)
{
    std::fprintf(stderr, "gen_images: %s\n", message.c_str());
    std::exit(1);
}

const ImageInfo &image_info(const std::string &name)
{
    for (const ImageInfo &info : kImages)
        if (name == info.name)
            return info;
    fail("no built-in image named " + name);
}

// ------------------------------------------------------------------ colours

struct Rgb {
    double r, g, b;
};

constexpr Rgb rgb(unsigned hex)
{
    return {((hex >> 16) & 0xff) / 255.0, ((hex >> 8) & 0xff) / 255.0, (hex & 0xff) / 255.0};
}

// One palette for the whole program: slate panels, raised slate buttons, and
// the selection blue of the entries (gtkrc) as the colour of "pressed".
const Rgb kPanel = rgb(0x141a21);
const Rgb kPanelEdge = rgb(0x05070a);
const Rgb kHairline = rgb(0x2a3440);
const Rgb kCaption = rgb(0x8fa0b3);
const Rgb kFaceTop = rgb(0x4a586b);
const Rgb kFaceBottom = rgb(0x2c3542);
const Rgb kFaceEdge = rgb(0x07090c);
const Rgb kText = rgb(0xf3f6f9);
const Rgb kTextDark = rgb(0x17202b);
const Rgb kBadge = rgb(0x0b0f14);

// A lit face: gradient, rim and the ink drawn on it.
struct Accent {
    Rgb top, bottom, ink;
};

const Accent kBlue = {rgb(0x4a9ae6), rgb(0x1f5fa3), kText};
const Accent kIce = {rgb(0x47c3e0), rgb(0x177e9c), kText};
const Accent kRed = {rgb(0xe8604f), rgb(0xa8271c), kText};
const Accent kAmber = {rgb(0xffc94a), rgb(0xd48a0a), kTextDark};
const Accent kLedBlue = {rgb(0x5a8cff), rgb(0x2347c9), kText};
const Accent kWhite = {rgb(0xffffff), rgb(0xc9d6e3), kTextDark};

void set_colour(cairo_t *cr, Rgb c, double alpha = 1.0)
{
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

// ------------------------------------------------------------------ shapes

struct Rect {
    double x, y, w, h;
    double cx() const { return x + w / 2; }
    double cy() const { return y + h / 2; }
};

Rect inset(Rect r, double d)
{
    return {r.x + d, r.y + d, r.w - 2 * d, r.h - 2 * d};
}

void rounded_rect(cairo_t *cr, Rect r, double radius)
{
    radius = std::fmin(radius, std::fmin(r.w, r.h) / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.x + r.w - radius, r.y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, r.x + r.w - radius, r.y + r.h - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, r.x + radius, r.y + r.h - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, r.x + radius, r.y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void fill_vertical(cairo_t *cr, Rect r, Rgb top, Rgb bottom, double alpha = 1.0)
{
    cairo_pattern_t *p = cairo_pattern_create_linear(0, r.y, 0, r.y + r.h);
    cairo_pattern_add_color_stop_rgba(p, 0, top.r, top.g, top.b, alpha);
    cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, alpha);
    cairo_set_source(cr, p);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(p);
}

// A soft round glow, for lamps that are switched on.
void glow(cairo_t *cr, double cx, double cy, double radius, Rgb c, double strength)
{
    cairo_pattern_t *p = cairo_pattern_create_radial(cx, cy, 0, cx, cy, radius);
    cairo_pattern_add_color_stop_rgba(p, 0, c.r, c.g, c.b, strength);
    cairo_pattern_add_color_stop_rgba(p, 1, c.r, c.g, c.b, 0);
    cairo_set_source(cr, p);
    cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

void line(cairo_t *cr, double x0, double y0, double x1, double y1)
{
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
}

void triangle(cairo_t *cr, double cx, double cy, double w, double h, bool up)
{
    double tip = up ? cy - h / 2 : cy + h / 2, base = up ? cy + h / 2 : cy - h / 2;
    cairo_move_to(cr, cx, tip);
    cairo_line_to(cr, cx + w / 2, base);
    cairo_line_to(cr, cx - w / 2, base);
    cairo_close_path(cr);
}

// -------------------------------------------------------------------- text

const char *const kFontFamily = "DejaVu Sans, FreeSans, Sans";

PangoLayout *make_layout(cairo_t *cr, const std::string &text, double px, bool bold, double spacing)
{
    PangoLayout *layout = pango_cairo_create_layout(cr);
    cairo_font_options_t *options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
    pango_layout_context_changed(layout);
    cairo_font_options_destroy(options);

    PangoFontDescription *font = pango_font_description_from_string(kFontFamily);
    pango_font_description_set_weight(font, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(font, px * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);

    if (spacing != 0) {
        PangoAttrList *attrs = pango_attr_list_new();
        pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(int(spacing * PANGO_SCALE)));
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    }
    pango_layout_set_text(layout, text.c_str(), -1);
    return layout;
}

struct TextStyle {
    double px;
    bool bold = true;
    double spacing = 0; // extra pixels between letters
};

double text_width(cairo_t *cr, const std::string &text, TextStyle style)
{
    PangoLayout *layout = make_layout(cr, text, style.px, style.bold, style.spacing);
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    g_object_unref(layout);
    return logical.width - style.spacing; // the spacing after the last letter is not text
}

// Centres the text on (cx, cy): horizontally by its advance, vertically by the
// height of its capitals, so labels sit optically in the middle of a face.
void draw_text(cairo_t *cr, const std::string &text, TextStyle style, Rgb c, double cx, double cy,
               double alpha = 1.0)
{
    PangoLayout *layout = make_layout(cr, text, style.px, style.bold, style.spacing);
    PangoRectangle logical;
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    PangoLayoutIter *iter = pango_layout_get_iter(layout);
    double baseline = pango_layout_iter_get_baseline(iter) / double(PANGO_SCALE);
    pango_layout_iter_free(iter);
    double cap_height = style.px * 0.72;
    double x = std::round(cx - (logical.width - style.spacing) / 2.0);
    double y = std::round(cy + cap_height / 2 - baseline);
    set_colour(cr, c, alpha);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

// ------------------------------------------------------------------ canvas

// A cairo image surface with its context; the surface outlives the context
// when kept.
struct Canvas {
    cairo_surface_t *surface;
    cairo_t *cr;
    Canvas(int w, int h)
        : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h)), cr(cairo_create(surface))
    {
    }
    ~Canvas()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    Canvas(const Canvas &) = delete;
    Canvas &operator=(const Canvas &) = delete;
};

// Cairo keeps premultiplied native-endian ARGB; pixbufs want straight RGB(A)
// bytes. Pictures without alpha are flattened (over black; they are opaque
// anyway, every one starts from a solid background).
GdkPixbuf *to_pixbuf(cairo_surface_t *surface, bool has_alpha)
{
    cairo_surface_flush(surface);
    int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    int stride = cairo_image_surface_get_stride(surface);
    const unsigned char *src = cairo_image_surface_get_data(surface);
    GdkPixbuf *pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, has_alpha, 8, w, h);
    int channels = gdk_pixbuf_get_n_channels(pixbuf), rowstride = gdk_pixbuf_get_rowstride(pixbuf);
    guchar *dst = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < h; y++) {
        const auto *row = reinterpret_cast<const uint32_t *>(src + y * stride);
        guchar *out = dst + y * rowstride;
        for (int x = 0; x < w; x++, out += channels) {
            uint32_t p = row[x];
            unsigned a = p >> 24, r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
            if (has_alpha && a != 0 && a != 255) {
                r = (r * 255 + a / 2) / a;
                g = (g * 255 + a / 2) / a;
                b = (b * 255 + a / 2) / a;
            }
            out[0] = guchar(r);
            out[1] = guchar(g);
            out[2] = guchar(b);
            if (has_alpha)
                out[3] = guchar(a);
        }
    }
    return pixbuf;
}

// --------------------------------------------------------------- the panels

// The two halves of the main window beside the camera area. Only the x
// direction is shaded: the three arrow pairs share one picture each, so the
// panel must look the same behind all three rows.
constexpr int kPanelWidth = 175, kPanelHeight = 600;
constexpr int kRightPanelX = 625;

void panel_base(cairo_t *cr, bool camera_on_right)
{
    set_colour(cr, kPanel);
    cairo_paint(cr);
    // A faint lift towards the outer edge, falling off towards the picture.
    double outer = camera_on_right ? 0 : kPanelWidth;
    cairo_pattern_t *p = cairo_pattern_create_linear(outer, 0, kPanelWidth - outer, 0);
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0.035);
    cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 0.10);
    cairo_set_source(cr, p);
    cairo_paint(cr);
    cairo_pattern_destroy(p);
    // Bezel against the camera area.
    double edge = camera_on_right ? kPanelWidth - 1 : 0;
    double rim = camera_on_right ? kPanelWidth - 2 : 1;
    set_colour(cr, kPanelEdge);
    cairo_rectangle(cr, edge, 0, 1, kPanelHeight);
    cairo_fill(cr);
    set_colour(cr, kHairline);
    cairo_rectangle(cr, rim, 0, 1, kPanelHeight);
    cairo_fill(cr);
}

// Rows of the three live parameters on the left panel: their arrows' top.
struct ParameterRow {
    const char *caption;
    int y;
};
const ParameterRow kParameterRows[] = {{"EXPOSURE (s)", 367}, {"GAIN", 446}, {"GAMMA", 527}};

void draw_left_panel(cairo_t *cr)
{
    panel_base(cr, true);
    // Captions over the entries; the entries themselves are toolkit widgets
    // (60..115 wide), with the arrows at 29 and 118.
    for (const ParameterRow &row : kParameterRows) {
        draw_text(cr, row.caption, {10, true, 1.2}, kCaption, 87, row.y - 12);
        set_colour(cr, kHairline);
        cairo_rectangle(cr, 24, row.y - 4, 127, 1);
        cairo_fill(cr);
    }
    // A hairline that closes the light switches off from the parameters.
    set_colour(cr, kHairline);
    cairo_rectangle(cr, 24, 338, 127, 1);
    cairo_fill(cr);
}

void draw_right_panel(cairo_t *cr)
{
    panel_base(cr, false);
    draw_text(cr, "XELTA", {17, true, 3.0}, kText, 106, 22, 0.85);
    draw_text(cr, "IMAGING SYSTEM", {7.5, true, 1.4}, kCaption, 106, 41);
}

// ------------------------------------------------------------- button faces

enum class Face { Up, Down, Unavailable, UnavailableDown };

bool is_down(Face f)
{
    return f == Face::Down || f == Face::UnavailableDown;
}

bool is_unavailable(Face f)
{
    return f == Face::Unavailable || f == Face::UnavailableDown;
}

// The raised (or pressed-in) body of a button, with the ink for its content.
Rgb draw_face(cairo_t *cr, Rect body, Face face, const Accent &accent, double radius = 8)
{
    // Drop shadow under raised faces; a pressed face sits flush.
    if (!is_down(face)) {
        rounded_rect(cr, {body.x, body.y + 1.5, body.w, body.h}, radius);
        set_colour(cr, rgb(0x000000), 0.55);
        cairo_fill(cr);
    }
    rounded_rect(cr, body, radius);
    Rgb ink = kText;
    switch (face) {
    case Face::Up:
        fill_vertical(cr, body, kFaceTop, kFaceBottom);
        break;
    case Face::Down:
        fill_vertical(cr, body, accent.top, accent.bottom);
        ink = accent.ink;
        break;
    case Face::Unavailable:
    case Face::UnavailableDown:
        fill_vertical(cr, body, rgb(0x262c33), rgb(0x1e2329));
        ink = rgb(0x5d6773);
        break;
    }
    cairo_new_path(cr);

    cairo_save(cr);
    rounded_rect(cr, body, radius);
    cairo_clip(cr);
    if (is_down(face)) {
        // Pressed in: the upper rim throws a shadow onto the face.
        cairo_pattern_t *p = cairo_pattern_create_linear(0, body.y, 0, body.y + 9);
        cairo_pattern_add_color_stop_rgba(p, 0, 0, 0, 0, 0.45);
        cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 0);
        cairo_set_source(cr, p);
        cairo_paint(cr);
        cairo_pattern_destroy(p);
    } else if (face == Face::Up) {
        // Raised: a light top rim.
        rounded_rect(cr, inset(body, 1), radius - 1);
        cairo_pattern_t *p = cairo_pattern_create_linear(0, body.y, 0, body.y + body.h);
        cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0.22);
        cairo_pattern_add_color_stop_rgba(p, 0.5, 1, 1, 1, 0.0);
        cairo_set_source(cr, p);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        cairo_pattern_destroy(p);
    }
    cairo_restore(cr);

    rounded_rect(cr, {body.x + 0.5, body.y + 0.5, body.w - 1, body.h - 1}, radius - 0.5);
    set_colour(cr, is_unavailable(face) ? rgb(0x323942) : kFaceEdge);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    return ink;
}

// Two strokes over a face that cannot be used.
void cross_out(cairo_t *cr, Rect body)
{
    cairo_save(cr);
    rounded_rect(cr, body, 8);
    cairo_clip(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 3);
    set_colour(cr, rgb(0xb04a42), 0.75);
    Rect r = inset(body, 10);
    line(cr, r.x, r.y, r.x + r.w, r.y + r.h);
    line(cr, r.x + r.w, r.y, r.x, r.y + r.h);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// -------------------------------------------------------------------- icons
//
// Each icon is drawn centred on (cx, cy) inside a box of s x s pixels, in the
// ink colour; `lit` is set when the button is pressed or switched on.

struct Pen {
    cairo_t *cr;
    double cx, cy, s;
    Rgb ink;
    bool lit;
    double X(double u) const { return cx + u * s; }
    double Y(double v) const { return cy + v * s; }
    void width(double w) const { cairo_set_line_width(cr, std::fmax(1.0, w * s)); }
    void colour(double alpha = 1.0) const { set_colour(cr, ink, alpha); }
};

using Icon = void (*)(const Pen &);

// The visible height of the picture: a double arrow between two bars.
void icon_size(const Pen &p)
{
    cairo_t *cr = p.cr;
    p.colour();
    cairo_rectangle(cr, p.X(-0.40), p.Y(-0.46), 0.80 * p.s, 0.10 * p.s);
    cairo_rectangle(cr, p.X(-0.40), p.Y(0.36), 0.80 * p.s, 0.10 * p.s);
    cairo_fill(cr);
    p.width(0.09);
    line(cr, p.cx, p.Y(-0.18), p.cx, p.Y(0.18));
    cairo_stroke(cr);
    triangle(cr, p.cx, p.Y(-0.22), 0.34 * p.s, 0.18 * p.s, true);
    triangle(cr, p.cx, p.Y(0.22), 0.34 * p.s, 0.18 * p.s, false);
    cairo_fill(cr);
}

void icon_grid(const Pen &p)
{
    cairo_t *cr = p.cr;
    double h = 0.42;
    p.width(0.08);
    p.colour();
    cairo_rectangle(cr, p.X(-h), p.Y(-h), 2 * h * p.s, 2 * h * p.s);
    for (double t : {-h / 3, h / 3}) {
        line(cr, p.X(t), p.Y(-h), p.X(t), p.Y(h));
        line(cr, p.X(-h), p.Y(t), p.X(h), p.Y(t));
    }
    cairo_stroke(cr);
}

void icon_freeze(const Pen &p)
{
    cairo_t *cr = p.cr;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    p.width(0.08);
    p.colour();
    for (int i = 0; i < 6; i++) {
        double a = i * M_PI / 3 - M_PI / 2, ca = std::cos(a), sa = std::sin(a);
        line(cr, p.cx, p.cy, p.X(0.46 * ca), p.Y(0.46 * sa));
        for (double side : {-1.0, 1.0}) {
            double b = a + side * M_PI / 4;
            double bx = 0.27 * ca, by = 0.27 * sa;
            line(cr, p.X(bx), p.Y(by), p.X(bx + 0.17 * std::cos(b)), p.Y(by + 0.17 * std::sin(b)));
        }
    }
    cairo_stroke(cr);
}

void icon_capture(const Pen &p)
{
    cairo_t *cr = p.cr;
    p.width(0.08);
    p.colour();
    rounded_rect(cr, {p.X(-0.46), p.Y(-0.26), 0.92 * p.s, 0.64 * p.s}, 0.1 * p.s);
    cairo_stroke(cr);
    // Viewfinder hump.
    cairo_move_to(cr, p.X(-0.18), p.Y(-0.26));
    cairo_line_to(cr, p.X(-0.12), p.Y(-0.40));
    cairo_line_to(cr, p.X(0.12), p.Y(-0.40));
    cairo_line_to(cr, p.X(0.18), p.Y(-0.26));
    cairo_stroke(cr);
    cairo_arc(cr, p.cx, p.Y(0.06), 0.19 * p.s, 0, 2 * M_PI);
    cairo_stroke(cr);
    // The record dot: red on the idle face, plain ink once pressed.
    cairo_arc(cr, p.cx, p.Y(0.06), 0.085 * p.s, 0, 2 * M_PI);
    if (p.lit)
        p.colour();
    else
        set_colour(cr, rgb(0xff5a4a));
    cairo_fill(cr);
}

void icon_info(const Pen &p)
{
    cairo_t *cr = p.cr;
    p.width(0.08);
    p.colour();
    cairo_arc(cr, p.cx, p.cy, 0.42 * p.s, 0, 2 * M_PI);
    cairo_stroke(cr);
    cairo_arc(cr, p.cx, p.Y(-0.19), 0.065 * p.s, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_rectangle(cr, p.X(-0.055), p.Y(-0.06), 0.11 * p.s, 0.32 * p.s);
    cairo_fill(cr);
}

void icon_title(const Pen &p)
{
    cairo_t *cr = p.cr;
    p.colour();
    cairo_rectangle(cr, p.X(-0.36), p.Y(-0.44), 0.72 * p.s, 0.13 * p.s);
    cairo_rectangle(cr, p.X(-0.065), p.Y(-0.44), 0.13 * p.s, 0.56 * p.s);
    cairo_fill(cr);
    p.width(0.07);
    line(cr, p.X(-0.42), p.Y(0.27), p.X(0.42), p.Y(0.27));
    line(cr, p.X(-0.42), p.Y(0.42), p.X(0.16), p.Y(0.42));
    p.colour(0.7);
    cairo_stroke(cr);
}

void folder_path(const Pen &p)
{
    cairo_t *cr = p.cr;
    cairo_move_to(cr, p.X(-0.46), p.Y(-0.32));
    cairo_line_to(cr, p.X(-0.12), p.Y(-0.32));
    cairo_line_to(cr, p.X(-0.02), p.Y(-0.20));
    cairo_line_to(cr, p.X(0.46), p.Y(-0.20));
    cairo_line_to(cr, p.X(0.46), p.Y(0.36));
    cairo_line_to(cr, p.X(-0.46), p.Y(0.36));
    cairo_close_path(cr);
}

void icon_load(const Pen &p)
{
    cairo_t *cr = p.cr;
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    folder_path(p);
    p.colour(0.22);
    cairo_fill_preserve(cr);
    p.colour();
    p.width(0.08);
    cairo_stroke(cr);
    // A picture being taken out of it.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    line(cr, p.cx, p.Y(0.22), p.cx, p.Y(-0.04));
    cairo_stroke(cr);
    triangle(cr, p.cx, p.Y(-0.06), 0.30 * p.s, 0.18 * p.s, true);
    cairo_fill(cr);
}

void icon_print(const Pen &p)
{
    cairo_t *cr = p.cr;
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    p.width(0.08);
    p.colour();
    cairo_rectangle(cr, p.X(-0.26), p.Y(-0.44), 0.52 * p.s, 0.24 * p.s);
    cairo_stroke(cr);
    rounded_rect(cr, {p.X(-0.46), p.Y(-0.20), 0.92 * p.s, 0.40 * p.s}, 0.08 * p.s);
    cairo_stroke(cr);
    cairo_rectangle(cr, p.X(-0.26), p.Y(0.06), 0.52 * p.s, 0.38 * p.s);
    p.colour(0.25);
    cairo_fill_preserve(cr);
    p.colour();
    cairo_stroke(cr);
    p.width(0.05);
    line(cr, p.X(-0.14), p.Y(0.20), p.X(0.14), p.Y(0.20));
    line(cr, p.X(-0.14), p.Y(0.31), p.X(0.08), p.Y(0.31));
    cairo_stroke(cr);
    cairo_arc(cr, p.X(0.32), p.Y(-0.08), 0.045 * p.s, 0, 2 * M_PI);
    cairo_fill(cr);
}

void icon_system(const Pen &p)
{
    cairo_t *cr = p.cr;
    const int teeth = 8;
    for (int i = 0; i < 2 * teeth; i++) {
        double a0 = i * M_PI / teeth, a1 = (i + 1) * M_PI / teeth;
        double r = (i % 2 == 0) ? 0.46 : 0.34;
        double pad = (i % 2 == 0) ? 0.12 : -0.12; // narrower tooth tops
        double aa = a0 + pad * (a1 - a0), ab = a1 - pad * (a1 - a0);
        if (i == 0)
            cairo_move_to(cr, p.X(r * std::cos(aa)), p.Y(r * std::sin(aa)));
        else
            cairo_line_to(cr, p.X(r * std::cos(aa)), p.Y(r * std::sin(aa)));
        cairo_line_to(cr, p.X(r * std::cos(ab)), p.Y(r * std::sin(ab)));
    }
    cairo_close_path(cr);
    cairo_new_sub_path(cr);
    cairo_arc_negative(cr, p.cx, p.cy, 0.15 * p.s, 2 * M_PI, 0);
    p.colour();
    cairo_fill(cr);
}

// Half light, half dark, with a disc that swaps them: the negative view.
void icon_negative(const Pen &p)
{
    cairo_t *cr = p.cr;
    Rect sq = {p.X(-0.42), p.Y(-0.42), 0.84 * p.s, 0.84 * p.s};
    cairo_push_group(cr);
    cairo_rectangle(cr, sq.x, sq.y, sq.w / 2, sq.h);
    p.colour();
    cairo_fill(cr);
    cairo_arc(cr, p.cx, p.cy, 0.22 * p.s, -M_PI / 2, M_PI / 2);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_arc(cr, p.cx, p.cy, 0.22 * p.s, M_PI / 2, 3 * M_PI / 2);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_rectangle(cr, sq.x, sq.y, sq.w, sq.h);
    p.width(0.07);
    p.colour();
    cairo_stroke(cr);
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
}

void icon_room_light(const Pen &p)
{
    cairo_t *cr = p.cr;
    double by = -0.05, r = 0.25;
    if (p.lit) {
        glow(cr, p.cx, p.Y(by), 0.62 * p.s, rgb(0xffffff), 0.55);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        p.width(0.06);
        p.colour();
        for (int i = 0; i < 7; i++) {
            double a = M_PI + i * M_PI / 6;
            line(cr, p.X(0.33 * std::cos(a)), p.Y(by + 0.33 * std::sin(a)), p.X(0.43 * std::cos(a)),
                 p.Y(by + 0.43 * std::sin(a)));
        }
        cairo_stroke(cr);
    }
    // Bulb and neck in one outline.
    cairo_arc(cr, p.cx, p.Y(by), r * p.s, M_PI * 0.78, M_PI * 2.22);
    cairo_line_to(cr, p.X(0.11), p.Y(0.24));
    cairo_line_to(cr, p.X(-0.11), p.Y(0.24));
    cairo_close_path(cr);
    if (p.lit) {
        set_colour(cr, rgb(0xffffff));
        cairo_fill_preserve(cr);
    }
    p.colour();
    p.width(0.075);
    cairo_stroke(cr);
    // Screw base.
    cairo_rectangle(cr, p.X(-0.11), p.Y(0.29), 0.22 * p.s, 0.06 * p.s);
    cairo_rectangle(cr, p.X(-0.08), p.Y(0.39), 0.16 * p.s, 0.06 * p.s);
    cairo_fill(cr);
}

void icon_bg_led(const Pen &p)
{
    cairo_t *cr = p.cr;
    Rect board = {p.X(-0.48), p.Y(-0.30), 0.96 * p.s, 0.60 * p.s};
    rounded_rect(cr, board, 0.08 * p.s);
    p.colour(p.lit ? 0.0 : 0.15);
    cairo_fill_preserve(cr);
    p.colour();
    p.width(0.07);
    cairo_stroke(cr);
    for (int row = 0; row < 2; row++)
        for (int col = 0; col < 4; col++) {
            double x = p.X(-0.33 + col * 0.22), y = p.Y(-0.12 + row * 0.24);
            if (p.lit)
                glow(cr, x, y, 0.16 * p.s, rgb(0xffffff), 0.7);
            cairo_arc(cr, x, y, 0.065 * p.s, 0, 2 * M_PI);
            p.colour(p.lit ? 1.0 : 0.55);
            cairo_fill(cr);
        }
}

void icon_white_plate(const Pen &p)
{
    cairo_t *cr = p.cr;
    // A plate seen at a slant, light rising from it.
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, p.X(-0.34), p.Y(0.06));
    cairo_line_to(cr, p.X(0.34), p.Y(0.06));
    cairo_line_to(cr, p.X(0.48), p.Y(0.38));
    cairo_line_to(cr, p.X(-0.48), p.Y(0.38));
    cairo_close_path(cr);
    p.colour(p.lit ? 1.0 : 0.2);
    cairo_fill_preserve(cr);
    p.colour();
    p.width(0.07);
    cairo_stroke(cr);
    if (p.lit)
        glow(cr, p.cx, p.Y(0.0), 0.5 * p.s, rgb(0xffffff), 0.6);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    p.width(0.07);
    p.colour(p.lit ? 1.0 : 0.45);
    for (double u : {-0.26, 0.0, 0.26}) {
        line(cr, p.X(u), p.Y(-0.06), p.X(u * 1.25), p.Y(-0.40));
    }
    cairo_stroke(cr);
}

void icon_arrow_up(const Pen &p)
{
    triangle(p.cr, p.cx, p.cy, p.s, 0.75 * p.s, true);
    p.colour();
    cairo_fill(p.cr);
}

void icon_arrow_down(const Pen &p)
{
    triangle(p.cr, p.cx, p.cy, p.s, 0.75 * p.s, false);
    p.colour();
    cairo_fill(p.cr);
}

// --------------------------------------------------------- button contents

// Where the icon goes relative to the label.
enum class Arrange {
    Beside,  // wide buttons: icon left of the word
    Above,   // small square buttons
    Lamp,    // light switches: icon, word and an ON/OFF lamp
    Alone,   // the parameter arrows: the sign without a word
};

struct Button {
    const char *up, *down; // image names of the normal and the pressed picture
    Rect body;             // the face in window coordinates
    int x, y;              // where the picture sits in the window
    const char *label;
    Icon icon;
    Arrange arrange;
    const Accent *accent;  // colour of the pressed / switched-on face
    bool unavailable = false;
};

// Faces in window coordinates. The right column runs from 643 to 780, the
// size/grid and info/title pairs split it at 711; the light switches stack
// from y 48 with no gap, so every face keeps a 3-pixel margin of panel.
const Button kButtons[] = {
    {"size_image", "size_d_image", {646, 65, 63, 60}, 643, 62, "Size", icon_size, Arrange::Above, &kBlue},
    {"grid_image", "grid_d_image", {714, 65, 63, 60}, 711, 62, "Grid", icon_grid, Arrange::Above, &kBlue},
    {"freeze_image", "freeze_d_image", {646, 131, 131, 61}, 643, 128, "Freeze", icon_freeze, Arrange::Beside, &kIce},
    {"capture_image", "capture_d_image", {646, 198, 131, 59}, 643, 195, "Capture", icon_capture, Arrange::Beside, &kRed},
    {"addinfo_image", "addinfo_d_image", {646, 263, 63, 59}, 643, 260, "Info", icon_info, Arrange::Above, &kBlue},
    {"title_image", "title_d_image", {714, 263, 63, 59}, 711, 260, "Title", icon_title, Arrange::Above, &kBlue},
    {"load_image", "load_d_image", {646, 328, 131, 60}, 643, 325, "Load", icon_load, Arrange::Beside, &kBlue},
    {"usbprint_image", "usbprint_d_image", {646, 394, 131, 61}, 643, 391, "Print", icon_print, Arrange::Beside, &kBlue},
    {"sys_image", "sys_d_image", {646, 461, 131, 59}, 643, 458, "System", icon_system, Arrange::Beside, &kBlue},
    {"reverse_image", "reverse_d_image", {646, 526, 131, 61}, 643, 523, "Negative", icon_negative, Arrange::Beside, &kBlue},
    {"led_image", "led_d_image", {24, 51, 128, 83}, 21, 48, "Room light", icon_room_light, Arrange::Lamp, &kAmber},
    {"bg_led_image", "bg_led_d_image", {24, 140, 128, 93}, 21, 137, "BG-LED", icon_bg_led, Arrange::Lamp, &kLedBlue},
    {"bg_led_image_disable", "bg_led_d_image_disable", {24, 140, 128, 93}, 21, 137, "BG-LED", icon_bg_led, Arrange::Lamp, &kLedBlue, true},
    {"white_plate_image", "white_plate_d_image", {24, 239, 128, 90}, 21, 236, "White plate", icon_white_plate, Arrange::Lamp, &kWhite},
    // The arrows are shared by the three parameter rows; the panel looks the
    // same behind each, so the exposure row stands for all.
    {"exposure_down_image", "exposure_down_d_image", {30, 368, 26, 50}, 29, 367, "", icon_arrow_down, Arrange::Alone, &kBlue},
    {"exposure_up_image", "exposure_up_d_image", {119, 368, 26, 50}, 118, 367, "", icon_arrow_up, Arrange::Alone, &kBlue},
};

// The ON/OFF lamp at the foot of a light switch.
void draw_state_lamp(cairo_t *cr, double cx, double cy, bool on, Rgb ink, Face face)
{
    Rect pill = {cx - 17, cy - 7, 34, 14};
    rounded_rect(cr, pill, 7);
    if (on)
        set_colour(cr, rgb(0xffffff), 0.9);
    else
        set_colour(cr, rgb(0x000000), 0.35);
    cairo_fill(cr);
    Rgb text = on ? kTextDark : (is_unavailable(face) ? ink : kCaption);
    draw_text(cr, on ? "ON" : "OFF", {9, true, 0.8}, text, cx, cy);
}

void draw_button_content(cairo_t *cr, const Button &b, Rect body, Face face, Rgb ink)
{
    bool lit = face == Face::Down;
    double dy = is_down(face) ? 1 : 0; // pressed content sinks by a pixel
    switch (b.arrange) {
    case Arrange::Beside: {
        const double icon = 28, gap = 10;
        TextStyle style{15};
        double tw = text_width(cr, b.label, style);
        double left = std::round(body.cx() - (icon + gap + tw) / 2);
        b.icon({cr, left + icon / 2, body.cy() + dy, icon, ink, lit});
        draw_text(cr, b.label, style, ink, left + icon + gap + tw / 2, body.cy() + dy);
        break;
    }
    case Arrange::Above:
        b.icon({cr, body.cx(), body.y + 21 + dy, 24, ink, lit});
        draw_text(cr, b.label, {12}, ink, body.cx(), body.y + body.h - 13 + dy);
        break;
    case Arrange::Lamp: {
        double icon = 32;
        double top = body.y + (body.h - 74) / 2; // icon, label and lamp as one block
        b.icon({cr, body.cx(), top + icon / 2 + dy, icon, ink, lit});
        draw_text(cr, b.label, {13}, ink, body.cx(), top + icon + 12 + dy);
        draw_state_lamp(cr, body.cx(), top + icon + 33 + dy, lit, ink, face);
        break;
    }
    case Arrange::Alone:
        b.icon({cr, body.cx(), body.cy() + dy, 16, ink, lit});
        break;
    }
}

// --------------------------------------------------------- the drawn images

struct Drawn {
    std::map<std::string, cairo_surface_t *> images;

    // Runs `draw` on a fresh canvas of the listed size and keeps the result.
    void draw(const std::string &name, const std::function<void(cairo_t *, int, int)> &draw)
    {
        const ImageInfo &info = image_info(name);
        if (images.count(name) != 0)
            fail(name + " is drawn twice");
        Canvas canvas(info.width, info.height);
        draw(canvas.cr, info.width, info.height);
        if (cairo_status(canvas.cr) != CAIRO_STATUS_SUCCESS)
            fail(name + ": " + cairo_status_to_string(cairo_status(canvas.cr)));
        images[name] = cairo_surface_reference(canvas.surface);
    }

    cairo_surface_t *get(const std::string &name) const
    {
        auto it = images.find(name);
        if (it == images.end())
            fail(name + " is used before it is drawn");
        return it->second;
    }

    ~Drawn()
    {
        for (auto &entry : images)
            cairo_surface_destroy(entry.second);
    }
};

// Copies what lies behind a picture placed at (x, y) of the main window.
void paint_panel_behind(cairo_t *cr, const Drawn &drawn, int x, int y)
{
    bool right = x >= kRightPanelX;
    cairo_surface_t *panel = drawn.get(right ? "right_bg_image" : "left_bg_image");
    cairo_set_source_surface(cr, panel, -(x - (right ? kRightPanelX : 0)), -y);
    cairo_paint(cr);
}

void draw_panels(Drawn &drawn)
{
    drawn.draw("left_bg_image", [](cairo_t *cr, int, int) { draw_left_panel(cr); });
    drawn.draw("right_bg_image", [](cairo_t *cr, int, int) { draw_right_panel(cr); });
}

void draw_buttons(Drawn &drawn)
{
    for (const Button &b : kButtons) {
        for (bool down : {false, true}) {
            Face face = b.unavailable ? (down ? Face::UnavailableDown : Face::Unavailable)
                                      : (down ? Face::Down : Face::Up);
            drawn.draw(down ? b.down : b.up, [&](cairo_t *cr, int, int) {
                paint_panel_behind(cr, drawn, b.x, b.y);
                Rect body = {b.body.x - b.x, b.body.y - b.y, b.body.w, b.body.h};
                double radius = b.arrange == Arrange::Alone ? 6 : 8;
                Rgb ink = draw_face(cr, body, face, *b.accent, radius);
                draw_button_content(cr, b, body, face, ink);
                if (b.unavailable) {
                    cross_out(cr, body);
                    // Faded into the panel as well as greyed.
                    cairo_push_group(cr);
                    paint_panel_behind(cr, drawn, b.x, b.y);
                    cairo_pop_group_to_source(cr);
                    cairo_paint_with_alpha(cr, 0.25);
                }
            });
        }
    }
}

// ------------------------------------------------------------- status icons

// Small dark badges on the panels, each with a coloured sign and a caption,
// shown by the workers while the thing they stand for is there.
struct StatusIcon {
    const char *name;
    int x, y; // in the main window
    const char *caption;
    Rgb colour;
    void (*sign)(cairo_t *, double cx, double cy, Rgb c);
};

void sign_printer(cairo_t *cr, double cx, double cy, Rgb c)
{
    icon_print({cr, cx, cy, 19, c, false});
}

void sign_usb_disk(cairo_t *cr, double cx, double cy, Rgb c)
{
    set_colour(cr, c);
    rounded_rect(cr, {cx - 13, cy - 5.5, 19, 11}, 2.5);
    cairo_fill(cr);
    cairo_rectangle(cr, cx + 6.5, cy - 4, 1, 8);
    cairo_set_line_width(cr, 1.5);
    cairo_rectangle(cr, cx + 7.75, cy - 3.75, 6, 7.5);
    cairo_stroke(cr);
    cairo_rectangle(cr, cx + 9.5, cy - 2, 1.5, 1.5);
    cairo_rectangle(cr, cx + 9.5, cy + 0.5, 1.5, 1.5);
    cairo_fill(cr);
}

void sign_filter(cairo_t *cr, double cx, double cy, Rgb c)
{
    cairo_pattern_t *p = cairo_pattern_create_radial(cx - 3, cy - 3, 1, cx, cy, 9);
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0.9);
    cairo_pattern_add_color_stop_rgba(p, 1, c.r, c.g, c.b, 0.85);
    cairo_arc(cr, cx, cy, 7.5, 0, 2 * M_PI);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_arc(cr, cx, cy, 9.5, 0, 2 * M_PI);
    set_colour(cr, c);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
}

void sign_saturation(cairo_t *cr, double cx, double cy, Rgb c)
{
    // A histogram running into its ceiling.
    const double heights[] = {4, 7, 10, 14, 18};
    for (int i = 0; i < 5; i++) {
        double h = heights[i];
        cairo_rectangle(cr, cx - 13 + i * 5.4, cy + 9 - h, 4, h);
        set_colour(cr, i == 4 ? c : rgb(0xc9d3de));
        cairo_fill(cr);
    }
    cairo_rectangle(cr, cx - 14, cy - 10, 28, 1.5);
    set_colour(cr, c);
    cairo_fill(cr);
}

const StatusIcon kStatusIcons[] = {
    {"filter_image", 21, 9, "FILTER", rgb(0xf0b43c), sign_filter},
    {"usb_print_image", 65, 9, "PRINTER", rgb(0x6fd39a), sign_printer},
    {"usb_disk_image", 108, 9, "USB", rgb(0x6cbcf2), sign_usb_disk},
    {"saturation_icon", 625, 22, "SAT", rgb(0xff4a3d), sign_saturation},
};

void draw_status_icons(Drawn &drawn)
{
    for (const StatusIcon &icon : kStatusIcons) {
        drawn.draw(icon.name, [&](cairo_t *cr, int w, int h) {
            paint_panel_behind(cr, drawn, icon.x, icon.y);
            // Keep clear of the bezel where the badge touches the camera area.
            double left = icon.x == kRightPanelX ? 4 : 2;
            Rect badge = {left, 1, w - left - 2, h - 2.0};
            rounded_rect(cr, badge, 6);
            set_colour(cr, kBadge);
            cairo_fill_preserve(cr);
            set_colour(cr, icon.colour, 0.45);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            icon.sign(cr, badge.cx(), badge.y + 13.5, icon.colour);
            draw_text(cr, icon.caption, {7.5, true, 0.6}, icon.colour, badge.cx(), badge.y + badge.h - 7);
        });
    }
}

// --------------------------------------------- loaded-image window: tools

void tool_dismiss(const Pen &p)
{
    cairo_set_line_cap(p.cr, CAIRO_LINE_CAP_ROUND);
    p.width(0.12);
    p.colour();
    line(p.cr, p.X(-0.3), p.Y(-0.3), p.X(0.3), p.Y(0.3));
    line(p.cr, p.X(0.3), p.Y(-0.3), p.X(-0.3), p.Y(0.3));
    cairo_stroke(p.cr);
}

void tool_save(const Pen &p)
{
    cairo_t *cr = p.cr;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    p.width(0.09);
    p.colour();
    line(cr, p.cx, p.Y(-0.44), p.cx, p.Y(0.06));
    cairo_stroke(cr);
    triangle(cr, p.cx, p.Y(0.08), 0.40 * p.s, 0.24 * p.s, false);
    cairo_fill(cr);
    cairo_move_to(cr, p.X(-0.42), p.Y(0.10));
    cairo_line_to(cr, p.X(-0.42), p.Y(0.40));
    cairo_line_to(cr, p.X(0.42), p.Y(0.40));
    cairo_line_to(cr, p.X(0.42), p.Y(0.10));
    cairo_stroke(cr);
}

// A shape and its mirror image across a dashed axis.
void mirror(const Pen &p, bool across_horizontal_axis)
{
    cairo_t *cr = p.cr;
    cairo_save(cr);
    cairo_translate(cr, p.cx, p.cy);
    if (across_horizontal_axis)
        cairo_rotate(cr, M_PI / 2);
    const double s = p.s;
    cairo_move_to(cr, -0.08 * s, -0.36 * s);
    cairo_line_to(cr, -0.08 * s, 0.30 * s);
    cairo_line_to(cr, -0.46 * s, 0.30 * s);
    cairo_close_path(cr);
    p.colour();
    cairo_fill(cr);
    cairo_move_to(cr, 0.08 * s, -0.36 * s);
    cairo_line_to(cr, 0.08 * s, 0.30 * s);
    cairo_line_to(cr, 0.46 * s, 0.30 * s);
    cairo_close_path(cr);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    const double dash[] = {2, 2};
    cairo_set_dash(cr, dash, 2, 0);
    cairo_set_line_width(cr, 1);
    line(cr, 0, -0.48 * s, 0, 0.48 * s);
    p.colour(0.8);
    cairo_stroke(cr);
    cairo_restore(cr);
}

// ImageMagick's names: flip turns the picture upside down, flop mirrors it
// left to right.
void tool_flip(const Pen &p)
{
    mirror(p, true);
}

void tool_flop(const Pen &p)
{
    mirror(p, false);
}

void tool_crop(const Pen &p)
{
    cairo_t *cr = p.cr;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    p.width(0.1);
    p.colour();
    cairo_move_to(cr, p.X(-0.24), p.Y(-0.46));
    cairo_line_to(cr, p.X(-0.24), p.Y(0.24));
    cairo_line_to(cr, p.X(0.46), p.Y(0.24));
    cairo_move_to(cr, p.X(-0.46), p.Y(-0.24));
    cairo_line_to(cr, p.X(0.24), p.Y(-0.24));
    cairo_line_to(cr, p.X(0.24), p.Y(0.46));
    cairo_stroke(cr);
}

void tool_text(const Pen &p)
{
    draw_text(p.cr, "T", {21, true}, p.ink, p.cx, p.cy);
    cairo_rectangle(p.cr, p.X(-0.3), p.Y(0.38), 0.6 * p.s, 1.5);
    p.colour(0.7);
    cairo_fill(p.cr);
}

void tool_contrast(const Pen &p)
{
    cairo_t *cr = p.cr;
    cairo_arc(cr, p.cx, p.cy, 0.40 * p.s, 0, 2 * M_PI);
    p.width(0.08);
    p.colour();
    cairo_stroke(cr);
    cairo_arc(cr, p.cx, p.cy, 0.40 * p.s, -M_PI / 2, M_PI / 2);
    cairo_close_path(cr);
    cairo_fill(cr);
}

void turn_arrow(const Pen &p, bool clockwise)
{
    cairo_t *cr = p.cr;
    cairo_save(cr);
    cairo_translate(cr, p.cx, p.cy);
    if (!clockwise)
        cairo_scale(cr, -1, 1);
    const double r = 0.32 * p.s;
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, std::fmax(1.0, 0.1 * p.s));
    p.colour();
    cairo_arc(cr, 0, 0, r, -M_PI * 0.30, M_PI * 1.30);
    cairo_stroke(cr);
    // Arrowhead where the arc ends, pointing on along the turn.
    double a = M_PI * 1.30, ex = r * std::cos(a), ey = r * std::sin(a);
    cairo_save(cr);
    cairo_translate(cr, ex, ey);
    cairo_rotate(cr, a + M_PI / 2);
    cairo_move_to(cr, 0.20 * p.s, 0);
    cairo_line_to(cr, -0.08 * p.s, -0.17 * p.s);
    cairo_line_to(cr, -0.08 * p.s, 0.17 * p.s);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_restore(cr);
}

void tool_clockwise(const Pen &p)
{
    turn_arrow(p, true);
}

void tool_cclockwise(const Pen &p)
{
    turn_arrow(p, false);
}

struct Tool {
    const char *name;
    Icon icon;
};

const Tool kTools[] = {
    {"img_invert_image", icon_negative}, {"img_dismiss", tool_dismiss},     {"img_flip", tool_flip},
    {"img_flop", tool_flop},             {"img_crop", tool_crop},           {"img_text", tool_text},
    {"img_contrast", tool_contrast},     {"img_clockwise", tool_clockwise}, {"img_cclockwise", tool_cclockwise},
    {"img_save", tool_save},
};

// Toolbar icons go onto the toolkit's own buttons, so they are self-contained
// tiles with clear corners.
void draw_tools(Drawn &drawn)
{
    for (const Tool &tool : kTools) {
        drawn.draw(tool.name, [&](cairo_t *cr, int w, int h) {
            Rect tile = {1, 1, w - 2.0, h - 2.0};
            draw_face(cr, {tile.x, tile.y, tile.w, tile.h - 1}, Face::Up, kBlue, 6);
            tool.icon({cr, tile.cx(), tile.cy() - 0.5, 20, kText, false});
        });
    }
}

void draw_tabs(Drawn &drawn)
{
    struct {
        const char *name, *label;
        Rgb top, bottom;
    } const tabs[] = {
        {"img_loadimg_open", "Open", kBlue.top, kBlue.bottom},
        {"img_loadimg_close", "Close", kFaceTop, kFaceBottom},
    };
    for (const auto &tab : tabs) {
        drawn.draw(tab.name, [&](cairo_t *cr, int w, int h) {
            Rect r = {0, 0, double(w), double(h)};
            cairo_rectangle(cr, r.x, r.y, r.w, r.h);
            fill_vertical(cr, r, tab.top, tab.bottom);
            cairo_new_path(cr);
            cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
            set_colour(cr, kFaceEdge);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            cairo_rectangle(cr, 1, 1, w - 2, 1);
            set_colour(cr, rgb(0xffffff), 0.25);
            cairo_fill(cr);
            draw_text(cr, tab.label, {11}, kText, r.cx(), r.cy());
        });
    }
}

// ---------------------------------------------------------------- keyboard

// Character keys fit the tightest pitch of the table ("9" to "0", 51 pixels);
// Back and Enter take the room up to the punctuation column at 731.
constexpr int kKeyHeight = 50, kCharKeyWidth = 50, kBackWidth = 104, kEnterWidth = 100;

int key_width(const KeyboardKey &k)
{
    std::string t = k.text;
    return t == "Back" ? kBackWidth : t == "Enter" ? kEnterWidth : kCharKeyWidth;
}

constexpr int kBackdropWidth = 800, kBackdropHeight = 436;
const Rect kFormCard = {14, 10, 776, 186};
const Rect kKeyTray = {14, 202, 776, 231};
const Rgb kTray = rgb(0x1a222b);

void draw_backdrop(cairo_t *cr)
{
    set_colour(cr, rgb(0x0e1318));
    cairo_paint(cr);
    // The upper card holds the window's own widgets (disk, folders, name).
    rounded_rect(cr, {kFormCard.x + 0.5, kFormCard.y + 0.5, kFormCard.w - 1, kFormCard.h - 1}, 10);
    set_colour(cr, rgb(0x161d25));
    cairo_fill_preserve(cr);
    set_colour(cr, rgb(0x25303c));
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    // The keys sit on a flat tray, so their corners blend wherever they are.
    rounded_rect(cr, {kKeyTray.x + 0.5, kKeyTray.y + 0.5, kKeyTray.w - 1, kKeyTray.h - 1}, 12);
    set_colour(cr, kTray);
    cairo_fill_preserve(cr);
    set_colour(cr, rgb(0x2a3542));
    cairo_stroke(cr);
}

// Arrowhead pointing left with its tip at (tip_x, cy).
void arrowhead_left(cairo_t *cr, double tip_x, double cy, double length, double half_width)
{
    cairo_move_to(cr, tip_x, cy);
    cairo_line_to(cr, tip_x + length, cy - half_width);
    cairo_line_to(cr, tip_x + length, cy + half_width);
    cairo_close_path(cr);
    cairo_fill(cr);
}

// Left arrow of the Back key, return arrow of Enter.
void key_sign(cairo_t *cr, const std::string &text, double cx, double cy, Rgb ink)
{
    set_colour(cr, ink);
    cairo_set_line_width(cr, 2);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    if (text == "Back") {
        line(cr, cx + 9, cy, cx - 3, cy);
        cairo_stroke(cr);
        arrowhead_left(cr, cx - 10, cy, 8, 5);
    } else {
        cairo_move_to(cr, cx + 8, cy - 7);
        cairo_line_to(cr, cx + 8, cy + 2);
        cairo_line_to(cr, cx - 3, cy + 2);
        cairo_stroke(cr);
        arrowhead_left(cr, cx - 10, cy + 2, 8, 5);
    }
}

void draw_key(cairo_t *cr, cairo_surface_t *backdrop, const KeyboardKey &k, int w, int h, bool down)
{
    cairo_set_source_surface(cr, backdrop, -k.x, -k.y);
    cairo_paint(cr);
    Rect body = {2, 2, w - 4.0, h - 5.0};
    Rgb ink = draw_face(cr, body, down ? Face::Down : Face::Up, kBlue, 7);
    double cy = body.cy() + (down ? 1 : 0);
    std::string text = k.text;
    if (text == "Back" || text == "Enter") {
        TextStyle style{14};
        double tw = text_width(cr, text, style), sign = 20, gap = 6;
        double left = std::round(body.cx() - (sign + gap + tw) / 2);
        key_sign(cr, text, left + sign / 2, cy, ink);
        draw_text(cr, text, style, ink, left + sign + gap + tw / 2, cy);
    } else if (text == "_" || text == "-") {
        // As text these two are thin and sit off centre; bars read better.
        cairo_rectangle(cr, body.cx() - 8, text == "_" ? cy + 6 : cy - 1.5, 16, 3);
        set_colour(cr, ink);
        cairo_fill(cr);
    } else {
        draw_text(cr, text, {21}, ink, body.cx(), cy);
    }
}

void write_png(GdkPixbuf *pixbuf, const std::string &path)
{
    GError *error = nullptr;
    if (!gdk_pixbuf_save(pixbuf, path.c_str(), "png", &error, nullptr))
        fail(path + ": " + error->message);
}

void make_dir(const std::string &dir)
{
    if (g_mkdir_with_parents(dir.c_str(), 0755) != 0)
        fail(dir + ": cannot create the folder");
}

void write_keys(const Drawn &drawn, const std::string &up_dir, const std::string &down_dir)
{
    make_dir(up_dir);
    make_dir(down_dir);
    // The tray under the keys is flat, but taking the real backdrop keeps a
    // key right even if the tray is ever shaded.
    cairo_surface_t *backdrop = drawn.get("key_bg_image");
    for (const KeyboardKey &k : keyboard_keys) {
        char file[32];
        std::snprintf(file, sizeof file, "keyboard_%02d.png", k.picture);
        for (bool down : {false, true}) {
            Canvas canvas(key_width(k), kKeyHeight);
            draw_key(canvas.cr, backdrop, k, key_width(k), kKeyHeight, down);
            GdkPixbuf *pixbuf = to_pixbuf(canvas.surface, false);
            write_png(pixbuf, (down ? down_dir : up_dir) + "/" + file);
            g_object_unref(pixbuf);
        }
    }
}

// ------------------------------------------------------- the C++ output

// One record as a C++ definition. The pixel bytes go into a string literal:
// printable characters stay as they are, everything else becomes a
// three-digit octal escape, which cannot swallow a following digit.
void write_record(FILE *out, const std::string &name, GdkPixbuf *pixbuf)
{
    GdkPixdata pixdata;
    gpointer encoded = gdk_pixdata_from_pixbuf(&pixdata, pixbuf, TRUE);
    if ((pixdata.pixdata_type & GDK_PIXDATA_ENCODING_MASK) != GDK_PIXDATA_ENCODING_RLE)
        fail(name + ": the pixel data was not run-length encoded");
    guint data_length = pixdata.length - GDK_PIXDATA_HEADER_LENGTH;

    std::fprintf(out, "\n// %s: %ux%u %s\n", name.c_str(), pixdata.width, pixdata.height,
                 (pixdata.pixdata_type & GDK_PIXDATA_COLOR_TYPE_MASK) == GDK_PIXDATA_COLOR_TYPE_RGBA ? "RGBA"
                                                                                                   : "RGB");
    std::fprintf(out, "const GdkPixdata px_%s = {\n", name.c_str());
    std::fprintf(out, "    0x%x, %d, 0x%x, %u, %u, %u,\n", pixdata.magic, pixdata.length, pixdata.pixdata_type,
                 pixdata.rowstride, pixdata.width, pixdata.height);
    std::fprintf(out, "    (guint8 *)\"");
    int column = 0;
    for (guint i = 0; i < data_length; i++) {
        unsigned char c = pixdata.pixel_data[i];
        if (column >= 100) {
            std::fputs("\"\n    \"", out);
            column = 0;
        }
        if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
            std::fputc(c, out);
            column += 1;
        } else {
            std::fprintf(out, "\\%03o", c);
            column += 4;
        }
    }
    std::fputs("\"};\n", out);
    g_free(encoded);
}

void write_source(const Drawn &drawn, const std::string &path)
{
    std::string temporary = path + ".tmp";
    FILE *out = std::fopen(temporary.c_str(), "w");
    if (out == nullptr)
        fail(temporary + ": cannot write");
    std::fputs("// Written by tools/gen_images at build time; edit the generator, not this file.\n"
               "#include \"images/pixdata.h\"\n",
               out);
    for (const ImageInfo &info : kImages) {
        GdkPixbuf *pixbuf = to_pixbuf(drawn.get(info.name), info.has_alpha);
        write_record(out, info.name, pixbuf);
        g_object_unref(pixbuf);
    }
    if (std::fclose(out) != 0 || std::rename(temporary.c_str(), path.c_str()) != 0)
        fail(path + ": cannot write");
}

void write_preview(const Drawn &drawn, const std::string &dir)
{
    make_dir(dir);
    for (const ImageInfo &info : kImages) {
        GdkPixbuf *pixbuf = to_pixbuf(drawn.get(info.name), info.has_alpha);
        write_png(pixbuf, dir + "/" + info.name + ".png");
        g_object_unref(pixbuf);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: %s OUT.cpp KEY_UP_DIR KEY_DOWN_DIR [PREVIEW_DIR]\n", argv[0]);
        return 2;
    }
    Drawn drawn;
    draw_panels(drawn);
    draw_buttons(drawn);
    draw_status_icons(drawn);
    draw_tools(drawn);
    draw_tabs(drawn);
    drawn.draw("key_bg_image", [](cairo_t *cr, int, int) { draw_backdrop(cr); });

    for (const ImageInfo &info : kImages)
        if (drawn.images.count(info.name) == 0)
            fail(std::string("nothing draws ") + info.name);

    write_source(drawn, argv[1]);
    write_keys(drawn, argv[2], argv[3]);
    if (argc == 5)
        write_preview(drawn, argv[4]);
    return 0;
}
