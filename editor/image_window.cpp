/*
 * Builds the editing window, keeps its buttons in step with the image and the current mode, and
 * saves the image under a new name. create_load_image_window lays out the view, the toolbar and
 * the widgets of the modes; update_load_image_from_buffer redraws ld_image and records the fit
 * that shown_fit returns. The dirty flag is_ld_image_duty decides whether save is on and whether
 * closing asks first, and a successful save clears it. The widget globals become null when the
 * window is destroyed, so they are tested before use.
 */
#include "editor/image_window.h"

#include "editor/contrast.h"
#include "editor/crop.h"
#include "editor/display_fit.h"
#include "editor/image_coders.h"
#include "editor/loaded_image.h"
#include "editor/text_history.h"
#include "editor/text_mode.h"
#include "editor/transforms.h"
#include "editor/work_files.h"
#include "images/images.h"
#include "platform/free_name.h"
#include "platform/paths.h"
#include "platform/pending_file.h"
#include "shell/ui.h"
#include "shell/usb_utils.h"

#include <cstdio>
#include <cstring>
#include <string>

GtkWidget *load_image_win = nullptr, *ld_layout = nullptr, *s_image = nullptr;
GtkWidget *btn_close = nullptr, *btn_save = nullptr, *btn_invert = nullptr, *btn_flip = nullptr, *btn_flop = nullptr,
          *btn_cclockwise = nullptr, *btn_clockwise = nullptr, *btn_contrast = nullptr, *btn_crop = nullptr,
          *btn_text_create = nullptr;
gboolean bLoadimg_btnSave_flg = FALSE;

const char *const kCloseUnsavedQuestion =
    "<span foreground=\"white\">The image has changes that are not saved.\nClose it without saving?</span>";
const char *const kEditorNoFreeNameFormat =
    "<span foreground=\"white\">No free file name beside\n%s\nNothing was saved.</span>";
const char *const kEditorSaveFailedFormat = "<span foreground=\"white\">Write image failed!\n%s\nNothing was saved.</span>";
const char *const kEditorReadOnlyTypeFormat =
    "<span foreground=\"white\">%s images are shown, not written.\nNothing was saved.</span>";
const char *const kEditorNoWorkFolderFormat =
    "<span foreground=\"white\">No work folder in %s.\nCrop and text are not available.</span>";

