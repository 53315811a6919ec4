// The TAVO_SIM_CAMERA_FAULTS list: the test knobs of the simulated camera
// spelt for the environment, so the end-to-end tests can set them on the
// real binary.
#include "sim/camera_control_table.h"
#include "sim/virtual_camera.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <linux/videodev2.h>

namespace {

// Accepts text only if the whole of it is a number within min to max, both included; *out is left
// untouched otherwise. Base 0 lets the prefix choose the base: "0x10" gives 16 and "010" gives 8.
bool parse_number(const std::string &text, long min, long max, long *out)
{
    // strtol would turn empty text into 0 with end on the terminator, which would pass wherever
    // min is 0.
    if (text.empty())
        return false;
    // strtol sets errno on overflow but does not clear it on success, so an old value would look
    // like a failure.
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v < min || v > max)
        return false;
    *out = v;
    return true;
}

// Tries the table's code names first, then falls back to a numeric id.
bool parse_control(const std::string &text, uint32_t *id)
{
    int i = sim_control_index_by_code_name(text);
    if (i >= 0) {
        *id = sim_controls()[i].id;
        return true;
    }
    long v = 0;
    // Any number: refusing an id the camera does not have is a no-op, but
    // a legal one.
    if (!parse_number(text, 0, static_cast<long>(UINT32_MAX), &v))
        return false;
    *id = static_cast<uint32_t>(v);
    return true;
}

bool parse_request(const std::string &text)
{
    static const struct {
        const char *name;
        unsigned long request;
    } kRequests[] = {
        {"S_FMT", VIDIOC_S_FMT},         {"G_FMT", VIDIOC_G_FMT},       {"REQBUFS", VIDIOC_REQBUFS},
        {"QUERYBUF", VIDIOC_QUERYBUF},   {"QBUF", VIDIOC_QBUF},         {"DQBUF", VIDIOC_DQBUF},
        {"STREAMON", VIDIOC_STREAMON},   {"STREAMOFF", VIDIOC_STREAMOFF}, {"QUERYCTRL", VIDIOC_QUERYCTRL},
    };
    // Kept apart from the table because mmap is a system call of its own, with no ioctl request
    // code.
    if (text == "mmap") {
        virtual_camera_refuse_mmap(true);
        return true;
    }
    for (const auto &r : kRequests) {
        if (text == r.name) {
            virtual_camera_refuse_request(r.request, true);
            return true;
        }
    }
    return false;
}

bool parse_size(const std::string &text)
{
    // The first 'x' splits the text: "800x600" gives 800 and 600. A hexadecimal width therefore
    // fails, since "0x320x600" splits into "0" and "320x600", and 0 is below the minimum of 1.
    std::string::size_type x = text.find('x');
    long w = 0, h = 0;
    if (x == std::string::npos || !parse_number(text.substr(0, x), 1, 16384, &w) ||
        !parse_number(text.substr(x + 1), 1, 16384, &h))
        return false;
    virtual_camera_set_reported_size(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    return true;
}

bool apply_item(const std::string &item)
{
    std::string::size_type eq = item.find('=');
    const std::string key = item.substr(0, eq);
    const std::string arg = eq == std::string::npos ? std::string() : item.substr(eq + 1);
    const bool has_arg = eq != std::string::npos;
    long n = 0;

    if (key == "absent" && !has_arg)
        virtual_camera_set_absent(true);
    else if (key == "no-frames" && !has_arg)
        virtual_camera_set_no_frames(true);
    else if (key == "refuse-id" && !has_arg)
        virtual_camera_refuse_identity(true);
    else if (key == "dqbuf-eio" && parse_number(arg, 0, INT_MAX, &n))
        virtual_camera_fail_dequeues(static_cast<int>(n), EIO);
    else if (key == "dqbuf-eagain" && parse_number(arg, 0, INT_MAX, &n))
        virtual_camera_fail_dequeues(static_cast<int>(n), EAGAIN);
    else if (key == "max-buffers" && parse_number(arg, 1, kVirtualCameraMaxBuffers, &n))
        virtual_camera_set_max_buffers(static_cast<int>(n));
    else if (key == "refuse-ctrl") {
        uint32_t id = 0;
        if (!parse_control(arg, &id))
            return false;
        virtual_camera_refuse_control(id, true);
    } else if (key == "refuse")
        return parse_request(arg);
    else if (key == "refuse-format" && (arg == "GREY" || arg == "Y12"))
        virtual_camera_refuse_format(arg == "GREY" ? V4L2_PIX_FMT_GREY : V4L2_PIX_FMT_Y12, true);
    else if (key == "light" && parse_number(arg, 0, 1000, &n))
        virtual_camera_set_light(static_cast<double>(n) / 100.0);
    else if (key == "size")
        return parse_size(arg);
    else
        return false;
    return true;
}

std::string trimmed(const std::string &s)
{
    std::string::size_type b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return std::string();
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

} // namespace

// A bad item does not stop the list: later items are still applied, earlier ones stay in force,
// and the result is false. Messages are appended to *error, separated by commas.
bool virtual_camera_apply_faults(const std::string &list, std::string *error)
{
    bool ok = true;
    std::string::size_type start = 0;
    // The <= allows a last pass at start == size, where substr legally yields an empty item. For
    // "a,b" start goes 0, 2, 4 and the loop ends.
    while (start <= list.size()) {
        std::string::size_type comma = list.find(',', start);
        if (comma == std::string::npos)
            comma = list.size();
        const std::string item = trimmed(list.substr(start, comma - start));
        // Empty items are skipped, so an empty list or a trailing comma is no error.
        if (!item.empty() && !apply_item(item)) {
            ok = false;
            if (error != nullptr)
                *error += (error->empty() ? "" : ", ") + std::string("not understood: \"") + item + "\"";
        }
        start = comma + 1;
    }
    return ok;
}
