// The image types the editor opens and writes, told by the file's first
// bytes and never by its name: given a name, the image library picks one of
// its many coders from it, and some of those open windows of their own,
// start programs or write pixels out as text.
//
// GUI thread only.
#pragma once

#include <string>

// The library's coder of a file's first bytes: "TIFF", "PNG", "JPEG", "BMP"
// or "GIF"; "" for anything else.
std::string coder_of_head(const unsigned char *head, size_t size);

// How a look at a file's first bytes ended.
struct CoderLookup {
    std::string coder; // as coder_of_head; "" when the file is not one of them
    std::string why;   // when coder is "": why, for the operator
};
// Opens the file without waiting on anything that is no regular file and
// reads its first bytes.
CoderLookup coder_of_file(const std::string &path);

// Whether the editor writes files of that type: GIF is only read.
bool coder_writable(const std::string &coder);