namespace {

// Changed only once a scaled picture has been put into the window, so it still describes what is
// on screen after a failed update.
DisplayFit last_fit = {0, 0, 0, 0};

GtkWidget *tool_button(GdkPixbuf *picture, bool toggle)
{
    GtkWidget *button = toggle ? gtk_toggle_button_new() : gtk_button_new();
    gtk_button_set_image(GTK_BUTTON(button), gtk_image_new_from_pixbuf(picture));
    gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
    gtk_widget_set_can_focus(button, FALSE);
    return button;
}

// Fills the global handle and has GTK null it on "destroy"; the handle must outlive the widget.
void forget(GtkWidget *widget, GtkWidget **handle)
{
    *handle = widget;
    g_signal_connect(widget, "destroy", G_CALLBACK(gtk_widget_destroyed), handle);
}

// Null entries are skipped, as the buttons are null while there is no window.
void set_sensitive(std::initializer_list<GtkWidget *> widgets, gboolean on)
{
    for (GtkWidget *w : widgets)
        if (w != nullptr)
            gtk_widget_set_sensitive(w, on);
}

// Needs ld_layout, into which the buttons go. They stand 50 pixels apart from x = 2, so the tenth
// starts at 452 and ends the row in a window 500 wide.
void build_toolbar(GtkWidget *load_button)
{
    struct Tool {
        GtkWidget **widget;
        GdkPixbuf *picture;
        int x;
        bool toggle;
        GCallback handler;
        gpointer data;
    };
    // Filled anew on each call, because it copies the picture pointers and load_button as they are
    // at that moment.
    const Tool tools[] = {
        {&btn_close, img_dismiss, 2, false, G_CALLBACK(load_close_clicked), load_button},
        {&btn_save, img_save, 52, false, G_CALLBACK(load_save_clicked), nullptr},
        {&btn_invert, img_invert_image, 102, false, G_CALLBACK(invert_image_clicked), nullptr},
        {&btn_flip, img_flip, 152, false, G_CALLBACK(flip_image_clicked), nullptr},
        {&btn_flop, img_flop, 202, false, G_CALLBACK(flop_image_clicked), nullptr},
        {&btn_cclockwise, img_cclockwise, 252, false, G_CALLBACK(cclockwise_image_clicked), nullptr},
        {&btn_clockwise, img_clockwise, 302, false, G_CALLBACK(clockwise_image_clicked), nullptr},
        {&btn_contrast, img_contrast, 352, true, G_CALLBACK(adjust_contrast_image_toggled), nullptr},
        {&btn_crop, img_crop, 402, true, G_CALLBACK(crop_image_toggled), nullptr},
        {&btn_text_create, img_text, 452, true, G_CALLBACK(text_image_toggled), nullptr},
    };
    for (const Tool &t : tools) {
        GtkWidget *button = tool_button(t.picture, t.toggle);
        g_signal_connect(button, t.toggle ? "toggled" : "clicked", t.handler, t.data);
        gtk_fixed_put(GTK_FIXED(ld_layout), button, t.x, 3);
        forget(button, t.widget);
    }
    // An image just read has nothing to save yet.
    gtk_widget_set_sensitive(btn_save, FALSE);
}

// Whatever the extension of the new name, the library writes the format it
// names; TIFF and PNG get 96 dpi, JPEG its resolution. The depth is kept:
// a 16-bit image stays 16-bit.
void set_save_properties(Image *image, const std::string &extension)
{
    if (extension == "tiff" || extension == "png" || extension == "jpeg") {
        image->units = PixelsPerInchResolution;
        image->x_resolution = 96;
        image->y_resolution = 96;
    }
}

// Gives the text after the last dot of the file name, without the dot and in its own case.
// "/a/gel.tiff" gives "tiff"; "/a/run.1/gel" gives "", as its last dot comes before the last slash
// and belongs to a folder.
std::string extension_of(const std::string &path)
{
    const std::string::size_type slash = path.rfind('/');
    const std::string::size_type dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string();
    return path.substr(dot + 1);
}

// A name on the USB disk while no disk is mounted is a plain folder of the
// internal disk: a file written there would look saved and be lost.
bool disk_of_target_gone(const std::string &target)
{
    // The closing slash keeps a folder whose name merely begins like the disk's from matching.
    const std::string usb = sys_path(kUsbDiskRoot) + "/";
    return target.compare(0, usb.size(), usb) == 0 && !hasUSBdisk();
}

// Writes the image aside and renames it onto the free name, never over a
// file: a full disk or a disk pulled out leaves nothing behind.
bool write_beside(Image *image, const std::string &target)
{
    if (disk_of_target_gone(target))
        return false;
    PendingFile out(target.c_str());
    if (!out.create())
        return false;
    FILE *stream = out.stream();
    if (stream == nullptr)
        return false;
    // A clone, so that the name, stream and options set here do not stay in the settings kept for
    // the opened file.
    ImageInfo *info = CloneImageInfo(ld_image_info);
    const std::string extension = extension_of(target);
    char kept[MaxTextExtent];
    CopyMagickString(kept, image->filename, MaxTextExtent);
    // The opened file's type, whatever the name says; the bytes into the
    // aside file.
    const std::string named = loaded_format() + ":" + target;
    // WriteImage takes the format from the prefix of the image's name, as in "TIFF:/a/gel.tiff".
    // The image's own name is put back right after the write, on failure too, since the image goes
    // on standing for the opened file.
    CopyMagickString(image->filename, named.c_str(), MaxTextExtent);
    CopyMagickString(info->filename, named.c_str(), MaxTextExtent);
    // With a stream set, the library writes into it instead of opening the target by name.
    SetImageInfoFile(info, stream);
    keep_loaded_depth(info, image);
    set_save_properties(image, extension);
    // The compression remembered from the read, not the one the image carries now.
    image->compression = loaded_compression();
    // Run-length deflate: on a gel a sixteenth of the default's time (0.1 s
    // instead of 2.4 s for 1200 x 1600 at 16 bit), the file within 2 %.
    SetImageOption(info, "png:compression-strategy", "3");
    // This fills only the aside file. The target name comes with the commit at the end, which is
    // reached only if the write succeeded and the disk is still there.
    const MagickBooleanType written = WriteImage(info, image);
    CopyMagickString(image->filename, kept, MaxTextExtent);
    if (written == MagickFalse)
        CatchException(&image->exception);
    // The stream belongs to out, so info lets go of it before it is destroyed.
    SetImageInfoFile(info, nullptr);
    DestroyImageInfo(info);
    // The disk may have gone while the bytes went into the page cache.
    return written != MagickFalse && !disk_of_target_gone(target) && out.commit(false);
}

// Crop and text keep their files in the work folder: without one they are off.
bool have_work_folder() { return !work_folder().empty(); }

} // namespace

