// The way from a capture to a file: the preview, the save window's two
// entry points, and its Save and Cancel buttons.
#include "saving/savefile.h"

#include "camera/camera.h"
#include "platform/paths.h"
#include "saving/image_writers.h"
#include "saving/keyboard.h"
#include "saving/name_check.h"
#include "saving/save_window.h"
#include "settings/settings.h"
#include "shell/flags.h"
#include "shell/screen_notes.h"
#include "shell/ui.h"
#include "shell/usb_utils.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

char save_filepath[kSaveFilepathSize] = "";
guint16 *saved_pixbuf_16bit = nullptr;
GdkPixbuf *print_pixbuf = nullptr;
gboolean (*capture_print_clicked_handler)(GtkWidget *widget, GdkEvent *event, gpointer data) = nullptr;

const char *const kReplaceQuestionFormat =
    "<span foreground=\"white\">The file name %s already exists!\nAre you sure you want to replace it ?</span>";
const char *const kSaveFailedFormat =
    "<span foreground=\"white\">The file %s could not be saved!\nPlease choose another disk or file name.</span>";

namespace {

const char kPreviewBackground[] = "#00BBBB";
// The preview fits a 640 x 480 box: portrait-ish stills by their height,
// wide ones by their width.
constexpr int kPreviewHeight = 480, kPreviewWidth = 640;

// The dialog shows the path in the markup; a folder name may hold "&" or "<".
gint run_red_message_with_path(GtkButtonsType buttons, const char *format, const char *path)
{
    return run_red_message(buttons, escaped_markup(format, path).c_str());
}

gboolean open_save_window(guint16 *still, int y)
{
    saved_pixbuf_16bit = still;
    updateSaveFileType();
    save_filepath[0] = '\0';
    const std::string name = default_save_name(s_addinfo, b_def_title != 0, c_def_title, std::time(nullptr));
    keypressFinish = FALSE;
    const gint response = run_save_window(y, name);
    saved_pixbuf_16bit = nullptr;
    return response == GTK_RESPONSE_OK;
}

// While a file is being written the pending events are served (for the
// cursor); a second touch of Save among them must not write again.
bool saving_now = false;

// Print ends the preview through its response; the printer, once there,
// prints the picture first.
void preview_print_clicked(GtkButton *button, gpointer)
{
    if (capture_print_clicked_handler != nullptr)
        capture_print_clicked_handler(GTK_WIDGET(button), nullptr, nullptr);
}

} // namespace

int filetype_index(const char *type)
{
    if (type == nullptr)
        return -1;
    for (int i = 0; i < IMG_TYPES_COUNT; ++i) {
        if (type == img_types[i])
            return i;
    }
    return -1;
}

void updateSaveFileType()
{
    // An index outside the table (a hand-edited settings file) takes the
    // settings file's own default type rather than reading past the table.
    const int type = i_def_img_type >= 0 && i_def_img_type < IMG_TYPES_COUNT ? i_def_img_type : IMG_TYPE_JPEG;
    getFiletype = img_types[type];
}

gboolean preview_image(GdkPixbuf *pixbuf)
{
    GtkWidget *dialog = gtk_dialog_new();
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ALWAYS);
    set_widget_background(dialog, kPreviewBackground);

    GtkWidget *print = gtk_dialog_add_button(GTK_DIALOG(dialog), GTK_STOCK_PRINT, GTK_RESPONSE_APPLY);
    g_signal_connect(print, "clicked", G_CALLBACK(preview_print_clicked), nullptr);
    gtk_dialog_add_button(GTK_DIALOG(dialog), GTK_STOCK_SAVE, GTK_RESPONSE_OK);
    gtk_dialog_add_button(GTK_DIALOG(dialog), GTK_STOCK_CANCEL, GTK_RESPONSE_CANCEL);

    GdkPixbuf *scaled = nullptr;
    if (pixbuf != nullptr) {
        const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
        printf("GET image size = %dx%d\n", width, height);
        int scaled_width, scaled_height;
        // height / width >= 0.75, without the rounding of a division.
        if (height * 4 >= width * 3) {
            scaled_height = kPreviewHeight;
            scaled_width = width * kPreviewHeight / height;
        } else {
            scaled_width = kPreviewWidth;
            scaled_height = height * kPreviewWidth / width;
        }
        scaled = gdk_pixbuf_scale_simple(pixbuf, scaled_width > 0 ? scaled_width : 1,
                                         scaled_height > 0 ? scaled_height : 1, GDK_INTERP_HYPER);
        gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))),
                           gtk_image_new_from_pixbuf(scaled), TRUE, TRUE, 0);
    }
    print_pixbuf = pixbuf;
    gtk_widget_show_all(dialog);
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    // The picture goes with the preview; the printer must not keep it.
    print_pixbuf = nullptr;
    gtk_widget_destroy(dialog);
    if (scaled != nullptr)
        g_object_unref(scaled);
    return response == GTK_RESPONSE_OK;
}

