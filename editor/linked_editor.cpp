/*
 * Gathers the editor's handlers in one static table whose end is null, since no core is started
 * here.
 */
#include "editor/editor_module.h"

#include "editor/image_chooser.h"
#include "editor/loaded_print.h"

const EditorEntryPoints &linked_editor_entry_points()
{
    static const EditorEntryPoints points = {load_clicked, loaded_image_window_open, loaded_image_print_picture,
                                             nullptr};
    return points;
}