// All zero until a first image has been shown; closing the window does not reset it.
DisplayFit shown_fit() { return last_fit; }

// Leaves the mode's own toggle on, so that it can be pressed again to end the mode. Switching
// btn_close off does more than block that button: load_clicked tests its sensitivity and keeps the
// window open while a mode is on.
void enter_edit_mode(EditMode mode)
{
    set_sensitive({btn_close, btn_save, btn_invert, btn_flip, btn_flop, btn_cclockwise, btn_clockwise}, FALSE);
    if (mode != EditMode::contrast)
        set_sensitive({btn_contrast}, FALSE);
    if (mode != EditMode::crop)
        set_sensitive({btn_crop}, FALSE);
    if (mode != EditMode::text)
        set_sensitive({btn_text_create}, FALSE);
}

void leave_edit_mode()
{
    set_sensitive({btn_close, btn_invert, btn_flip, btn_flop, btn_cclockwise, btn_clockwise, btn_contrast}, TRUE);
    // Not simply back on: without a work folder these two stay off, as they were when the window
    // opened.
    set_sensitive({btn_crop, btn_text_create}, have_work_folder());
    set_sensitive({btn_save}, is_ld_image_duty);
}

// Does nothing without an image or a window. If the pixbuf or its scaled copy cannot be made, the
// old picture and the old fit stay together, while the save button is still updated.
void update_load_image_from_buffer()
{
    if (ld_image == nullptr || s_image == nullptr)
        return;
    GdkPixbuf *pixbuf = image_to_pixbuf(ld_image);
    const DisplayFit fit = display_fit(int(ld_image->columns), int(ld_image->rows));
    if (pixbuf != nullptr) {
        // Nearest-neighbour scaling repeats or drops pixels and blends none, so the view shows no
        // values that the converted image lacks.
        GdkPixbuf *scaled = gdk_pixbuf_scale_simple(pixbuf, fit.width, fit.height, GDK_INTERP_NEAREST);
        if (scaled != nullptr) {
            gtk_fixed_move(GTK_FIXED(ld_layout), s_image, fit.x, fit.y);
            gtk_image_set_from_pixbuf(GTK_IMAGE(s_image), scaled);
            // The image widget holds its own reference, so the one from the scaling is given up
            // here.
            g_object_unref(scaled);
            last_fit = fit;
        }
        g_object_unref(pixbuf);
    }
    if (!bLoadimg_btnSave_flg && btn_save != nullptr)
        gtk_widget_set_sensitive(btn_save, is_ld_image_duty);
}

