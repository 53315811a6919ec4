/*
 * Builds the main window from tables: each row names the global widget pointer to fill, the
 * position in the layout and the handler to connect. createMainWindow first fills the picture
 * records from the loaded pixbufs, then places backgrounds, camera area, buttons, entries and
 * icons in one GtkLayout, and shows the window last. The tables are local to their functions, so
 * the pixbuf pointers in them are read at the call, which is why the images must be loaded before.
 * Touches then go straight from the widgets to the subsystems' handlers, apart from freeze and
 * capture, which pass through small wrappers here.
 */
#include "shell/main_window.h"

#include "acquisition/capture.h"
#include "acquisition/overlay_controls.h"
#include "cabinet/lights.h"
#include "camera/camera.h"
#include "editor/editor_loader.h"
#include "files/system_window.h"
#include "images/images.h"
#include "printing/print.h"
#include "shell/auto_exposure.h"
#include "shell/live_controls.h"
#include "shell/osk.h"
#include "shell/ui.h"

namespace {

constexpr int kWindowWidth = 800;
constexpr int kWindowHeight = 600;

// One row of the button table. The images are held by pointer and may be shared: the gain and
// gamma arrows draw the exposure arrows' pictures. A row that leaves out the last field gets
// kInPlace.
struct ButtonSpec {
    GtkWidget **widget;
    MyButtonImages *images;
    int x, y;
    GCallback on_release; // nullptr: the handler arrives with its subsystem
    gpointer data;
    bool press_feedback;  // arrows redraw as pressed while held
    // The arrows are narrower than a finger: each answers in a touch box
    // grown away from its entry (the down arrow's to the left, the up
    // arrow's to the right), the arrow drawn where it was.
    enum Grow { kInPlace, kLeftward, kRightward } grow = kInPlace;
};

// One row of the entry table. Where keypad is false, as for gamma, a touch on the entry opens no
// keypad.
struct EntrySpec {
    GtkWidget **widget;
    int x, y;
    GCallback on_changed;
    bool keypad;
};

struct IconSpec {
    GtkWidget **widget;
    GdkPixbuf **pixbuf;
    int x, y;
};

// Must run before any button is made, as place_buttons hands these records to mj_img_btn_new. A
// static table would copy the pixbuf pointers at program start, before they are loaded.
void init_button_images()
{
    struct {
        MyButtonImages *images;
        GdkPixbuf *up, *down;
    } const records[] = {
        {&size_images, size_image, size_d_image},
        {&grid_images, grid_image, grid_d_image},
        {&capture_images, capture_image, capture_d_image},
        {&addinfo_images, addinfo_image, addinfo_d_image},
        {&title_images, title_image, title_d_image},
        {&freeze_images, freeze_image, freeze_d_image},
        {&load_images, load_image, load_d_image},
        {&print_images, usbprint_image, usbprint_d_image},
        {&sys_images, sys_image, sys_d_image},
        {&led_images, led_image, led_d_image},
        {&bg_led_images, bg_led_image, bg_led_d_image},
        {&bg_led_images_disable, bg_led_image_disable, bg_led_d_image_disable},
        {&white_plate_images, white_plate_image, white_plate_d_image},
        {&exposure_up_images, exposure_up_image, exposure_up_d_image},
        {&exposure_down_images, exposure_down_image, exposure_down_d_image},
        {&reverse_images, reverse_image, reverse_d_image},
    };
    for (const auto &r : records)
        mj_btn_images_init(r.images, r.up, r.down);
}

// A search for the exposure would measure a paused camera: a freeze or a
// capture ends it first.
gboolean freeze_ending_search(GtkWidget *widget, GdkEventButton *event, gpointer data)
{
    end_auto_exposure();
    // The wrapped handler's result is passed on, so it still decides whether the release event
    // goes further.
    return freeze_clicked(widget, event, data);
}

gboolean capture_ending_search(GtkWidget *widget, GdkEventButton *event, gpointer data)
{
    end_auto_exposure();
    return capture_clicked(widget, event, data);
}

// The direction travels inside the pointer itself, so there is nothing to allocate or free; the
// arrow handlers expect exactly +1 or -1.
const gpointer kUp = GINT_TO_POINTER(+1);
const gpointer kDown = GINT_TO_POINTER(-1);

void place_buttons(GtkLayout *layout)
{
    const ButtonSpec buttons[] = {
        {&btn_size, &size_images, 643, 62, G_CALLBACK(size_clicked), nullptr, false},
        {&btn_grid, &grid_images, 711, 62, G_CALLBACK(grid_clicked), nullptr, false},
        {&btn_freeze, &freeze_images, 643, 128, G_CALLBACK(freeze_ending_search), nullptr, false},
        {&btn_capture, &capture_images, 643, 195, G_CALLBACK(capture_ending_search), nullptr, false},
        {&btn_addinfo, &addinfo_images, 643, 260, G_CALLBACK(addinfo_clicked), nullptr, false},
        {&btn_title, &title_images, 711, 260, G_CALLBACK(title_clicked), nullptr, false},
        {&btn_load_image, &load_images, 643, 325, G_CALLBACK(editor_load_clicked), nullptr, false},
        {&btn_print, &print_images, 643, 391, G_CALLBACK(print_clicked), nullptr, false},
        {&btn_sys, &sys_images, 643, 458, G_CALLBACK(sys_setup_clicked), nullptr, false},
        {&btn_reverse, &reverse_images, 643, 523, G_CALLBACK(reverse_clicked), nullptr, false},
        {&btn_led, &led_images, 21, 48, G_CALLBACK(led_clicked), nullptr, false},
        {&btn_bg_led, &bg_led_images, 21, 137, G_CALLBACK(bg_led_clicked), nullptr, false},
        // Covers the BG-LED button while frozen, so it takes the touch that
        // is refused then.
        {&btn_bg_led_disable, &bg_led_images_disable, 21, 137, G_CALLBACK(bg_led_clicked), nullptr, false},
        {&btn_white_plate, &white_plate_images, 21, 236, G_CALLBACK(white_plate_clicked), nullptr, false},
        {&btn_exposure_down, &exposure_down_images, 29, 367, G_CALLBACK(exp_updown_clicked), kDown, true,
          ButtonSpec::kLeftward},
        {&btn_exposure_up, &exposure_up_images, 118, 367, G_CALLBACK(exp_updown_clicked), kUp, true,
          ButtonSpec::kRightward},
        {&btn_gain_down, &exposure_down_images, 29, 446, G_CALLBACK(gain_updown_clicked), kDown, true,
          ButtonSpec::kLeftward},
        {&btn_gain_up, &exposure_up_images, 118, 446, G_CALLBACK(gain_updown_clicked), kUp, true,
          ButtonSpec::kRightward},
        {&btn_gamma_down, &exposure_down_images, 29, 527, G_CALLBACK(gamma_updown_clicked), kDown, true,
          ButtonSpec::kLeftward},
        {&btn_gamma_up, &exposure_up_images, 118, 527, G_CALLBACK(gamma_updown_clicked), kUp, true,
          ButtonSpec::kRightward},
    };
    for (const ButtonSpec &b : buttons) {
        GtkWidget *button = mj_img_btn_new(b.images);
        // Feedback first, so a release redraws the arrow before the step runs.
        if (b.press_feedback)
            mj_btn_attach_clicked_event(button);
        if (b.on_release != nullptr)
            g_signal_connect(button, "button-release-event", b.on_release, b.data);
        *b.widget = button;
        if (b.grow == ButtonSpec::kInPlace) {
            gtk_layout_put(layout, button, b.x, b.y);
            continue;
        }
        // The box is larger than the arrow, so it is put further left and up by the margin that
        // the arrow does not fill. With an arrow 30 px wide and a touch side of 50, dx is 20: the
        // exposure down box goes to x = 29 - 20 = 9, and the arrow at its right edge is still
        // drawn at 29.
        const bool leftward = b.grow == ButtonSpec::kLeftward;
        GtkWidget *box = touch_box_new(button, leftward ? 1 : 0, 0.5);
        GtkRequisition drawn;
        gtk_widget_size_request(button, &drawn);
        // A rightward box starts at the arrow's own left edge and needs no shift. MAX makes the
        // shift 0, not negative, when the arrow is already wider than the touch side.
        const int dx = leftward ? MAX(drawn.width, kTouchSide) - drawn.width : 0;
        const int dy = (MAX(drawn.height, kTouchSide) - drawn.height) / 2;
        gtk_layout_put(layout, box, b.x - dx, b.y - dy);
    }
}

// A value set by the program, from the keypad's OK for instance, reaches its subsystem through the
// entry's "changed" signal, so that connection is the path for the live values.
void place_entries(GtkLayout *layout)
{
    const EntrySpec entries[] = {
        {&en_exposure, 60, 368, G_CALLBACK(integ_exposure_changed), true},
        {&en_gain, 60, 447, G_CALLBACK(gain_changed), true},
        {&en_gamma, 60, 528, G_CALLBACK(gamma_changed), false},
    };
    for (const EntrySpec &e : entries) {
        GtkWidget *entry = gtk_entry_new();
        gtk_entry_set_alignment(GTK_ENTRY(entry), 0.5);
        // The entries never hide their text; naming the hidden-text mark
        // spares each entry a font search for it when its style arrives.
        gtk_entry_set_invisible_char(GTK_ENTRY(entry), '*');
        // This stops typing only; gtk_entry_set_text still works and still emits "changed".
        gtk_editable_set_editable(GTK_EDITABLE(entry), FALSE);
        gtk_widget_set_can_focus(entry, FALSE);
        gtk_widget_set_size_request(entry, 55, 50);
        g_signal_connect(entry, "changed", e.on_changed, nullptr);
        if (e.keypad)
            g_signal_connect(entry, "button-release-event", G_CALLBACK(osk_handler), GINT_TO_POINTER(0));
        gtk_layout_put(layout, entry, e.x, e.y);
        *e.widget = entry;
    }
}

// Each image takes its own reference to its pixbuf.
void place_status_icons(GtkLayout *layout)
{
    const IconSpec icons[] = {
        {&img_filter, &filter_image, 21, 9},
        {&img_usb_print, &usb_print_image, 65, 9},
        {&img_usb_disk, &usb_disk_image, 108, 9},
        {&img_saturation, &saturation_icon, 625, 22},
    };
    for (const IconSpec &i : icons) {
        *i.widget = gtk_image_new_from_pixbuf(*i.pixbuf);
        // Hidden until a worker shows it.
        gtk_widget_set_no_show_all(*i.widget, TRUE);
        gtk_layout_put(layout, *i.widget, i.x, i.y);
    }
}

} // namespace

