// The compiled-in pixel data, one run-length encoded record per picture of
// images/image_list.h, named px_<global>. The records are written at build
// time by tools/gen_images.
#pragma once

#include <gdk-pixbuf/gdk-pixdata.h>

#include "images/image_list.h"

#define TAVO_DECLARE_PIXDATA(name, width, height, has_alpha) extern const GdkPixdata px_##name;
TAVO_BUILTIN_IMAGES(TAVO_DECLARE_PIXDATA, TAVO_DECLARE_PIXDATA)
#undef TAVO_DECLARE_PIXDATA
