#include "editor/crop.h"

#include "editor/freeimage_crop.h"
#include "editor/image_window.h"
#include "editor/loaded_image.h"
#include "editor/text_history.h"
#include "editor/work_files.h"
#include "shell/ui.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

select_area_filter_data crop_sel_data = {};
gboolean color_flag = FALSE;
gboolean crop_is_life = FALSE;
GtkWidget *btn_crop_apply = nullptr, *btn_crop_cancel = nullptr;

const char *const kCropTooSmallMarkup = "<span foreground=\"white\">Crop area is too small!</span>";

namespace {

constexpr int kGreenFrom = 256, kMoveFrom = 10, kAcceptAbove = 256;
constexpr int kUnknownJpegQuality = 95;

void keep(GtkWidget *widget, GtkWidget **handle)
{
    *handle = widget;
    g_signal_connect(widget, "destroy", G_CALLBACK(gtk_widget_destroyed), handle);
}

void place(GtkWidget *w, int x, int y, gboolean sensitive)
{
    if (w == nullptr || ld_layout == nullptr)
        return;
    gtk_fixed_move(GTK_FIXED(ld_layout), w, x, y);
    gtk_widget_set_sensitive(w, sensitive);
}

void set_overlay_colour(GtkWidget *window, const char *colour)
{
    GdkColor c;
    gdk_color_parse(colour, &c);
    gtk_widget_modify_bg(window, GTK_STATE_NORMAL, &c);
}

// A one-pixel frame: the rectangle without its inside.
void shape_as_frame(GtkWidget *window, int width, int height)
{
    GdkWindow *w = gtk_widget_get_window(window);
    if (w == nullptr)
        return;
    // A hole needs an inside: 3 x 3 leaves one of 1 x 1, while at 2 or less in either direction
    // the shape is removed and the window shows whole.
    if (width > 2 && height > 2) {
        GdkRectangle outer = {0, 0, width, height}, inner = {1, 1, width - 2, height - 2};
        GdkRegion *frame = gdk_region_rectangle(&outer);
        GdkRegion *hole = gdk_region_rectangle(&inner);
        gdk_region_subtract(frame, hole);
        gdk_window_shape_combine_region(w, frame, 0, 0);
        gdk_region_destroy(hole);
        gdk_region_destroy(frame);
    } else {
        gdk_window_shape_combine_region(w, nullptr, 0, 0);
    }
}

// The red message, shown without waiting for its answer.
void show_too_small()
{
    GtkWidget *message = new_red_message(GTK_BUTTONS_OK, kCropTooSmallMarkup);
    g_signal_connect(message, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(message);
}

void stop_crop()
{
    // Switching the button off emits "toggled", and the off branch of crop_image_toggled does the
    // clean-up. A button already off is left alone, so that does not run twice.
    if (btn_crop != nullptr && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(btn_crop)))
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_crop), FALSE);
}

int image_pixels(int shown_pixels, int image_size, int shown_size)
{
    // The division is done in double: with 1200 image pixels shown on 439, 100 shown pixels give
    // 273, where whole-number division would give 200. An empty shown size gives 0 instead of
    // being divided by.
    return shown_size > 0 ? int(double(image_size) / shown_size * shown_pixels) : 0;
}

} // namespace

CropArea map_crop_selection(const GdkRectangle &s, int image_width, int image_height, int shown_width,
                            int shown_height)
{
    // Corner and size are truncated separately, so the far edge can land a pixel short: at 1200 on
    // 439, x 102 and width 102 give 278 + 278 = 556, while 204 maps to 557.
    return CropArea{image_pixels(s.x, image_width, shown_width), image_pixels(s.y, image_height, shown_height),
                    image_pixels(s.width, image_width, shown_width),
                    image_pixels(s.height, image_height, shown_height)};
}

bool crop_frame_green(int image_width, int image_height)
{
    return image_width >= kGreenFrom && image_height >= kGreenFrom;
}

