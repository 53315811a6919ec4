/*
 * Each button handler passes a small image step to one shared frame, which runs it on the current
 * image between a busy and a normal cursor. A step that makes a new image returns it to be
 * installed as current before the working copy is written; the frame's later work runs whatever
 * the step returned.
 */
#include "editor/transforms.h"

#include "editor/image_window.h"
#include "editor/loaded_image.h"
#include "editor/text_history.h"
#include "shell/ui.h"

namespace {

// The common frame of a transform: the step makes the new image (or
// changes it in place and returns it).
template <typename Step> void transform(Step step)
{
    if (ld_image == nullptr)
        return;
    set_root_cursor(GDK_WATCH);
    is_ld_image_duty = TRUE;
    // Null keeps ld_image: the step changed it in place, or no new image could be made.
    if (Image *changed = step(); changed != nullptr)
        set_current_image(changed);
    write_working_copy();
    update_load_image_from_buffer();
    close_text_undo();
    set_root_cursor(GDK_LEFT_PTR);
}

Image *rotated(double degrees)
{
    Image *image = RotateImage(ld_image, degrees, magick_exception);
    CatchException(magick_exception);
    return image;
}

} // namespace

void invert_image_clicked(GtkButton *button, gpointer data)
{
    transform([]() -> Image * {
        // MagickFalse inverts every pixel, not just the grey ones.
        if (NegateImage(ld_image, MagickFalse) == MagickFalse)
            g_warning("Negate image failed!\n");
        return nullptr;
    });
}

void flip_image_clicked(GtkButton *button, gpointer data)
{
    transform([] { return FlipImage(ld_image, magick_exception); });
}

void flop_image_clicked(GtkButton *button, gpointer data)
{
    transform([] { return FlopImage(ld_image, magick_exception); });
}

void clockwise_image_clicked(GtkButton *button, gpointer data)
{
    transform([] { return rotated(90); });
}

void cclockwise_image_clicked(GtkButton *button, gpointer data)
{
    transform([] { return rotated(-90); });
}
