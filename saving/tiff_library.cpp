/*
 * Resolves five libtiff functions into one static table on the first call to tiff_calls and hands
 * out the same pointer afterwards. The table comes whole or not at all, so one null check covers
 * every call in it.
 */
#include "saving/tiff_library.h"

#include <cstdio>
#include <dlfcn.h>
#include <mutex>

namespace {

const TiffCalls *load()
{
    static TiffCalls calls;
    // RTLD_NOW makes an unresolvable symbol fail here, as a null result, instead of in the middle
    // of a write.
    void *lib = dlopen(TAVO_LIBTIFF_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        const char *why = dlerror();
        printf("TIFF library: %s\n", why != nullptr ? why : TAVO_LIBTIFF_SONAME);
        return nullptr;
    }
    calls.fd_open = reinterpret_cast<decltype(calls.fd_open)>(dlsym(lib, "TIFFFdOpen"));
    calls.set_field = reinterpret_cast<decltype(calls.set_field)>(dlsym(lib, "TIFFSetField"));
    calls.write_scanline = reinterpret_cast<decltype(calls.write_scanline)>(dlsym(lib, "TIFFWriteScanline"));
    calls.flush = reinterpret_cast<decltype(calls.flush)>(dlsym(lib, "TIFFFlush"));
    calls.close = reinterpret_cast<decltype(calls.close)>(dlsym(lib, "TIFFClose"));
    if (calls.fd_open == nullptr || calls.set_field == nullptr || calls.write_scanline == nullptr ||
        calls.flush == nullptr || calls.close == nullptr) {
        printf("TIFF library: %s lacks a call the writer uses\n", TAVO_LIBTIFF_SONAME);
        return nullptr;
    }
    return &calls;
}

} // namespace

const TiffCalls *tiff_calls()
{
    static std::once_flag once;
    static const TiffCalls *calls = nullptr;
    // A failed load counts as done too, so null stays the answer until the program restarts.
    std::call_once(once, [] { calls = load(); });
    return calls;
}
