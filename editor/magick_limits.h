// How much of the machine the image library may take for the editor: an
// image beyond these is refused, not decoded, so that no file (however its
// header lies) can take the cabinet's memory from the live picture.
#pragma once

struct MagickLimits {
    unsigned long long width, height; // pixels, each direction
    unsigned long long area;          // pixels of one image
    unsigned long long memory, map;   // bytes, all images together
    unsigned long long disk;          // bytes of pixels kept on disk
};

// The limits on a machine of that much memory: an eighth of it for the
// pixels in memory, one image at most half of that (8 bytes a pixel), and
// nothing on disk (a pixel cache there would be slow and could fill the
// temporary folder).
MagickLimits editor_magick_limits(unsigned long long physical_memory);

// Sets the limits for this machine, at the start of the library's core.
// The library keeps any lower limit its own policy file sets.
void set_editor_magick_limits();

// Whether a width x height image is within the limits in force.
bool magick_size_allowed(unsigned long long width, unsigned long long height);
