/*
 * Opens the text entry window by touching its control, types into it and confirms, with each step
 * waiting for the one before. The probe's log gives the entry and button places, while the X
 * session shows that the window is on screen and later gone. The first step that fails ends the
 * run with its message.
 */
#include "tests/e2e/text_entry.h"

#include "tests/e2e/test_files.h"

#include <vector>

namespace {

void touch(const XSession &x, const ProbedArea &a)
{
    x.click(a.middle_x(), a.middle_y());
}

} // namespace

std::string type_in_text_entry(const XSession &x, const std::string &probe_log, const ProbedArea &opener,
                               const std::string &title_markup, const std::string &text, int timeout_ms)
{
    // Both baselines are taken before the touch. Taken after it, a window that opened quickly
    // would already be counted as old, and the waits below would run to their timeout.
    const size_t logged = dialogs_logged(probe_log);
    const std::vector<Window> shown = x.viewable_toplevels();
    touch(x, opener);
    ProbedDialog keyboard;
    if (!wait_for_probed_dialog(
            probe_log, logged, [&](const ProbedDialog &d) { return d.says(title_markup); }, keyboard, timeout_ms))
        return "no text entry window titled " + title_markup + "\n" + read_file(probe_log);
    const Window window = x.wait_for_new_toplevel(shown, timeout_ms);
    if (window == 0)
        return "the text entry window was logged but never shown";
    // Its one entry, empty (masked in the password mode).
    if (keyboard.entries.size() != 1)
        return std::to_string(keyboard.entries.size()) + " entries in the text entry window\n" + read_file(probe_log);
    // The window drawn again once the touch gave the entry the focus, and
    // once the typed text shows in it.
    const Area area = x.window_area(window);
    touch(x, keyboard.entries[0].area);
    x.settled_screenshot(area);
    if (!x.type_into(window, text, 20))
        return "xdotool could not type " + text;
    x.settled_screenshot(area);
    const ProbedDialog::Button *create = keyboard.button("Create");
    if (create == nullptr)
        return "no Create in the text entry window\n" + read_file(probe_log);
    touch(x, create->area);
    return x.wait_gone(window, timeout_ms) ? "" : "the text entry window stayed open";
}
