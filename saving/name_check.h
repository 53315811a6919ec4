// The name check both name windows run (the save window and the text entry
// window): while typing, and once more before a name becomes a path. The
// rules themselves are file_naming's.
//
// GUI thread, toolkit lock held.
#pragma once

#include <gtk/gtk.h>

#include <string>

// The red rejected-character warning (kRejectedCharMarkup), not waited for:
// it comes from "changed" handlers and from Save and Create, and the name
// stays editable meanwhile; OK takes it away.
void show_rejected_name_warning();

// The check of an entry's "changed": InputCharLen counted in characters, and
// a rejected last character (the one just typed) replaced by a space, with
// the warning. The replacement runs the entry's "changed" again.
void check_typed_name(GtkEntry *entry);

// The check before name becomes a path: TRUE when it is one name
// (is_one_name); otherwise the warning shows and FALSE.
bool accept_name(const std::string &name);
