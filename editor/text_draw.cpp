#include "editor/text_draw.h"

#include <fontconfig/fontconfig.h>
#include <wand/MagickWand.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kMaxFontSize = 128;

std::string wand_error(MagickWand *wand)
{
    ExceptionType severity;
    // The description is allocated by the library, so it is copied into the string and then given
    // back with MagickRelinquishMemory.
    char *description = MagickGetException(wand, &severity);
    std::string text = description != nullptr ? description : "";
    if (description != nullptr)
        MagickRelinquishMemory(description);
    return text;
}

bool grey_type(ImageType type)
{
    return type == BilevelType || type == GrayscaleType || type == GrayscaleMatteType;
}

// A colour the same in its three channels: black, white or a grey.
bool grey_colour(PixelWand *colour)
{
    return PixelGetRedQuantum(colour) == PixelGetGreenQuantum(colour) &&
           PixelGetGreenQuantum(colour) == PixelGetBlueQuantum(colour);
}

} // namespace

const std::string &text_font_file()
{
    static std::string file;
    static bool looked = false;
    if (looked)
        return file;
    // Set before the lookup, so fontconfig is asked once and an empty result is remembered as
    // well.
    looked = true;
    FcPattern *pattern = FcNameParse(reinterpret_cast<const FcChar8 *>("Tahoma"));
    // Both substitutions must come before FcFontMatch: they apply the configured aliases and fill
    // in the defaults the matching relies on.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern *match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8 *path = nullptr, *family = nullptr;
        // The strings belong to the match, so the path is copied before FcPatternDestroy frees it.
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
            file = reinterpret_cast<const char *>(path);
        if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch)
            printf("Text font: %s (%s)\n", reinterpret_cast<const char *>(family), file.c_str());
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return file;
}

bool DrawText(const char *inputImage, const char *outputImage, const char *text, const char *color, int size, int x,
              int y, std::string *error)
{
    // The core is already running; this only makes the wand's own records.
    MagickWandGenesis();
    MagickWand *wand = NewMagickWand();
    DrawingWand *draw = NewDrawingWand();
    PixelWand *pixel = NewPixelWand();
    bool ok = MagickReadImage(wand, inputImage) != MagickFalse;
    if (!ok) {
        printf("Unable to Read\n");
        if (error != nullptr)
            *error = wand_error(wand);
    } else {
        const std::string &font = text_font_file();
        if (!font.empty())
            DrawSetFont(draw, font.c_str());
        PixelSetColor(pixel, color);
        DrawSetFillColor(draw, pixel);
        DrawSetFontSize(draw, size);
        DrawAnnotation(draw, x, y, reinterpret_cast<const unsigned char *>(text));
        // The drawing turns on an alpha channel and keeps a grey picture's
        // colour space whatever the text's colour. The saved file is to
        // keep the picture's own layout: grey stays grey under a grey text
        // and becomes RGB under a coloured one, and no alpha is added.
        const bool had_alpha = MagickGetImageAlphaChannel(wand) != MagickFalse;
        const bool was_grey = grey_type(MagickGetImageType(wand));
        const bool grey_text = grey_colour(pixel);
        if (was_grey && !grey_text)
            MagickTransformImageColorspace(wand, sRGBColorspace);
        ok = MagickDrawImage(wand, draw) != MagickFalse;
        if (ok) {
            if (!had_alpha)
                MagickSetImageAlphaChannel(wand, DeactivateAlphaChannel);
            if (was_grey && grey_text)
                MagickSetImageType(wand, had_alpha ? GrayscaleMatteType : GrayscaleType);
            // The work files carry no extension: the format read is the one written.
            char *format = MagickGetImageFormat(wand);
            const std::string named = std::string(format != nullptr ? format : "") + ":" + outputImage;
            if (format != nullptr)
                MagickRelinquishMemory(format);
            MagickSetOption(wand, "png:compression-level", "0");
            MagickSetImageCompression(wand, NoCompression);
            ok = MagickWriteImage(wand, named.c_str()) != MagickFalse;
        }
        if (!ok && error != nullptr)
            *error = wand_error(wand);
    }
    if (!ok && error != nullptr)
        fprintf(stderr, "DrawText: %s\n", error->c_str());
    DestroyPixelWand(pixel);
    DestroyDrawingWand(draw);
    DestroyMagickWand(wand);
    return ok;
}

int font_size_from_text(const char *text)
{
    // Base 0 makes the prefix count: "48", "0x30" and "060" all give 48. A null or empty text
    // gives 0, and "200" is cut to 128.
    const long size = strtol(text != nullptr ? text : "", nullptr, 0);
    return int(std::min<long>(size, kMaxFontSize));
}
