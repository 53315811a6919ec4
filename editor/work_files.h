// The editor's files of the current image: the working copy, the crop
// result, the text being placed and the text history. They live in a
// private folder made once per run under the system's temporary folder
// (mode 0700, so no other user can read or plant them), and are copied and
// removed with library calls.
//
// GUI thread only.
#pragma once

#include <string>

// The files' names inside the folder.
extern const char *const kWorkingCopyName; // "cropimg2.tmp": the current image after the last change
extern const char *const kCropResultName;  // "cropimg.tmp": the crop result
extern const char *const kTextBeforeName;  // "textimg.tmp": the image before the text being placed
extern const char *const kTextDrawnName;   // "textimg2.tmp": the image with that text drawn
extern const char *const kTextBaseName;    // "textundo.tmp": the history's base

// The folder, made on first use; "" while it cannot be made (tried again at
// the next use): the operations that need it are then refused.
const std::string &work_folder();
// Uses dir as the folder from now on (tests and benchmarks: a folder that
// fills up or refuses writes); "" makes a new one at the next use.
void set_work_folder(const std::string &dir);

// A file of the folder by its name; "" without a folder.
std::string work_file(const char *name);
// The history's step k ("textundo-k.tmp").
std::string text_step_file(int k);

// Copies a file onto another, replacing it; FALSE when it could not be
// read or written whole (the target is then removed).
bool copy_work_file(const std::string &from, const std::string &to);

// Removes the crop and text files (cropimg*.tmp, textimg*.tmp): when Load
// closes the window, or before it opens the chooser for a new image.
void remove_textcrop_temfile();
// Removes the text history's files (textundo*.tmp).
void remove_text_history_files();
