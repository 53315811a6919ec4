/*
 * Runs text mode, from picking a point on the shown image to drawing the text into the picture and
 * adjusting it. The toggle starts a selection; a press stores the point and puts up Apply and
 * Cancel, and Apply draws the text and shows a row of buttons for moving, changing, accepting or
 * taking it back. Redrawing depends on the file of the picture before the text:
 * text_cancel_redo_step must restore it before text_mapping_clicked draws again, or the new text
 * lands on top of the old one. text_sel_data carries the point between these steps.
 */
#include "editor/text_mode.h"

#include "editor/image_window.h"
#include "editor/loaded_image.h"
#include "editor/text_draw.h"
#include "editor/text_history.h"
#include "editor/work_files.h"
#include "files/full_osk.h"
#include "shell/osk.h"
#include "shell/ui.h"

#include <cstdio>

int text_fontsize = 48;
// The same size as text, kept for the font dialog to show when it opens.
std::string text_fontsize_def = "48";
std::string text_color = "red";
GtkWidget *lb_text = nullptr, *lb_text_dot = nullptr;
GtkWidget *btn_text_apply = nullptr, *btn_text_cancel = nullptr, *btn_text_move = nullptr, *btn_text_change = nullptr,
          *btn_text_font = nullptr, *btn_text_color = nullptr, *btn_text_cfmapply = nullptr,
          *btn_text_cfmcancel = nullptr;
select_area_filter_data text_sel_data = {};

const char *const kDrawTextFailedFormat =
    "<span foreground=\"white\">Draw text failed!\nDesc.:%s\nThe image is as it was.</span>";

namespace {

// Widgets are hidden by moving them far outside the layout, so they stay its children and need no
// new placing code to return.
constexpr int kOff = -2000;

struct Point {
    int x, y;
};
// Positions in the layout, worked out at the press and kept, because the row appears only later,
// when the text is applied.
Point text_rect_text, text_rect_apply, text_rect_cancel, text_rect_move, text_rect_change, text_rect_font,
    text_rect_color, text_rect_cfmapply, text_rect_cfmcancel;

void keep(GtkWidget *widget, GtkWidget **handle)
{
    *handle = widget;
    // The handle becomes null when the widget dies with its window, which the null tests in place
    // and set_label_font count on.
    g_signal_connect(widget, "destroy", G_CALLBACK(gtk_widget_destroyed), handle);
}

void place(GtkWidget *w, Point p, gboolean sensitive)
{
    if (w == nullptr || ld_layout == nullptr)
        return;
    gtk_fixed_move(GTK_FIXED(ld_layout), w, p.x, p.y);
    gtk_widget_set_sensitive(w, sensitive);
}

void hide_all_text_widgets()
{
    // The widgets are made insensitive as well as moved away; place skips those that do not exist.
    for (GtkWidget *w : {lb_text, lb_text_dot, btn_text_apply, btn_text_cancel, btn_text_move, btn_text_change,
                         btn_text_font, btn_text_color, btn_text_cfmapply, btn_text_cfmcancel})
        place(w, Point{kOff, kOff}, FALSE);
}

void show_row()
{
    place(btn_text_move, text_rect_move, TRUE);
    place(btn_text_change, text_rect_change, TRUE);
    place(btn_text_font, text_rect_font, TRUE);
    place(btn_text_color, text_rect_color, TRUE);
    place(btn_text_cfmapply, text_rect_cfmapply, TRUE);
    place(btn_text_cfmcancel, text_rect_cfmcancel, TRUE);
}

void save_off()
{
    if (btn_save != nullptr)
        gtk_widget_set_sensitive(btn_save, FALSE);
}

void set_label_font(int size)
{
    if (lb_text == nullptr)
        return;
    char font[32];
    // This changes only the label on the layout; the text in the picture takes its size from
    // text_fontsize.
    g_snprintf(font, sizeof font, "Tahoma %d", size);
    PangoFontDescription *d = pango_font_description_from_string(font);
    gtk_widget_modify_font(lb_text, d);
    pango_font_description_free(d);
}

void remember_row(int b, int d, int row_offset)
{
    // Six buttons 32 pixels apart, just below the point. With b 200 and row_offset 0 they stand at
    // x 136, 168, 200, 232, 264 and 296.
    const int q = row_offset, y = d + 10;
    text_rect_move = {b + q - 64, y};
    text_rect_change = {b + q - 32, y};
    text_rect_font = {b + q, y};
    text_rect_color = {b + q + 32, y};
    text_rect_cfmapply = {b + q + 64, y};
    text_rect_cfmcancel = {b + q + 96, y};
}

// The image point from the shown one, through the shown size.
void point_from_press(select_area_filter_data *data, const GdkEventButton *event)
{
    // Root coordinates are needed because the event's own x and y count from the overlay, not from
    // the image. With the image at screen x 300, a press at 420 gives 120.
    const int pos = int(event->x_root - data->valid_rect.x);
    data->rect_image.x = pos;
    data->rect_image.y = int(event->y_root - data->valid_rect.y);
    printf("text pos:%d\n", pos);
}

void leave_text_mode()
{
    leave_edit_mode();
    // Releasing the toggle emits "toggled", so text_image_toggled does the rest of the clearing
    // up: overlay, widgets and history buttons.
    if (btn_text_create != nullptr)
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_text_create), FALSE);
}

