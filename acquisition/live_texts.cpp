#include "acquisition/live_texts.h"

#include <glib.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {

std::mutex texts_lock;
OverlayTexts texts{};

} // namespace

void overlay_set_entry_texts(const char *exposure, const char *gain, const char *gamma)
{
    std::lock_guard<std::mutex> hold(texts_lock);
    if (exposure != nullptr)
        g_strlcpy(texts.exposure, exposure, sizeof texts.exposure);
    if (gain != nullptr)
        g_strlcpy(texts.gain, gain, sizeof texts.gain);
    if (gamma != nullptr)
        g_strlcpy(texts.gamma, gamma, sizeof texts.gamma);
}

int stampable_title(const char *title, size_t size, char *out)
{
    // The glyph cache holds printable ASCII alone: a letter of another
    // script, a control character or a byte that is no UTF-8 character is
    // one "?" in its place, so that the line keeps one box per character
    // and its centre.
    int replaced = 0;
    size_t o = 0;
    const char *p = title, *end = title + strnlen(title, size);
    while (p < end && o + 1 < size) {
        const gunichar c = g_utf8_get_char_validated(p, end - p);
        const bool whole = c != gunichar(-1) && c != gunichar(-2);
        if (whole && c >= 0x20 && c <= 0x7e) {
            out[o++] = char(c);
        } else {
            out[o++] = '?';
            ++replaced;
        }
        p = whole ? g_utf8_next_char(p) : p + 1;
    }
    out[o] = '\0';
    return replaced;
}

void overlay_sync_title()
{
    std::lock_guard<std::mutex> hold(texts_lock);
    // Bounded: the array is the title's whole storage, terminated or not.
    const int replaced = stampable_title(c_def_title, sizeof texts.title, texts.title);
    // Said once for a title, not for every frame it is stamped on.
    static std::string reported;
    if (replaced > 0 && reported != texts.title) {
        reported = texts.title;
        printf("The title has %d character(s) the stamp cannot draw, stamped as \"?\": %s\n", replaced, texts.title);
    }
}

void overlay_get_texts(OverlayTexts *out)
{
    std::lock_guard<std::mutex> hold(texts_lock);
    *out = texts;
}
