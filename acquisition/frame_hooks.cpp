#include "acquisition/frame_hooks.h"

#include "acquisition/negative.h"
#include "acquisition/stamps.h"
#include "camera/camera.h"
#include "settings/settings.h"
#include "shell/flags.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr int kMaxSample12 = 4095;

// Title, date and parameters; every switch is read once, so a change from
// the GUI takes effect at the next line at the latest.
void stamp_info_lines(void *buf, int width, int rows, int title_height, int date_height, int parameter_height, int is_y12)
{
    if (b_def_title)
        stamp_title_in_buffer(buf, width, rows, title_height, is_y12);
    int iPosX = BOTTOM_POS_FONT_X;
    if (b_def_date)
        stamp_date_in_buffer(buf, width, rows, date_height, is_y12, iPosX);
    if (b_def_exposure) {
        stamp_exposure_in_buffer(buf, width, rows, parameter_height, is_y12, iPosX);
        iPosX += kExposureItemWidth;
    }
    if (b_def_gain) {
        stamp_gain_in_buffer(buf, width, rows, parameter_height, is_y12, iPosX);
        iPosX += kGainItemWidth;
    }
    if (b_def_gamma)
        stamp_gamma_in_buffer(buf, width, rows, parameter_height, is_y12, iPosX);
}

size_t samples(gint width, gint height)
{
    return static_cast<size_t>(width) * static_cast<size_t>(height);
}

} // namespace

// Both rows are computed in extended precision with the constant 0.1 at
// double precision. That gives the title 8 x (110 - m) for every whole
// mask of a 1600-row frame, and the date 8 x (100 + m) except at masks 59
// and 84, where it lands one row higher.
int stamp_title_height(int height, double mask)
{
    const long double h = height, m = mask;
    return static_cast<int>(h * ((1.0L - m / 100.0L + static_cast<long double>(0.1)) * 0.5L));
}

int stamp_date_height(int height, double mask)
{
    if (!(mask < 100.0))
        return height;
    const long double h = height, m = mask;
    return static_cast<int>(h * (1.0L - (1.0L - m / 100.0L) * 0.5L));
}

void ccd_new_frame_callback(guchar *buffer, gint width, gint height, gboolean skip_in_pause)
{
    if (os_freeze && skip_in_pause) {
        std::printf("ccd_new_frame_callback: callback ignored\n");
        return;
    }
    g_return_if_fail(buffer != NULL);
    if (width <= 0 || height <= 0)
        return;
    if (b_reversed)
        negative_8bit(buffer, samples(width, height));
    if (!s_addinfo)
        return;
    const double mask = i_mask_size;
    const int date_height = stamp_date_height(height, mask);
    stamp_info_lines(buffer, width, height, stamp_title_height(height, mask), date_height,
                     date_height + kParameterRowsBelowDate, 0);
}

void negative_gamma_12bit(uint16_t *buf, size_t n, bool reversed, double gamma)
{
    // The curve depends on the sample alone: one pow per possible value
    // instead of one per sample, with the same results.
    uint16_t curve[kMaxSample12 + 1];
    for (int v = 0; v <= kMaxSample12; ++v) {
        const int u = reversed ? kMaxSample12 - v : v;
        double out = kMaxSample12 * std::pow(u / static_cast<double>(kMaxSample12), gamma);
        if (!(out >= 0.0))
            out = 0.0;
        else if (out > kMaxSample12)
            out = kMaxSample12;
        curve[v] = static_cast<uint16_t>(out);
    }
    for (size_t i = 0; i < n; ++i)
        buf[i] = curve[buf[i] > kMaxSample12 ? kMaxSample12 : buf[i]];
}

void stamp_info_16bit(guint16 *buffer, gint width, gint height)
{
    g_return_if_fail(buffer != NULL);
    if (width <= 0 || height <= 0 || !s_addinfo)
        return;
    stamp_info_lines(buffer, width, height, kStampRowsAbove, height, height + kParameterRowsBelowDate16, 1);
}

void ccd_new_frame_16bit_callback(guint16 *buffer, gint width, gint height)
{
    g_return_if_fail(buffer != NULL);
    if (width <= 0 || height <= 0)
        return;
    negative_gamma_12bit(buffer, samples(width, height), b_reversed, gamma_factor);
    stamp_info_16bit(buffer, width, height);
}