void start_selection(GCallback on_press)
{
    // An overlay left from the last selection goes first, since the record holds just one window
    // and its pointer is overwritten below.
    destroy_overlay(&text_sel_data);
    // Measured anew for each selection, because the editing window may have moved or the shown
    // size changed.
    text_sel_data.valid_rect = shown_image_screen_rect();
    // This also forgets the last point and button_pressed, so the next press is accepted.
    clear_selection(&text_sel_data);
    text_sel_data.window = create_select_window();
    g_signal_connect(text_sel_data.window, "button-press-event", on_press, &text_sel_data);
    grab_pointer_for(text_sel_data.window);
}

GtkWidget *stock_button(const char *stock, GtkWidget **handle)
{
    GtkWidget *button = gtk_button_new();
    gtk_button_set_image(GTK_BUTTON(button), gtk_image_new_from_stock(stock, GTK_ICON_SIZE_BUTTON));
    gtk_widget_set_can_focus(button, FALSE);
    gtk_widget_set_sensitive(button, FALSE);
    keep(button, handle);
    return button;
}

void font_size_dialog_response(GtkWidget *entry, gint response)
{
    if (response != GTK_RESPONSE_ACCEPT)
        return;
    text_fontsize = font_size_from_text(gtk_entry_get_text(GTK_ENTRY(entry)));
    // The default is written back from the limited number, so "0x30" shows as "48" and "500" as
    // "128" next time.
    text_fontsize_def = std::to_string(text_fontsize);
    set_label_font(text_fontsize);
    // The picture without the text comes back first; the redraw with FALSE then replaces the
    // newest step instead of adding one.
    text_cancel_redo_step();
    text_mapping_clicked(FALSE);
}

void select_font_clicked(GtkButton *button, gpointer data)
{
    GtkWidget *dialog = gtk_dialog_new_with_buttons(nullptr, nullptr, GTK_DIALOG_MODAL, GTK_STOCK_APPLY,
                                                    GTK_RESPONSE_ACCEPT, GTK_STOCK_CANCEL, GTK_RESPONSE_REJECT,
                                                    nullptr);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ALWAYS);
    set_widget_background(dialog, "#E0E0E0");
    GtkWidget *row = gtk_hbox_new(FALSE, 5);
    GtkWidget *label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), "<span foreground=\"#000000\">Font size:</span>");
    GtkWidget *entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), text_fontsize_def.c_str());
    // Typing goes through the on-screen keypad only, which the button-release handler below opens.
    gtk_editable_set_editable(GTK_EDITABLE(entry), FALSE);
    gtk_widget_set_can_focus(entry, FALSE);
    // Free mode: the keypad starts empty and takes a leading 0.
    g_signal_connect(entry, "button-release-event", G_CALLBACK(osk_handler), GINT_TO_POINTER(OSK_FREE_MODE));
    GtkWidget *max = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(max), "<span foreground=\"#000000\">(Max. 128)</span>");
    gtk_box_pack_start(GTK_BOX(row), label, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), entry, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), max, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), row, FALSE, FALSE, 5);
    gtk_widget_show_all(dialog);
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    // Must run before the dialog is destroyed, because it still reads the entry inside it.
    font_size_dialog_response(entry, response);
    gtk_widget_destroy(dialog);
    save_off();
}

