// The frame hooks: the negative, the gamma of 16-bit stills and the overlay
// lines, at rows that follow the vertical mask.
#pragma once

#include <glib.h>

#include <cstddef>
#include <cstdint>

// The 8-bit hook (a BeforeDisplayCallback): live frames with skip_in_pause
// TRUE, 8-bit stills with FALSE. Changes the width x height frame in place.
void ccd_new_frame_callback(guchar *buffer, gint width, gint height, gboolean skip_in_pause);

// The 16-bit hook of a still cut to the band (width x height samples of
// 12-bit data): negative, gamma_factor, then the lines.
void ccd_new_frame_16bit_callback(guint16 *buffer, gint width, gint height);

// The lines of a 16-bit still as the 16-bit hook stamps them, when
// stamping is on (s_addinfo): title at the top, date 80 and parameters 45
// rows above the bottom. For other stills of the same shape (the frozen
// still).
void stamp_info_16bit(guint16 *buffer, gint width, gint height);

// Reference rows of the 8-bit hook's title and date lines for a frame of
// height rows and mask m percent (the title's boxes start at the band's top
// row, the date's 80 rows above its bottom edge).
int stamp_title_height(int height, double mask);
int stamp_date_height(int height, double mask);
// The parameter line's reference row: its boxes start 43 rows above the
// band's bottom edge.
constexpr int kParameterRowsBelowDate = 37;
// In a 16-bit still the parameter boxes start 45 rows above the bottom.
constexpr int kParameterRowsBelowDate16 = 35;
// Steps of the bottom line after an exposure and after a gain item.
constexpr int kExposureItemWidth = 450, kGainItemWidth = 250;

// Negative (when reversed) then the gamma curve of 12-bit samples:
// v becomes trunc(4095 x (v / 4095) ^ gamma). Samples above 4095 count
// as 4095.
void negative_gamma_12bit(uint16_t *buf, size_t n, bool reversed, double gamma);
