// Drawing a text into an image file, through the library's drawing wand.
#pragma once

#include <string>

// The face the texts are drawn in: the one fontconfig gives for "Tahoma"
// (Tahoma itself where installed, else the nearest installed face), as a
// font file; never empty while any font is installed.
const std::string &text_font_file();

// Reads input, draws text in the colour (a name or "#" and 12 hexadecimal
// digits) at size points with its baseline starting at (x, y), and writes
// the result to output in the input's format. A grey picture stays grey
// under a grey text (black, white, a grey) and becomes colour under any
// other; no alpha channel is added. FALSE, with the library's description
// in *error, when a file cannot be read or written.
bool DrawText(const char *inputImage, const char *outputImage, const char *text, const char *color, int size, int x,
              int y, std::string *error);

// The size the font dialog's text gives: read with its base from its
// prefix (0x hexadecimal, a leading 0 octal, else decimal), at most 128.
int font_size_from_text(const char *text);