// Expects ld_image to be loaded already. The layout and s_image must exist before the first
// update, which places the picture in them; the toolbar and the widgets of the modes follow.
void create_load_image_window(GtkWidget *load_button)
{
    if (load_button != nullptr)
        gtk_widget_set_state(load_button, GTK_STATE_ACTIVE);
    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    forget(window, &load_image_win);
    gtk_window_move(GTK_WINDOW(window), 150, 0);
    gtk_widget_set_size_request(window, 500, 600);
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    // The window manager's close is the close button's work.
    g_signal_connect_swapped(window, "delete-event", G_CALLBACK(gtk_true), nullptr);

    GtkWidget *box = gtk_event_box_new();
    set_widget_background(box, "grey");
    gtk_container_add(GTK_CONTAINER(window), box);
    GtkWidget *layout = gtk_fixed_new();
    forget(layout, &ld_layout);
    gtk_container_add(GTK_CONTAINER(box), layout);
    GtkWidget *image = gtk_image_new();
    forget(image, &s_image);
    gtk_fixed_put(GTK_FIXED(layout), image, 0, 0);

    // Writes no file yet: it only marks the working copy as out of date, and flush_working_copy
    // writes it when it is needed.
    write_working_copy();
    bLoadimg_btnSave_flg = TRUE;
    update_load_image_from_buffer();
    bLoadimg_btnSave_flg = FALSE;

    build_toolbar(load_button);
    build_contrast_widgets(layout);
    build_crop_widgets(layout);
    build_text_widgets(layout);
    gtk_widget_show_all(window);
    // Comes after the toolbar is built, since the buttons must exist to be switched off, and after
    // the window is shown, so the message appears over it.
    if (!have_work_folder()) {
        set_sensitive({btn_crop, btn_text_create}, FALSE);
        run_red_message(GTK_BUTTONS_OK, escaped_markup(kEditorNoWorkFolderFormat, "/tmp").c_str());
    }
}

// Saves under a free name and never over the opened file. Each early return leaves the dirty flag
// as it was, so the image still counts as unsaved.
void load_save_clicked(GtkButton *button, gpointer data)
{
    if (ld_image == nullptr || ld_image_info == nullptr)
        return;
    // Refused before anything changes: the text history stays.
    if (!coder_writable(loaded_format())) {
        run_red_message(GTK_BUTTONS_OK, escaped_markup(kEditorReadOnlyTypeFormat, loaded_format().c_str()).c_str());
        return;
    }
    close_text_undo();
    set_root_cursor(GDK_WATCH);
    // The write below blocks this thread, so waiting redraws are done before it starts.
    run_pending_redraws();
    // The plain path: open_loaded_image puts it back without the format prefix after reading.
    const std::string opened = ld_image_info->filename;
    gchar *name = get_available_filename(opened.c_str());
    if (name == nullptr) {
        set_root_cursor(GDK_LEFT_PTR);
        run_red_message(GTK_BUTTONS_OK, escaped_markup(kEditorNoFreeNameFormat, opened.c_str()).c_str());
        return;
    }
    const std::string target = name;
    g_free(name);
    if (!write_beside(ld_image, target)) {
        g_warning("Write image failed!\n");
        set_root_cursor(GDK_LEFT_PTR);
        // The image stays dirty: the operator may free room and try again.
        run_red_message(GTK_BUTTONS_OK, escaped_markup(kEditorSaveFailedFormat, target.c_str()).c_str());
        return;
    }
    // Cleared only after the file has been written; the update that follows then switches the save
    // button off.
    is_ld_image_duty = FALSE;
    update_load_image_from_buffer();
    set_root_cursor(GDK_LEFT_PTR);
}

// Asks nothing, so unsaved changes are lost unless the caller has gone through
// may_close_load_image_window first. The window goes before the image, and crop and text are told
// in between, while ld_image still exists.
void close_load_image_window(GtkWidget *load_button)
{
    if (load_image_win != nullptr)
        gtk_widget_destroy(load_image_win);
    crop_window_closed();
    text_window_closed();
    release_loaded_image();
    if (load_button != nullptr)
        gtk_widget_set_state(load_button, GTK_STATE_NORMAL);
}

// The question comes up only when there is an image with unsaved changes. Any answer other than
// yes, including a dismissed dialog, keeps the window.
bool may_close_load_image_window()
{
    return !is_ld_image_duty || ld_image == nullptr || run_red_question(kCloseUnsavedQuestion) == GTK_RESPONSE_YES;
}

void load_close_clicked(GtkButton *button, gpointer load_button)
{
    if (may_close_load_image_window())
        close_load_image_window(static_cast<GtkWidget *>(load_button));
}