void createMainWindow()
{
    init_button_images();

    mainwin = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    mainlayout = gtk_layout_new(nullptr, nullptr);
    GtkLayout *layout = GTK_LAYOUT(mainlayout);

    // The backgrounds go in first because children without a window of their own, such as the
    // status icons, are painted in the order they were added and would otherwise be covered.
    gtk_layout_put(layout, left_bg_image, 0, 0);
    gtk_layout_put(layout, right_bg_image, 625, 0);

    ccdimage = gtk_drawing_area_new();
    // The camera area fills the gap between the side panels: it starts at 175 and ends at 175 +
    // 450 = 625, where the right background begins.
    gtk_widget_set_size_request(ccdimage, 450, 600);
    g_signal_connect(ccdimage, "expose-event", G_CALLBACK(camera_area_expose_callback), nullptr);
    gtk_layout_put(layout, ccdimage, 175, 0);

    // This sets btn_bg_led_disable, so the flag below can only follow it, and must come before the
    // final gtk_widget_show_all.
    place_buttons(layout);
    // Shown only while frozen.
    gtk_widget_set_no_show_all(btn_bg_led_disable, TRUE);
    place_entries(layout);
    install_auto_exposure(ccdimage);
    place_status_icons(layout);

    gtk_container_add(GTK_CONTAINER(mainwin), mainlayout);
    // A GtkLayout asks for no room on behalf of its children, so the window needs its size set
    // explicitly.
    gtk_window_resize(GTK_WINDOW(mainwin), kWindowWidth, kWindowHeight);
    gtk_window_set_position(GTK_WINDOW(mainwin), GTK_WIN_POS_CENTER_ALWAYS);
    gtk_window_set_decorated(GTK_WINDOW(mainwin), FALSE);
    // Last, so that the window appears complete. It passes over the widgets marked no-show-all:
    // the four status icons and the disabled BG-LED button.
    gtk_widget_show_all(mainwin);
}
