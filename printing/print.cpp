#include "printing/print.h"

#include "camera/camera.h"
#include "editor/editor_loader.h"
#include "printing/p95d.h"
#include "saving/savefile.h"
#include "shell/image_button.h"
#include "shell/screen_notes.h"
#include "shell/ui.h"

#include <algorithm>
#include <cstdio>
#include <functional>

int idJob = 0;

namespace {

const char kErrorMarkupFormat[] = "<span font_desc=\"Sans 12\">%s : (%lu) %s</span>";

struct ErrorText {
    unsigned long code;
    const char *text;
};

const ErrorText kErrorTexts[] = {
    {Error_Something, "There are some errors."},
    {Error_DeviceNotFound, "Printer could not be found."},
    {Error_Busy, "Printer does not react."},
    {Error_Printing_Busy, "Printer is now printing.\nCannot send image data."},
    {Error_PortBusy, "Can't open the USB port."},
    {Error_FuncParamError, "Illegal argument of LIB function."},
    {Error_MemAllocError, "Failed to allocate memory to LIB."},
    {Error_PaperEnd, "Paper-out"},
    {Error_HeatError, "The high temperature malfunction occurs."},
    {Error_DoorOpen, "The printer door is open."},
    {Error_NotSupported, "Invalid function."},
    {Error_MechaError, "Printer mechanical error."},
    {Error_PrinterError, "Printer error."},
    {Error_HeadUpError, "Head up error."},
};

// A record handed to the library: zeroed to the last padding byte, since
// the library takes the bytes as they are.
template <typename T> class LibraryRecord {
public:
    LibraryRecord() : record_(g_new0(T, 1)) {}
    ~LibraryRecord() { g_free(record_); }
    LibraryRecord(const LibraryRecord &) = delete;
    LibraryRecord &operator=(const LibraryRecord &) = delete;
    T *operator->() const { return record_; }
    T *get() const { return record_; }

private:
    T *record_;
};

const char kPrintedNote[] = "Sent to the printer.";

// Scale, raster, print: the part both Print buttons share. A page the
// printer took is said so; a refusal has said why in its dialog.
void print_picture(GdkPixbuf *picture, int height)
{
    GdkPixbuf *scaled = scale_to_print_head(picture, height);
    if (scaled == nullptr)
        return;
    if (height > kMaxPaperLength)
        printf("Print: the picture's %d rows are cut to the paper's %d\n", height, kMaxPaperLength);
    PrintRaster raster = print_raster_from_pixbuf(scaled);
    const bool sent = p95dw_print_image(raster.bytes.data(), raster.width, raster.paper_length);
    g_object_unref(scaled);
    if (sent)
        show_transient_note(kPrintedNote);
}

} // namespace

const char *p95dw_error_text(unsigned long errCode)
{
    for (const ErrorText &e : kErrorTexts)
        if (e.code == errCode)
            return e.text;
    return "Unknown error.";
}

void p95dw_dialog(const char *func_name, unsigned long errCode, GtkMessageType type)
{
    GtkWidget *dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, nullptr);
    gtk_message_dialog_set_markup(GTK_MESSAGE_DIALOG(dialog),
                                  escaped_markup(kErrorMarkupFormat, func_name, errCode, p95dw_error_text(errCode)).c_str());
    fit_message_to_screen(dialog);
    gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ALWAYS);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

