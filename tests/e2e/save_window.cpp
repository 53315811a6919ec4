#include "tests/e2e/save_window.h"

#include "tests/e2e/main_window_layout.h"

std::string capture_to_save_window(const XSession &x, Window main, int preview_timeout_ms, int window_timeout_ms,
                                   Window &window, Area &area)
{
    x.click(kCaptureX, kCaptureY);
    Window preview = 0;
    if (!eventually([&] { return (preview = x.other_toplevel(main, false)) != 0; }, preview_timeout_ms))
        return "no preview after Capture";
    if (!xdotool({"windowfocus", std::to_string(preview), "key", "alt+s"}))
        return "xdotool could not press Alt+S in the preview";
    if (!eventually([&] { return (window = x.other_toplevel(main, true, &area)) != 0; }, window_timeout_ms))
        return "no save window at (0, 1)";
    return "";
}

SaveWindowTouches::SaveWindowTouches(const XSession &x, const Area &window)
    : x_(x), width_(window.width), border_((window.width - 800) / 2), height_(window.height)
{
    ox_ = window.x + border_;
    oy_ = window.y + border_;
}

void SaveWindowTouches::touch(Spot s) const
{
    x_.click(ox_ + s.x, oy_ + s.y);
    // A touch that closes the window leaves the live picture there, which
    // never settles: no longer than a second.
    x_.settled_screenshot({ox_ - border_, oy_ - border_, width_, height_}, 1000);
}

void SaveWindowTouches::press_key(Spot s) const
{
    x_.click(ox_ + s.x, oy_ + s.y);
    // The key's own time: what it drops is dropped by design, so the wait
    // is the key's restore time and a margin, not a guess at the screen.
    pause_ms(250);
}

bool SaveWindowTouches::type_name(const std::string &text, int backs) const
{
    for (const char c : text)
        if (keyboard_key(std::string(1, c).c_str()) == nullptr)
            return false;
    const Spot back = key_middle(keyboard_text_back);
    for (int i = 0; i < backs; ++i)
        press_key({back.x + (i % 2) * 6, back.y});
    for (size_t i = 0; i < text.size(); ++i) {
        const Spot key = key_middle(std::string(1, text[i]).c_str());
        press_key({key.x + int(i % 2) * 6, key.y});
    }
    return true;
}
