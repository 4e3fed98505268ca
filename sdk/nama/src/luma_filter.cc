/*
 * Turns one item's levels into integer work on a frame: a 256-entry brightening table, a blur
 * radius, a blend weight and a shift for V. With smoothing on, a horizontal box blur goes into the
 * scratch buffer, and a vertical pass over it blends and brightens the luma in one sweep;
 * otherwise the table alone is applied. V is tinted last and U is never touched. The caller owns
 * the scratch buffers, and two calls running at once must not share them.
 */
#include "luma_filter.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace nama_standin {

namespace {

// The widest window is thus 2 * 8 + 1 = 17 pixels in each direction.
constexpr int kMaxRadius = 8;
// At color_level 1 a pixel moves this share of the way to white.
constexpr double kBrightenShare = 0.3;
// At red_level 1 the V plane rises by this much.
constexpr double kMaxRedShift = 12;

using Lut = std::array<uint8_t, 256>;

// Does the floating-point work once per luma value instead of once per pixel. At level 1, 100
// becomes 100 + 0.3 * 155 = 146.5, rounded to 147; 255 stays 255, and level 0 gives the identity
// table.
Lut BrightenLut(double color_level) {
  Lut lut;
  for (int v = 0; v < 256; ++v) {
    const double lifted = v + color_level * kBrightenShare * (255 - v);
    lut[v] = static_cast<uint8_t>(std::clamp(std::lround(lifted), 0L, 255L));
  }
  return lut;
}

void BrightenOnly(const Lut& lut, uint8_t* luma, size_t count) {
  for (size_t i = 0; i < count; ++i) luma[i] = lut[luma[i]];
}

// Box means of each row over [x - radius, x + radius], edges repeated.
void RowMeans(const uint8_t* luma, int width, int height, int radius, uint8_t* means) {
  const int taps = 2 * radius + 1;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = luma + static_cast<size_t>(y) * width;
    uint8_t* out = means + static_cast<size_t>(y) * width;
    // Clamping the index repeats the edge pixel, so windows that reach outside the row still hold
    // `taps` values.
    auto at = [&](int x) { return row[std::clamp(x, 0, width - 1)]; };
    int sum = 0;
    for (int k = -radius; k <= radius; ++k) sum += at(k);
    for (int x = 0; x < width; ++x) {
      // Adding half the divisor rounds to nearest: with 3 taps, a sum of 5 gives (5 + 1) / 3 = 2.
      out[x] = static_cast<uint8_t>((sum + taps / 2) / taps);
      // Slides the window by one pixel, so the cost per pixel does not grow with the radius. With
      // radius 1, x = 0 covers pixels 0, 0, 1; adding pixel 2 and dropping one 0 leaves 0, 1, 2
      // for x = 1.
      sum += at(x + radius + 1) - at(x - radius);
    }
  }
}

// The vertical pass over the row means gives the blurred luma, which is blended into the frame
// with `weight` (0 to 256) and brightened through `lut`.
void BlendColumnMeans(const uint8_t* means, int width, int height, int radius, int weight,
                      const Lut& lut, uint8_t* luma, std::vector<uint32_t>* sums) {
  const int taps = 2 * radius + 1;
  auto row = [&](int y) {
    return means + static_cast<size_t>(std::clamp(y, 0, height - 1)) * width;
  };
  // Clears the sums left by the previous frame as well as fitting them to the width.
  sums->assign(width, 0);
  uint32_t* column = sums->data();
  for (int k = -radius; k <= radius; ++k) {
    const uint8_t* r = row(k);
    for (int x = 0; x < width; ++x) column[x] += r[x];
  }
  for (int y = 0; y < height; ++y) {
    uint8_t* out = luma + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      // The cast to int matters: the difference below can be negative, and `column` is unsigned.
      const int blurred = static_cast<int>((column[x] + taps / 2) / taps);
      // Weight is in 256ths and 128 rounds the result. From 100 towards 110 at weight 128: (10 *
      // 128 + 128) >> 8 = 5, giving 105. Weight 256 gives exactly `blurred`. The result lies
      // between the two values, so it is a valid index into `lut`.
      const int mixed = out[x] + (((blurred - out[x]) * weight + 128) >> 8);
      out[x] = lut[mixed];
    }
    const uint8_t* entering = row(y + radius + 1);
    const uint8_t* leaving = row(y - radius);
    // A negative difference wraps in unsigned arithmetic, but the sum comes out right because the
    // true total is never below zero.
    for (int x = 0; x < width; ++x) column[x] += entering[x] - leaving[x];
  }
}

// Level 0.5 adds 6 to each V byte, stopping at 255 instead of wrapping. Levels too small to round
// to 1 leave the plane alone.
void TintV(double red_level, uint8_t* v_plane, size_t count) {
  const int shift = static_cast<int>(std::lround(red_level * kMaxRedShift));
  if (shift <= 0) return;
  for (size_t i = 0; i < count; ++i)
    v_plane[i] = static_cast<uint8_t>(std::min(255, v_plane[i] + shift));
}

}  // namespace

// Odd sides round up: 5x3 has 15 luma bytes and two chroma planes of 3 * 2, so 27 in all.
size_t I420Size(int width, int height) {
  const size_t luma = static_cast<size_t>(width) * height;
  const size_t chroma = static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
  return luma + 2 * chroma;
}

// Needs positive sides, finite levels and I420Size bytes at `frame`; none of this is checked here.
void ApplyBeauty(const BeautyLevels& levels, uint8_t* frame, int width, int height,
                 FilterScratch* scratch) {
  const size_t luma_size = static_cast<size_t>(width) * height;
  const Lut lut = BrightenLut(std::clamp(levels.color_level, 0.0, 1.0));
  const int radius = std::clamp(static_cast<int>(std::lround(levels.blur_level)), 0, kMaxRadius);
  const int weight = static_cast<int>(std::lround(std::clamp(levels.filter_level, 0.0, 1.0) * 256));
  // A zero radius or a zero weight would leave the luma unblurred, so both passes are skipped.
  if (radius > 0 && weight > 0) {
    scratch->row_means.resize(luma_size);
    RowMeans(frame, width, height, radius, scratch->row_means.data());
    BlendColumnMeans(scratch->row_means.data(), width, height, radius, weight, lut, frame,
                     &scratch->column_sums);
  } else {
    BrightenOnly(lut, frame, luma_size);
  }
  // The bytes after the luma are two equal planes, U then V, so V starts one chroma plane further
  // on.
  const size_t chroma_size = (I420Size(width, height) - luma_size) / 2;
  TintV(std::clamp(levels.red_level, 0.0, 1.0), frame + luma_size + chroma_size, chroma_size);
}

}  // namespace nama_standin