void select_color_clicked(GtkButton *button, gpointer data)
{
    GtkWidget *dialog = gtk_color_selection_dialog_new("Select font color");
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ALWAYS);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK) {
        GtkColorSelection *selection =
            GTK_COLOR_SELECTION(gtk_color_selection_dialog_get_color_selection(GTK_COLOR_SELECTION_DIALOG(dialog)));
        GdkColor colour;
        gtk_color_selection_get_current_color(selection, &colour);
        if (lb_text != nullptr)
            gtk_widget_modify_fg(lb_text, GTK_STATE_NORMAL, &colour);
        // GDK writes the colour as "#" and four hexadecimal digits per channel, a form
        // PixelSetColor reads; pure red is "#ffff00000000".
        gchar *text = gdk_color_to_string(&colour);
        text_color = text;
        g_free(text);
        printf("select font color:%s\n", text_color.c_str());
        // The colour has been copied by now, so the dialog can leave the screen before the slower
        // redraw.
        gtk_widget_destroy(dialog);
        text_cancel_redo_step();
        text_mapping_clicked(FALSE);
    } else {
        gtk_widget_destroy(dialog);
    }
    save_off();
}

// Cancel before a text is drawn only drops the chosen point and waits for another; text mode stays
// on.
void text_cancel_clicked(GtkButton *button, gpointer data) { text_cancel_redot_step(1); }

void text_move_clicked(GtkButton *button, gpointer data)
{
    // Mode 2 makes the next press redraw the text at the new point at once, without asking for
    // Apply again. Until then the text remains where it was.
    text_cancel_redot_step(2);
    save_off();
}

// The text is already in the picture, so accepting it only means waiting for the point of the next
// one.
void text_cfmapply_clicked(GtkButton *button, gpointer data) { text_cancel_redot_step(1); }

void text_image_again(GtkButton *button, gpointer data)
{
    // The picture and the history are both taken back: the image before the text returns, and its
    // step is dropped so the history buttons will not lead to it.
    text_cancel_redo_step();
    text_cancel_redot_step(1);
    drop_newest_text_step();
    save_off();
}

} // namespace

void text_button_offsets(int pos, int *apply_offset, int *row_offset)
{
    struct Band {
        int up_to, apply, row;
    };
    // The first band whose inclusive limit holds pos wins, so the limits must stay in rising
    // order. A press at 32 shifts the row right by 32, one at 33 not at all, and one at 350 left
    // by 32. Beyond 404 the row moves left by 96, so its last button stands exactly at the point,
    // and Apply moves left too.
    static const Band kBands[] = {{32, 0, 32}, {340, 0, 0}, {372, 0, -32}, {404, 0, -64}};
    for (const Band &b : kBands)
        if (pos <= b.up_to) {
            *apply_offset = b.apply;
            *row_offset = b.row;
            return;
        }
    *apply_offset = -32;
    *row_offset = -96;
}

void build_text_widgets(GtkWidget *layout)
{
    GtkWidget *text = gtk_label_new("Sample");
    GdkColor red;
    gdk_color_parse("#FF0000", &red);
    gtk_widget_modify_fg(text, GTK_STATE_NORMAL, &red);
    // The handle must be set before set_label_font, which works on lb_text and does nothing while
    // it is null.
    keep(text, &lb_text);
    set_label_font(text_fontsize);
    gtk_fixed_put(GTK_FIXED(layout), text, kOff, kOff);

    GtkWidget *dot = gtk_label_new("+");
    GdkColor green;
    gdk_color_parse("#28FF28", &green);
    gtk_widget_modify_fg(dot, GTK_STATE_NORMAL, &green);
    PangoFontDescription *d = pango_font_description_from_string("Tahoma 20");
    gtk_widget_modify_font(dot, d);
    pango_font_description_free(d);
    keep(dot, &lb_text_dot);
    gtk_fixed_put(GTK_FIXED(layout), dot, kOff, kOff);

    struct ButtonSpec {
        GtkWidget **widget;
        const char *stock;
        const char *signal;
        GCallback handler;
        gpointer data;
    };
    // The signal is part of the table because handlers differ in their parameters: G_CALLBACK
    // hides the type, so a handler tied to the wrong signal would compile and then receive the
    // wrong arguments.
    const ButtonSpec buttons[] = {
        {&btn_text_apply, GTK_STOCK_APPLY, "clicked", G_CALLBACK(text_apply_clicked), nullptr},
        {&btn_text_cancel, GTK_STOCK_CANCEL, "clicked", G_CALLBACK(text_cancel_clicked), nullptr},
        {&btn_text_move, GTK_STOCK_REFRESH, "clicked", G_CALLBACK(text_move_clicked), nullptr},
        {&btn_text_change, GTK_STOCK_EDIT, "button-release-event", G_CALLBACK(create_folder_function),
         GINT_TO_POINTER(TEXT_MODE_TEXT)},
        {&btn_text_font, GTK_STOCK_SELECT_FONT, "clicked", G_CALLBACK(select_font_clicked), nullptr},
        {&btn_text_color, GTK_STOCK_SELECT_COLOR, "clicked", G_CALLBACK(select_color_clicked), nullptr},
        {&btn_text_cfmapply, GTK_STOCK_APPLY, "clicked", G_CALLBACK(text_cfmapply_clicked), nullptr},
        {&btn_text_cfmcancel, GTK_STOCK_CANCEL, "clicked", G_CALLBACK(text_image_again), nullptr},
    };
    for (const ButtonSpec &s : buttons) {
        GtkWidget *button = stock_button(s.stock, s.widget);
        g_signal_connect(button, s.signal, s.handler, s.data);
        gtk_fixed_put(GTK_FIXED(layout), button, kOff, kOff);
    }
    build_history_buttons(layout);
    // The keyboard gets the address of the label's handle, so it sees the null after the label is
    // destroyed, and the same restore and redraw pair that the font and colour dialogs use.
    full_osk_set_text_target(TextModeTarget{&lb_text, text_cancel_redo_step, text_mapping_clicked});
}