void build_crop_widgets(GtkWidget *layout)
{
    struct ButtonSpec {
        GtkWidget **widget;
        const char *stock;
        GCallback handler;
    };
    const ButtonSpec buttons[] = {{&btn_crop_apply, GTK_STOCK_APPLY, G_CALLBACK(crop_apply_clicked)},
                          {&btn_crop_cancel, GTK_STOCK_CANCEL, G_CALLBACK(crop_cancel_clicked)}};
    for (const ButtonSpec &s : buttons) {
        GtkWidget *button = gtk_button_new();
        gtk_button_set_image(GTK_BUTTON(button), gtk_image_new_from_stock(s.stock, GTK_ICON_SIZE_SMALL_TOOLBAR));
        gtk_widget_set_can_focus(button, FALSE);
        gtk_widget_set_sensitive(button, FALSE);
        g_signal_connect(button, "clicked", s.handler, nullptr);
        gtk_fixed_put(GTK_FIXED(layout), button, -100, -100);
        keep(button, s.widget);
    }
}

void crop_image_toggled(GtkToggleButton *toggle, gpointer data)
{
    if (gtk_toggle_button_get_active(toggle)) {
        close_text_undo();
        color_flag = FALSE;
        crop_is_life = FALSE;
        enter_edit_mode(EditMode::crop);
        // An overlay left from an earlier crop has to go before its window pointer is overwritten
        // below.
        destroy_overlay(&crop_sel_data);
        crop_sel_data.valid_rect = shown_image_screen_rect();
        const GdkRectangle &v = crop_sel_data.valid_rect;
        printf("Valid selection rect (%d, %d) - %d x %d\n", v.x, v.y, v.width, v.height);
        clear_selection(&crop_sel_data);
        crop_sel_data.window = create_select_window();
        g_signal_connect(crop_sel_data.window, "button-press-event", G_CALLBACK(crop_sel_button_press),
                         &crop_sel_data);
        g_signal_connect(crop_sel_data.window, "button-release-event", G_CALLBACK(crop_sel_button_release),
                         &crop_sel_data);
        g_signal_connect(crop_sel_data.window, "motion-notify-event", G_CALLBACK(crop_sel_motion_notify),
                         &crop_sel_data);
        grab_pointer_for(crop_sel_data.window);
        return;
    }
    destroy_overlay(&crop_sel_data);
    place(btn_crop_apply, -100, -100, FALSE);
    place(btn_crop_cancel, -100, -100, FALSE);
    printf("Stop crop!\n");
    leave_edit_mode();
}

gboolean crop_sel_button_press(GtkWidget *window, GdkEventButton *event, gpointer data)
{
    auto *sel = static_cast<select_area_filter_data *>(data);
    // Pointer and valid_rect are both in screen coordinates. A press off the image starts nothing,
    // and a second button during a drag does not move the fixed corner.
    if (!sel->button_pressed && rect_contains(sel->valid_rect, event->x_root, event->y_root)) {
        sel->button_pressed = TRUE;
        sel->rect.x = int(event->x_root);
        sel->rect.y = int(event->y_root);
    }
    return TRUE;
}

gboolean crop_sel_motion_notify(GtkWidget *window, GdkEventMotion *event, gpointer data)
{
    auto *sel = static_cast<select_area_filter_data *>(data);
    if (!sel->button_pressed || sel->window == nullptr || ld_image == nullptr)
        return TRUE;
    GdkRectangle request;
    // The press point stays a corner whichever way the drag goes: from (300, 200) to (250, 260)
    // gives x 250, y 200, 50 wide and 60 high.
    request.x = int(std::min<double>(sel->rect.x, event->x_root));
    request.y = int(std::min<double>(sel->rect.y, event->y_root));
    request.width = int(std::abs(event->x_root - sel->rect.x));
    request.height = int(std::abs(event->y_root - sel->rect.y));
    GdkRectangle cut;
    // The pointer may leave the image during a drag, so the frame is clipped to it. A drag without
    // width or height ends here too.
    if (!gdk_rectangle_intersect(&request, &sel->valid_rect, &cut) || cut.width <= 0 || cut.height <= 0) {
        gtk_window_move(GTK_WINDOW(sel->window), -100, -100);
        gtk_window_resize(GTK_WINDOW(sel->window), 10, 10);
        // The -1 marks that there is no frame. crop_is_life keeps its last value here, so the
        // release has to test both.
        sel->rect_image = GdkRectangle{-1, -1, 0, 0};
        return TRUE;
    }
    const int iw = image_pixels(cut.width, int(ld_image->columns), sel->valid_rect.width);
    const int ih = image_pixels(cut.height, int(ld_image->rows), sel->valid_rect.height);
    bool skip = false;
    if (!crop_frame_green(iw, ih)) {
        // Recoloured only when the state changes, not at each motion.
        if (color_flag)
            set_overlay_colour(sel->window, "red");
        color_flag = FALSE;
        crop_is_life = FALSE;
        // Below 10 image pixels either way, the overlay and rect_image keep their last place.
        // crop_is_life is FALSE by now, so the release refuses that older frame.
        skip = iw < kMoveFrom || ih < kMoveFrom;
    } else {
        if (!color_flag)
            set_overlay_colour(sel->window, "green");
        color_flag = TRUE;
        crop_is_life = TRUE;
    }
    if (!skip) {
        gtk_window_move(GTK_WINDOW(sel->window), cut.x, cut.y);
        gtk_window_resize(GTK_WINDOW(sel->window), cut.width, cut.height);
        // The shape does not follow a resize, so it is cut anew for each size.
        shape_as_frame(sel->window, cut.width, cut.height);
        // The frame is read at the release: the window has its new place now.
        sel->rect_image = GdkRectangle{cut.x - sel->valid_rect.x, cut.y - sel->valid_rect.y, cut.width, cut.height};
    }
    return TRUE;
}

