/*
 * Keeps one set of overlay texts behind a mutex. Setters overwrite single fields under the lock,
 * and the getter copies the whole struct under it, so a reader never sees a half-written text.
 */
#include "acquisition/live_texts.h"

#include <glib.h>

#include <cstring>
#include <mutex>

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

void overlay_sync_title()
{
    std::lock_guard<std::mutex> hold(texts_lock);
    // Bounded: the array is the title's whole storage, terminated or not.
    const size_t n = strnlen(c_def_title, sizeof texts.title - 1);
    memcpy(texts.title, c_def_title, n);
    // n is at most the array size minus one, so the terminator fits.
    texts.title[n] = '\0';
}

void overlay_get_texts(OverlayTexts *out)
{
    std::lock_guard<std::mutex> hold(texts_lock);
    *out = texts;
}
