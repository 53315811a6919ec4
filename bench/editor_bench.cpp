// The editor's edits on a 1200 x 1600 16-bit picture, as a TIFF and as a
// PNG: each handler from its start to the refreshed display (the working
// copy written, the scaled image shown and drawn), beside ImageMagick's own
// operation on the same image in memory, in the same run. The goal is every
// edit under 0.3 s. The two sides take turns, repetition by repetition, so a
// busy spell of the machine does not land on one side only.
//
// ImageMagick spreads its work over as many threads as it sees processors;
// both sides are held to the cabinet's count (TAVO_CABINET_CORES, 2 unless
// set), so a 15-core machine does not flatter the operations.
//
// The save button's handler on the same pictures (from its start to the
// refreshed display, the "-N" file written beside the opened one) is timed
// with them; its goal is the save window's: a 16-bit PNG in 0.25 s.
//
// The work files go to /dev/shm when there is one (memory, as the cabinet's
// /tmp), else the temporary folder.
#include "bench/interleaved.h"
#include <benchmark/benchmark.h>

#include "editor/contrast.h"
#include "editor/image_window.h"
#include "editor/loaded_image.h"
#include "editor/text_mode.h"
#include "editor/transforms.h"
#include "editor/work_files.h"
#include "images/images.h"

#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <magick/MagickCore.h>
#include <wand/MagickWand.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr int kWidth = 1200, kHeight = 1600;
std::string g_dir;

// Runs the main loop until nothing is pending, without waiting for new events. Called inside the
// timed loop, it makes the redraw part of the measured edit.
void pump()
{
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

// A soft glow with bands and noise, 16-bit grey, written as path.
bool make_picture(const std::string &path)
{
    std::vector<unsigned short> s(size_t(kWidth) * kHeight);
    // A fixed seed gives the same noise, and so the same picture, on every run.
    unsigned rng = 7;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            rng = rng * 1664525u + 1013904223u;
            const double dx = (x - kWidth / 2.0) / kWidth, dy = (y - kHeight / 2.0) / kHeight;
            double v = 8000 + 20000 * std::exp(-(dx * dx + dy * dy) * 6) + 15000 * (0.5 + 0.5 * std::sin(y / 23.0));
            // The top six bits add 0 to 63. The largest possible sum is 8000 + 20000 + 15000 + 63
            // = 43063, so the clamp below is only a guard.
            v += int(rng >> 26);
            s[size_t(y) * kWidth + x] = static_cast<unsigned short>(std::min(v, 65535.0));
        }
    ExceptionInfo *e = AcquireExceptionInfo();
    Image *image = ConstituteImage(kWidth, kHeight, "I", ShortPixel, s.data(), e);
    bool ok = false;
    if (image != nullptr) {
        ImageInfo *info = CloneImageInfo(nullptr);
        // Has the file written with 16 bits a sample.
        image->depth = 16;
        SetImageColorspace(image, GRAYColorspace);
        // WriteImage takes the format from the file name's extension, so the names in kFormats
        // choose the encoder too.
        CopyMagickString(image->filename, path.c_str(), MaxTextExtent);
        ok = WriteImage(info, image) != MagickFalse;
        DestroyImageInfo(info);
        DestroyImage(image);
    }
    DestroyExceptionInfo(e);
    return ok;
}

const char *const kFormats[] = {"tiff", "png"};

std::string picture(int format) { return g_dir + "/gel." + kFormats[format]; }

bool open_window(int format)
{
    // Closes what an earlier benchmark may have left, so that each starts with a newly opened
    // picture.
    close_load_image_window(nullptr);
    ReadFailure failure;
    if (!open_loaded_image(picture(format).c_str(), &failure))
        return false;
    create_load_image_window(nullptr);
    // Gets the first drawing of the window done before timing starts.
    pump();
    return true;
}

// edits() loops from kInvert to kText, so a new value has to go between these two to be measured.
enum Edit { kInvert, kFlip, kFlop, kRotate, kContrast, kText };

void run_edit(Edit edit, int i)
{
    switch (edit) {
    case kInvert:
        invert_image_clicked(nullptr, nullptr);
        break;
    case kFlip:
        flip_image_clicked(nullptr, nullptr);
        break;
    case kFlop:
        flop_image_clicked(nullptr, nullptr);
        break;
    case kRotate:
        clockwise_image_clicked(nullptr, nullptr);
        break;
    case kContrast:
        // Back and forth between 0 and 1: every step applies.
        contrast_change_clicked(nullptr, GINT_TO_POINTER(i % 2 == 0 ? 1 : -1));
        break;
    case kText:
        // The same step drawn again, as a change of size or colour does.
        text_mapping_clicked(i == 0 ? TRUE : FALSE);
        break;
    }
}

void BM_EditorHandler(benchmark::State &state)
{
    const int format = int(state.range(0));
    const Edit edit = Edit(state.range(1));
    if (!open_window(format)) {
        state.SkipWithError("the picture could not be opened");
        return;
    }
    // Contrast mode is switched on outside the timed loop, so only the steps themselves are
    // measured.
    if (edit == kContrast)
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_contrast), TRUE);
    if (edit == kText) {
        // Follows open_window because the rectangle is taken from the fit of the picture on
        // display.
        text_sel_data.valid_rect = GdkRectangle{0, 0, shown_fit().width, shown_fit().height};
        text_sel_data.rect_image = GdkRectangle{100, 200, 0, 0};
    }
    int i = 0;
    for (auto _ : state) {
        // The edits build on each other: the picture is not reopened between iterations, so every
        // second flip restores the first state.
        run_edit(edit, i++);
        pump();
    }
    if (edit == kContrast)
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(btn_contrast), FALSE);
    close_load_image_window(nullptr);
}

