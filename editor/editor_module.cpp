// The module's entry: the image library's core starts with the editor.
#include "editor/editor_module.h"

#include "editor/magick_limits.h"

#include <magick/MagickCore.h>

namespace {

void end_magick_core()
{
    MagickCoreTerminus();
}

} // namespace

extern "C" __attribute__((visibility("default"))) const EditorEntryPoints *tavo_editor_start(const char *program_path)
{
    MagickCoreGenesis(program_path, MagickTrue);
    set_editor_magick_limits();
    static EditorEntryPoints points = linked_editor_entry_points();
    points.end = end_magick_core;
    return &points;
}