void text_image_toggled(GtkToggleButton *toggle, gpointer data)
{
    if (gtk_toggle_button_get_active(toggle)) {
        enter_edit_mode(EditMode::text);
        text_sel_data.valid_rect = shown_image_screen_rect();
        const GdkRectangle &v = text_sel_data.valid_rect;
        printf("Valid selection rect (%d, %d) - %d x %d\n", v.x, v.y, v.width, v.height);
        // A new round of texts starts a new history: the old steps and their buttons go before the
        // first point is picked.
        close_text_undo();
        start_selection(G_CALLBACK(text_sel_button_press));
        return;
    }
    // Reached by the operator releasing the button and also through leave_text_mode after a press
    // outside the image.
    destroy_overlay(&text_sel_data);
    hide_all_text_widgets();
    leave_edit_mode();
    // Comes last, so the back and forward buttons appear only once the text widgets are out of the
    // way.
    show_history_buttons();
}

gboolean text_sel_button_press(GtkWidget *window, GdkEventButton *event, gpointer data)
{
    auto *sel = static_cast<select_area_filter_data *>(data);
    if (rect_contains(sel->valid_rect, event->x_root, event->y_root)) {
        point_from_press(sel, event);
        // One point per selection: after the first press, further ones are swallowed until
        // start_selection clears the flag.
        if (sel->button_pressed)
            return TRUE;
        int p = 0, q = 0;
        text_button_offsets(sel->rect_image.x, &p, &q);
        sel->rect.x = int(event->x_root);
        sel->rect.y = int(event->y_root);
        sel->button_pressed = TRUE;
        const DisplayFit fit = shown_fit();
        // From the image's corner to the layout: with the image shown at x 40 and a press 120 into
        // it, b is 160.
        const int b = fit.x + sel->rect_image.x, d = fit.y + sel->rect_image.y;
        // A widget is placed by its top-left corner, so the marker is shifted up and left to bring
        // its plus sign near the point.
        text_rect_text = {b - 10, d - 22};
        text_rect_apply = {b + p, d + 10};
        text_rect_cancel = {b + p + 32, d + 10};
        remember_row(b, d, q);
        place(lb_text_dot, text_rect_text, TRUE);
        place(btn_text_apply, text_rect_apply, TRUE);
        place(btn_text_cancel, text_rect_cancel, TRUE);
    } else {
        leave_text_mode();
    }
    // The pointer must be free again, or the Apply and Cancel buttons just placed could not be
    // clicked.
    release_pointer_grab();
    return TRUE;
}

