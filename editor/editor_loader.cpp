#include "editor/editor_loader.h"

#include "shell/ui.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

const char *const kEditorModuleFailedFormat =
    "<span foreground=\"white\">Load failed\nReason:Image editor not available\nDesc.:%s</span>";

namespace {

const EditorEntryPoints *editor = nullptr;
std::string program_name = "tavo";

void end_editor()
{
    if (editor != nullptr && editor->end != nullptr)
        editor->end();
}

// Loads the module and starts it; the reason in *error when it cannot be.
const EditorEntryPoints *load_module(std::string *error)
{
    const std::string path = editor_module_path();
    if (path.empty()) {
        *error = "The program's own folder cannot be found.";
        return nullptr;
    }
    // Every symbol bound now: a module that does not fit this program fails
    // here, not in the middle of an edit.
    void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char *why = dlerror();
        *error = why != nullptr ? why : path + ": cannot be loaded";
        return nullptr;
    }
    using StartFn = const EditorEntryPoints *(*)(const char *);
    auto start = reinterpret_cast<StartFn>(dlsym(module, TAVO_EDITOR_START_SYMBOL));
    if (start == nullptr) {
        *error = path + ": not the image editor";
        dlclose(module);
        return nullptr;
    }
    const EditorEntryPoints *points = start(program_name.c_str());
    // A close can end the program from inside a dialog, without coming back
    // to main: the core is shut down on the way out whichever way it ends.
    std::atexit(end_editor);
    return points;
}

} // namespace

std::string editor_module_path()
{
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return {};
    std::string dir(self, static_cast<size_t>(n));
    const size_t slash = dir.rfind('/');
    if (slash == std::string::npos)
        return {};
    dir.resize(slash);
    return dir + "/lib/libtavo_editor.so";
}

void set_editor_program_name(const char *argv0)
{
    if (argv0 != nullptr && *argv0 != '\0')
        program_name = argv0;
}

void use_linked_editor(const EditorEntryPoints &points)
{
    editor = &points;
}

gboolean editor_load_clicked(GtkWidget *widget, GdkEventButton *event, gpointer data)
{
    if (editor == nullptr) {
        set_root_cursor(GDK_WATCH);
        std::string error;
        editor = load_module(&error);
        set_root_cursor(GDK_LEFT_PTR);
        if (editor == nullptr) {
            printf("Image editor: %s\n", error.c_str());
            run_red_message(GTK_BUTTONS_OK, escaped_markup(kEditorModuleFailedFormat, error.c_str()).c_str());
            return TRUE;
        }
    }
    return editor->load_clicked(widget, event, data);
}

bool editor_window_open()
{
    return editor != nullptr && editor->window_open();
}

GdkPixbuf *editor_print_picture()
{
    return editor != nullptr ? editor->print_picture() : nullptr;
}
