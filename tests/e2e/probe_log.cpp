/*
 * Parses the probe's text log into ProbedDialog records and lets tests poll it until a wanted
 * dialog turns up. probed_dialogs reads the whole log from the start on every call and keeps no
 * state, so a later attempt sees what was appended meanwhile. The wait functions run it inside
 * eventually and copy a match into the caller's found, which stays untouched on a timeout. The
 * pointers from button, entry and row_with lead into the record's own vectors, so they last only
 * while that record lives unchanged.
 */
#include "tests/e2e/probe_log.h"

#include "tests/e2e/x_session.h"

#include <fstream>
#include <sstream>

namespace {

// "<name> <x> <y> <width> <height>": the name may hold spaces, the four
// numbers close the line.
bool split_area(const std::string &text, std::string &name, ProbedArea &area)
{
    size_t end = text.size();
    int numbers[4];
    // Works backwards from the end, so spaces in the name do no harm: "Save as 10 20 80 24" gives
    // 24, 80, 20, 10 and leaves "Save as".
    for (int i = 3; i >= 0; --i) {
        const size_t space = text.rfind(' ', end - 1);
        // end is 0 when a space opens the text and numbers are still due; end - 1 then wraps round
        // to npos, rfind searches the whole text, and this test turns the result down.
        if (space == std::string::npos || end == 0)
            return false;
        numbers[i] = std::stoi(text.substr(space + 1, end - space - 1));
        end = space;
    }
    name = text.substr(0, end);
    area = {numbers[0], numbers[1], numbers[2], numbers[3]};
    return true;
}

} // namespace

const ProbedDialog::Button *ProbedDialog::button(const std::string &label) const
{
    for (const Button &b : buttons)
        if (b.label == label)
            return &b;
    return nullptr;
}

const ProbedDialog::Button *ProbedDialog::entry(const std::string &text) const
{
    for (const Button &e : entries)
        if (e.label == text)
            return &e;
    return nullptr;
}

const ProbedDialog::Row *ProbedDialog::row_with(const std::string &text) const
{
    for (const Row &r : rows)
        for (const std::string &t : r.texts)
            if (t == text)
                return &r;
    return nullptr;
}

bool ProbedDialog::says(const std::string &markup) const
{
    for (const std::string &l : labels)
        if (l == markup)
            return true;
    return false;
}

std::vector<ProbedDialog> probed_dialogs(const std::string &log_path)
{
    std::vector<ProbedDialog> dialogs;
    std::ifstream in(log_path);
    std::string line;
    bool open = false;
    while (std::getline(in, line)) {
        // rfind at position 0 tests for a prefix, here 12 characters long, with the type right
        // behind it.
        if (line.rfind("dialog type=", 0) == 0) {
            dialogs.emplace_back();
            dialogs.back().type = std::stoi(line.substr(12));
            open = true;
        } else if (!open) {
            continue;
        } else if (line == "end") {
            open = false;
        } else if (line.rfind("label ", 0) == 0) {
            dialogs.back().labels.push_back(line.substr(6));
        } else if (line.rfind("button ", 0) == 0) {
            ProbedDialog::Button b;
            if (split_area(line.substr(7), b.label, b.area))
                dialogs.back().buttons.push_back(b);
        } else if (line.rfind("entry ", 0) == 0) {
            ProbedDialog::Button e;
            if (split_area(line.substr(6), e.label, e.area))
                dialogs.back().entries.push_back(e);
        } else if (line.rfind("row ", 0) == 0) {
            // Tabs part the texts from the head, so a text may hold spaces: a head of "0:2 5 40 90
            // 18", then "disk 1" and "4 GB", gives path 0:2 and two texts.
            std::istringstream fields(line.substr(4));
            std::string head;
            std::getline(fields, head, '\t');
            ProbedDialog::Row r;
            if (!split_area(head, r.path, r.area))
                continue;
            for (std::string text; std::getline(fields, text, '\t');)
                r.texts.push_back(text);
            dialogs.back().rows.push_back(r);
        }
    }
    // A dialog still being written is left out.
    if (open && !dialogs.empty())
        dialogs.pop_back();
    return dialogs;
}

size_t dialogs_logged(const std::string &log_path)
{
    return probed_dialogs(log_path).size();
}

bool wait_for_probed_dialog(const std::string &log_path, size_t after, const DialogTest &matches,
                            ProbedDialog &found, int timeout_ms)
{
    return eventually(
        [&] {
            const std::vector<ProbedDialog> dialogs = probed_dialogs(log_path);
            // With a mark of 2 from dialogs_logged, records 0 and 1 are skipped. A dialog
            // unfinished when the mark was taken was not counted, so it can still match once its
            // end line arrives.
            for (size_t i = after; i < dialogs.size(); ++i)
                if (matches(dialogs[i])) {
                    found = dialogs[i];
                    return true;
                }
            return false;
        },
        timeout_ms);
}

bool wait_for_latest_probed_dialog(const std::string &log_path, const DialogTest &is_it, const DialogTest &condition,
                                   ProbedDialog &found, int timeout_ms)
{
    return eventually(
        [&] {
            const std::vector<ProbedDialog> dialogs = probed_dialogs(log_path);
            for (auto d = dialogs.rbegin(); d != dialogs.rend(); ++d)
                if (is_it(*d)) {
                    // The newest report decides alone: going on to older ones could accept a state
                    // the dialog has since left.
                    if (!condition(*d))
                        return false;
                    found = *d;
                    return true;
                }
            return false;
        },
        timeout_ms);
}

bool wait_for_listing(const std::string &log_path, const std::string &button, const std::string &text,
                      ProbedDialog &found, int timeout_ms)
{
    return wait_for_latest_probed_dialog(
        log_path, [&](const ProbedDialog &d) { return d.button(button) != nullptr; },
        [&](const ProbedDialog &d) { return d.row_with(text) != nullptr; }, found, timeout_ms);
}

std::vector<std::string> with_dialog_probe(const std::string &probe_library, const std::string &log_path,
                                           std::vector<std::string> env)
{
    // GTK loads the modules named in GTK_MODULES when it starts, so the program needs no link to
    // the probe.
    env.push_back("GTK_MODULES=" + probe_library);
    env.push_back("TAVO_DIALOG_PROBE_LOG=" + log_path);
    return env;
}