// The library's own operation on the same image, in memory.
void BM_MagickOperation(benchmark::State &state)
{
    const int format = int(state.range(0));
    const Edit edit = Edit(state.range(1));
    ExceptionInfo *e = AcquireExceptionInfo();
    ImageInfo *info = CloneImageInfo(nullptr);
    CopyMagickString(info->filename, picture(format).c_str(), MaxTextExtent);
    Image *image = ReadImage(info, e);
    if (image == nullptr) {
        state.SkipWithError("the picture could not be read");
        return;
    }
    // The wand holds its own copy of the image, so text is drawn there, on top of that of earlier
    // iterations, and image stays as read.
    MagickWand *wand = edit == kText ? NewMagickWandFromImage(image) : nullptr;
    int i = 0;
    for (auto _ : state) {
        Image *next = nullptr;
        switch (edit) {
        case kInvert:
            // Works in place and leaves next null; MagickFalse negates all pixels, not just the
            // grey ones.
            NegateImage(image, MagickFalse);
            break;
        case kFlip:
            next = FlipImage(image, e);
            break;
        case kFlop:
            next = FlopImage(image, e);
            break;
        case kRotate:
            // The sides swap with every turn: 1200 x 1600 becomes 1600 x 1200 and then back.
            next = RotateImage(image, 90, e);
            break;
        case kContrast:
            // Changed on a fresh clone, so the steps do not add up; the cloning is part of the
            // measured time. The clone is freed here, and next goes back to null so that the code
            // below keeps image.
            next = CloneImage(image, 0, 0, MagickTrue, e);
            BrightnessContrastImage(next, 0, i % 2 == 0 ? 1 : 0);
            DestroyImage(next);
            next = nullptr;
            break;
        case kText: {
            // Creating and freeing the drawing objects is timed along with the drawing.
            DrawingWand *draw = NewDrawingWand();
            PixelWand *pixel = NewPixelWand();
            PixelSetColor(pixel, "red");
            DrawSetFillColor(draw, pixel);
            DrawSetFontSize(draw, 48);
            DrawAnnotation(draw, 270, 590, reinterpret_cast<const unsigned char *>("Sample"));
            MagickDrawImage(wand, draw);
            DestroyPixelWand(pixel);
            DestroyDrawingWand(draw);
            break;
        }
        }
        // The result becomes the next iteration's input and the old image is freed, so memory does
        // not grow with the iterations.
        if (next != nullptr) {
            DestroyImage(image);
            image = next;
        }
        ++i;
    }
    if (wand != nullptr)
        DestroyMagickWand(wand);
    DestroyImage(image);
    DestroyImageInfo(info);
    DestroyExceptionInfo(e);
}

void edits(benchmark::internal::Benchmark *b)
{
    for (int format = 0; format < 2; ++format)
        for (int edit = kInvert; edit <= kText; ++edit)
            b->Args({format, edit});
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Repetitions(3);
}

BENCHMARK(BM_EditorHandler)->Apply(edits);
BENCHMARK(BM_MagickOperation)->Apply(edits);

// The save button after an edit: each save writes the next free "-N" name,
// which is removed again outside the timing.
void BM_EditorSave(benchmark::State &state)
{
    const int format = int(state.range(0));
    if (!open_window(format)) {
        state.SkipWithError("the picture could not be opened");
        return;
    }
    const std::string saved = g_dir + "/gel-1." + kFormats[format];
    for (auto _ : state) {
        state.PauseTiming();
        invert_image_clicked(nullptr, nullptr);
        pump();
        state.ResumeTiming();
        load_save_clicked(nullptr, nullptr);
        pump();
        state.PauseTiming();
        struct stat st;
        if (stat(saved.c_str(), &st) != 0) {
            state.SkipWithError("the save wrote no file");
            break;
        }
        state.counters["file_bytes"] = double(st.st_size);
        g_unlink(saved.c_str());
        state.ResumeTiming();
    }
    close_load_image_window(nullptr);
}
BENCHMARK(BM_EditorSave)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5)->Repetitions(3);

} // namespace

int main(int argc, char **argv)
{
    MagickCoreGenesis(argv[0], MagickFalse);
    MagickWandGenesis();
    gtk_init(&argc, &argv);
    initialize_images();
    struct stat st;
    const std::string base = stat("/dev/shm", &st) == 0 ? "/dev/shm" : g_get_tmp_dir();
    gchar *dir = g_build_filename(base.c_str(), "editor-bench-XXXXXX", nullptr);
    if (g_mkdtemp(dir) == nullptr)
        return 1;
    g_dir = dir;
    g_free(dir);
    const std::string work = g_dir + "/work";
    g_mkdir(work.c_str(), 0700);
    set_work_folder(work);
    for (int format = 0; format < 2; ++format)
        if (!make_picture(picture(format)))
            return 1;
    const char *cores = getenv("TAVO_CABINET_CORES");
    const long threads = cores != nullptr && atol(cores) > 0 ? atol(cores) : 2;
    SetMagickResourceLimit(ThreadResource, MagickSizeType(threads));
    run_interleaved_benchmarks(argc, argv);
    close_load_image_window(nullptr);
    const std::string rm[] = {work + "/cropimg2.tmp", work + "/textimg.tmp", work + "/textimg2.tmp",
                              work + "/textundo.tmp", work + "/textundo-1.tmp", picture(0), picture(1)};
    for (const std::string &f : rm)
        g_unlink(f.c_str());
    g_rmdir(work.c_str());
    g_rmdir(g_dir.c_str());
    return 0;
}