bool p95dw_print_image(unsigned char *lpData, int width, int height)
{
    LibraryRecord<P95IDinfo> id;
    LibraryRecord<P95PrinterParams> params;
    LibraryRecord<P95PrinterParams2> params2;
    LibraryRecord<P95ImageEffectParams> effect;

    // The record's size fields are the maker's 16 bits: a raster is at most
    // 1280 x 5760, so nothing is lost.
    params->ver = 100;
    params->flags1 = 1;
    params->printPixel.x = static_cast<int16_t>(width);
    params->printPixel.y = static_cast<int16_t>(height);
    params->printCount = 1;
    params->paperType = 1;
    params->comment = 0;

    params2->flags1 = 0;
    params2->margin = 5;
    params2->paperSaving = 1;
    params2->buzzerSound = 1;

    effect->ver = 100;
    effect->flags1 = 0;
    effect->gamma = 0;
    effect->brightness = 0;
    effect->contrast = 0;

    const struct {
        const char *name;
        std::function<uint32_t()> call;
    } steps[] = {
        {"GetPrinterInfo", [&] { return P95GetPrinterInfo(id.get()); }},
        {"CheckPrinter",
         [&] {
             LibraryRecord<P95StatusInfo> status;
             return P95CheckPrinter(status.get(), id.get());
         }},
        {"SetPrintParameter2", [&] { return P95SetPrintParameter2(params2.get(), id.get()); }},
        {"SendImagePrint",
         [&] {
             // The maker's band form: the base at the first row and a
             // negative row byte count for rows that follow one another
             // downwards in memory.
             P95BandImageParams band{};
             band.baseAddr = lpData;
             band.rowBytes = -width;
             band.bounds = RECT{0, 0, width, height};
             // A failed send used its number all the same.
             ++idJob;
             return P95SendImagePrint(params.get(), &band, effect.get(), 0, idJob, id.get());
         }},
    };
    for (const auto &step : steps) {
        const uint32_t code = step.call();
        if (code != Error_NoError) {
            p95dw_dialog(step.name, code, GTK_MESSAGE_ERROR);
            return false;
        }
    }
    return true;
}

GdkPixbuf *scale_to_print_head(GdkPixbuf *picture, int height)
{
    const int width = gdk_pixbuf_get_width(picture);
    // A picture far wider than high would scale to no row at all.
    const int made = std::clamp(height, 1, kMaxPaperLength);
    GdkPixbuf *scaled =
        gdk_pixbuf_new(GDK_COLORSPACE_RGB, gdk_pixbuf_get_has_alpha(picture), 8, kPrintHeadWidth, made);
    if (scaled == nullptr)
        return nullptr;
    // The scale of the whole height, rendered only as far as the paper
    // goes: the same rows as scaling it all and cutting.
    gdk_pixbuf_scale(picture, scaled, 0, 0, kPrintHeadWidth, made, 0.0, 0.0, double(kPrintHeadWidth) / width,
                     double(std::max(height, 1)) / gdk_pixbuf_get_height(picture), GDK_INTERP_HYPER);
    return scaled;
}

PrintRaster print_raster_from_pixbuf(GdkPixbuf *scaled)
{
    return build_print_raster(PrintPicture{gdk_pixbuf_get_pixels(scaled), gdk_pixbuf_get_width(scaled),
                                           gdk_pixbuf_get_height(scaled), gdk_pixbuf_get_rowstride(scaled),
                                           gdk_pixbuf_get_n_channels(scaled)});
}

gboolean print_clicked(GtkWidget *button, GdkEventButton *event, gpointer data)
{
    mj_btn_set_on(button, true);
    set_root_cursor(GDK_WATCH);
    // The print blocks the loop: show the pressed button and the watch now.
    run_pending_events();

    if (editor_window_open()) {
        // The image being edited, in proportion, always an even number of rows.
        if (GdkPixbuf *picture = editor_print_picture()) {
            printf("Print loaded image\n");
            print_picture(picture, loaded_image_print_height(gdk_pixbuf_get_width(picture), gdk_pixbuf_get_height(picture)));
            g_object_unref(picture);
        }
    } else if (GdkPixbuf *still = GetStillImage()) {
        print_picture(still, still_print_height(gdk_pixbuf_get_width(still), gdk_pixbuf_get_height(still)));
        g_object_unref(still);
    }

    set_root_cursor(GDK_LEFT_PTR);
    mj_btn_set_on(button, false);
    return TRUE;
}

gboolean capture_print_clicked(GtkWidget *widget, GdkEvent *event, gpointer data)
{
    run_pending_events();
    GdkPixbuf *picture = print_pixbuf;
    // A preview without a picture has nothing to print.
    if (picture == nullptr)
        return TRUE;
    const int height = gdk_pixbuf_get_height(picture);
    printf("Capture print height size: %d", height);
    print_picture(picture, height);
    print_pixbuf = nullptr;
    return TRUE;
}

void install_capture_print_handler()
{
    capture_print_clicked_handler = capture_print_clicked;
}