gboolean crop_sel_button_release(GtkWidget *window, GdkEventButton *event, gpointer data)
{
    auto *sel = static_cast<select_area_filter_data *>(data);
    if (!sel->button_pressed)
        return TRUE;
    // The frame as the last motion placed the overlay (the window's own
    // position may still wait in the toolkit's queue): off the image when
    // the pointer left it.
    sel->rect = GdkRectangle{sel->valid_rect.x + sel->rect_image.x, sel->valid_rect.y + sel->rect_image.y,
                             sel->rect_image.width, sel->rect_image.height};
    // The grab has to end before the apply and cancel buttons can be clicked.
    release_pointer_grab();
    if (sel->rect_image.x >= 0 && sel->rect_image.y >= 0 && crop_is_life) {
        const DisplayFit fit = shown_fit();
        // The frame is relative to the shown image but the buttons to the layout, so the image's
        // place is added: an image at 30 and a frame at 100 put apply at 132 and cancel at 166.
        place(btn_crop_apply, fit.x + sel->rect_image.x + 2, fit.y + sel->rect_image.y + 2, TRUE);
        place(btn_crop_cancel, fit.x + sel->rect_image.x + 36, fit.y + sel->rect_image.y + 2, TRUE);
    } else {
        stop_crop();
        show_too_small();
    }
    printf("Crop selection finish!\n");
    return TRUE;
}

void crop_apply_clicked(GtkButton *button, gpointer data)
{
    if (crop_sel_data.window == nullptr || ld_image == nullptr || ld_image_info == nullptr) {
        stop_crop();
        return;
    }
    set_root_cursor(GDK_WATCH);
    run_pending_redraws();
    const CropArea a = map_crop_selection(crop_sel_data.rect_image, int(ld_image->columns), int(ld_image->rows),
                                          crop_sel_data.valid_rect.width, crop_sel_data.valid_rect.height);
    printf("x:%d y:%d w:%d h:%d\n", a.x, a.y, a.width, a.height);
    if (a.width > kAcceptAbove && a.height > kAcceptAbove) {
        const int type = crop_format_of(ld_image_info->filename);
        const std::string result = work_file(kCropResultName);
        // A JPEG is cut at the quality it was opened with, as every other
        // edit saves it; 95 when the file does not tell.
        const int quality = loaded_quality() > 0 ? int(loaded_quality()) : kUnknownJpegQuality;
        if (type >= 0 && flush_working_copy() &&
            freeimage_crop(work_file(kWorkingCopyName).c_str(), result.c_str(), type, a.x, a.y, a.x + a.width,
                           a.y + a.height, quality) == 1) {
            if (Image *cut = read_work_image(result)) {
                cut->quality = size_t(quality);
                set_current_image(cut);
                printf("Crop image success!\n");
                is_ld_image_duty = TRUE;
                write_working_copy();
                update_load_image_from_buffer();
            }
        }
    } else {
        show_too_small();
    }
    set_root_cursor(GDK_LEFT_PTR);
    stop_crop();
}

void crop_cancel_clicked(GtkButton *button, gpointer data)
{
    if (btn_text_create != nullptr)
        gtk_widget_set_sensitive(btn_text_create, TRUE);
    stop_crop();
}

// Leaves the toggle and the two buttons alone, unlike stop_crop.
void crop_window_closed()
{
    destroy_overlay(&crop_sel_data);
    clear_selection(&crop_sel_data);
}