gboolean text_sel_button_press2(GtkWidget *window, GdkEventButton *event, gpointer data)
{
    auto *sel = static_cast<select_area_filter_data *>(data);
    if (rect_contains(sel->valid_rect, event->x_root, event->y_root)) {
        point_from_press(sel, event);
        int p = 0, q = 0;
        text_button_offsets(sel->rect_image.x, &p, &q);
        const DisplayFit fit = shown_fit();
        // The row's places are stored before text_apply_clicked, which puts the buttons where
        // these values say.
        remember_row(fit.x + sel->rect_image.x, fit.y + sel->rect_image.y, q);
        // Released before drawing, not after: a failed drawing shows a message and starts a new
        // selection with a grab of its own, which a later release would take away.
        release_pointer_grab();
        // Takes the text off its old place; without this the picture would show it at both points.
        text_cancel_redo_step();
        text_apply_clicked(nullptr, nullptr);
    } else {
        release_pointer_grab();
        leave_text_mode();
    }
    return TRUE;
}

void text_apply_clicked(GtkButton *button, gpointer data)
{
    // The first two buttons make way for the row, which offers its own Apply and Cancel for the
    // drawn text.
    place(btn_text_apply, Point{kOff, kOff}, FALSE);
    place(btn_text_cancel, Point{kOff, kOff}, FALSE);
    show_row();
    // The row is shown before the drawing, because a failure hides all the text widgets again and
    // must have the last word.
    text_mapping_clicked(TRUE);
    save_off();
}

void text_cancel_redot_step(int mode)
{
    hide_all_text_widgets();
    // Both handlers get the same record; they differ in that the first asks for Apply and the
    // second draws straight away.
    start_selection(mode == 2 ? G_CALLBACK(text_sel_button_press2) : G_CALLBACK(text_sel_button_press));
}

void text_cancel_redo_step()
{
    // If the file cannot be read, the current image stays as it is.
    if (Image *before = read_private_image(work_file(kTextBeforeName))) {
        set_current_image(before);
        write_working_copy();
        update_load_image_from_buffer();
    }
}

void text_mapping_clicked(gboolean ifnew)
{
    if (ld_image == nullptr || lb_text == nullptr)
        return;
    // Kept so that a failed drawing can put the flag back and leave an unchanged picture unmarked.
    const gboolean was_dirty = is_ld_image_duty;
    is_ld_image_duty = TRUE;
    const std::string text = gtk_label_get_text(GTK_LABEL(lb_text));
    const GdkRectangle &v = text_sel_data.valid_rect;
    // Scales the point from the shown size to the real one: a press at 100 in an image shown 400
    // wide with 1600 columns gives 400. The multiplication is done in double and the result cut to
    // a whole pixel; an empty area gives 0 instead of a division by zero.
    const int x = v.width > 0 ? int(double(text_sel_data.rect_image.x) * double(ld_image->columns) / v.width) : 0;
    const int y = v.height > 0 ? int(double(text_sel_data.rect_image.y) * double(ld_image->rows) / v.height) : 0;
    const std::string before = work_file(kTextBeforeName), drawn = work_file(kTextDrawnName);
    std::string error;
    // The current image is saved without the new text; this file is both the input of the drawing
    // and what text_cancel_redo_step restores.
    bool ok = write_private_image(ld_image, before);
    if (!ok)
        error = "The work file " + before + " could not be written.";
    ok = ok && DrawText(before.c_str(), drawn.c_str(), text.c_str(), text_color.c_str(), text_fontsize, x, y, &error);
    Image *result = nullptr;
    // The step is recorded before the result is read, so a picture reaches the screen only when
    // its history could be kept.
    if (ok && record_text_step(ifnew, before, drawn))
        result = read_private_image(drawn);
    else if (ok)
        error = "The text history could not be written in " + work_folder() + ".";
    // Failures of the write, the drawing, the history and the reading back all meet here, with
    // ld_image not yet replaced.
    if (result == nullptr) {
        // The image stays as it was before this text; the operator may place again.
        is_ld_image_duty = was_dirty;
        // Nothing has filled the text if only the last read failed, so that case gets its own
        // message.
        if (error.empty())
            error = "The drawn image could not be read back.";
        run_red_message(GTK_BUTTONS_OK, escaped_markup(kDrawTextFailedFormat, error.c_str()).c_str());
        text_cancel_redot_step(1);
        return;
    }
    set_current_image(result);
    write_working_copy();
    update_load_image_from_buffer();
    // Presses are ignored while the row is up, until another selection starts.
    text_sel_data.button_pressed = TRUE;
    place(lb_text_dot, Point{kOff, kOff}, FALSE);
    save_off();
}

void text_window_closed()
{
    // The overlay is a toplevel window of its own and would outlive the editing window, still
    // holding the pointer, if it were not destroyed here.
    destroy_overlay(&text_sel_data);
    clear_selection(&text_sel_data);
}
