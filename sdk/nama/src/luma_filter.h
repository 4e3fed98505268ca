// The pixel work of a beauty item over one I420 frame, on the CPU.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nama_standin {

struct BeautyLevels {
  double filter_level = 0;  // share of the smoothed luma, 0 to 1
  double blur_level = 0;    // smoothing radius in pixels
  double color_level = 0;   // brightening, 0 to 1
  double red_level = 0;     // rosy tint of V, 0 to 1
  double eye_bright = 0;    // kept only
};

// Buffers reused from frame to frame.
struct FilterScratch {
  std::vector<uint8_t> row_means;     // the horizontal pass of the box blur
  std::vector<uint32_t> column_sums;  // the running sums of its vertical pass
};

// Bytes of a `width` x `height` I420 frame (chroma planes rounded up to whole pixels).
size_t I420Size(int width, int height);

// Smooths and brightens the Y plane and tints the V plane of the `width` x `height` I420 frame
// at `frame` in place. All levels 0 leave the frame as it is.
void ApplyBeauty(const BeautyLevels& levels, uint8_t* frame, int width, int height,
                 FilterScratch* scratch);

}  // namespace nama_standin