gboolean saveFileFunction_16bit(guint16 *pixbuf_image)
{
    GdkPixbuf *preview = GetStillImage();
    set_root_cursor(GDK_LEFT_PTR);
    const gboolean save = preview_image(preview);
    if (preview != nullptr)
        g_object_unref(preview);
    if (!save || pixbuf_image == nullptr)
        return FALSE;
    return open_save_window(pixbuf_image, 1);
}

gboolean saveFileFunction_multi(GdkPixbuf *saved_pixbuf, guint16 *pixbuf_image)
{
    if (!preview_image(saved_pixbuf) || pixbuf_image == nullptr)
        return FALSE;
    return open_save_window(pixbuf_image, 0);
}

void button_saveFileEnter_clicked(GtkButton *button, gpointer data)
{
    if (saveFileWin == nullptr || saved_pixbuf_16bit == nullptr || saving_now)
        return;
    const SaveChoice choice = current_save_choice();
    // Only the last character is checked while typing: a pasted "/" or a
    // name of ".." would reach outside the chosen folder.
    if (!accept_name(choice.name))
        return;
    const std::string target = sys_path(choice.path);
    // Only Yes replaces: No, Escape and closing the question keep the file.
    struct stat st;
    if (lstat(target.c_str(), &st) == 0 &&
        run_red_message_with_path(GTK_BUTTONS_YES_NO, kReplaceQuestionFormat, choice.path.c_str()) != GTK_RESPONSE_YES)
        return;

    saving_now = true;
    set_root_cursor(GDK_WATCH);
    run_pending_events();
    // Without the disk, /usbdisk is a plain folder of the system's own disk:
    // a file written there would look saved and be lost.
    const bool disk_there = choice.disk != 1 || hasUSBdisk();
    gboolean written = FALSE;
    if (choice.type < 0)
        printf("The format '%s' of image is not supported!\n", getFiletype != nullptr ? getFiletype : "");
    else if (disk_there)
        written = save_still_as(saved_pixbuf_16bit, target.c_str(), choice.type, choice.bits);
    // Flushing a USB disk can take seconds. Only the flush runs as long
    // work, which the close may cut short: the file is whole by now, and
    // the system writes it out anyway.
    run_long_work([] { sync(); });
    set_root_cursor(GDK_LEFT_PTR);
    saving_now = false;

    if (!written) {
        // The still is untouched: another disk or name can be tried.
        run_red_message_with_path(GTK_BUTTONS_CLOSE, kSaveFailedFormat, choice.path.c_str());
        return;
    }
    // The window goes at once: the main window then says where the file
    // went, in the system's own form of the path.
    const std::string::size_type slash = choice.path.rfind('/');
    const std::string folder = slash == 0 ? "/" : choice.path.substr(0, slash);
    show_transient_note("Saved " + choice.path.substr(slash + 1) + "\nin " + folder);
    if (saveFileWin != nullptr)
        gtk_dialog_response(GTK_DIALOG(saveFileWin), GTK_RESPONSE_OK);
}

void button_saveFileCancel_clicked(GtkButton *button, gpointer data)
{
    if (saveFileWin != nullptr)
        gtk_dialog_response(GTK_DIALOG(saveFileWin), GTK_RESPONSE_CANCEL);
}
