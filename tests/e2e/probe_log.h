// The dialog probe's log (dialog_probe.cpp), read back: the dialogs the
// program showed, in order, with their labels, buttons and list rows.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct ProbedArea {
    int x = 0, y = 0, width = 0, height = 0;
    int middle_x() const { return x + width / 2; }
    int middle_y() const { return y + height / 2; }
};

struct ProbedDialog {
    int type = -1;
    // As the probe writes them: "\n" as the two characters \n.
    std::vector<std::string> labels;
    struct Button {
        std::string label; // stock id or label
        ProbedArea area;
    };
    std::vector<Button> buttons;
    // The text entries, each named by its text ("(hidden)" when masked).
    std::vector<Button> entries;
    struct Row {
        std::string path;             // "0:2"
        ProbedArea area;              // the first column's cell; 0 x 0 while not shown
        std::vector<std::string> texts; // the string columns
    };
    std::vector<Row> rows;

    // The first button with this label, or null.
    const Button *button(const std::string &label) const;
    // The first entry showing this text, or null.
    const Button *entry(const std::string &text) const;
    // The first row one of whose texts is this, or null.
    const Row *row_with(const std::string &text) const;
    // Whether one of its labels is exactly this markup.
    bool says(const std::string &markup) const;
};

std::vector<ProbedDialog> probed_dialogs(const std::string &log_path);

// How many dialogs the log holds: a mark for waiting on what comes after.
size_t dialogs_logged(const std::string &log_path);

using DialogTest = std::function<bool(const ProbedDialog &)>;

// Waits up to timeout_ms (0: looks once) for the first dialog logged at or
// after index `after` that matches, and copies it to `found`.
bool wait_for_probed_dialog(const std::string &log_path, size_t after, const DialogTest &matches,
                            ProbedDialog &found, int timeout_ms);

// Waits up to timeout_ms for the latest report of the dialog that `is_it`
// to satisfy `condition` (a list that fills, a row that opens): earlier
// reports of the same dialog do not count.
bool wait_for_latest_probed_dialog(const std::string &log_path, const DialogTest &is_it, const DialogTest &condition,
                                   ProbedDialog &found, int timeout_ms);
// The same for the dialog with this button (the system window's Delete
// Selected, the chooser's External USB Disk) to list a row showing `text`.
bool wait_for_listing(const std::string &log_path, const std::string &button, const std::string &text,
                      ProbedDialog &found, int timeout_ms);

// The environment that loads the probe into the program, logging to path.
std::vector<std::string> with_dialog_probe(const std::string &probe_library, const std::string &log_path,
                                           std::vector<std::string> env);
