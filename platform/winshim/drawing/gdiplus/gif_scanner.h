// Walks a GIF's blocks without decoding pixels: the logical screen, every frame's size, and each
// frame's delay exactly as its Graphic Control Extension stores it (decoders normalise delays,
// and 0 must stay 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace winshim {
namespace internal {

struct GifScan {
  bool valid = false;  // a GIF header and at least one whole frame
  bool too_many_frames = false;
  int screen_width = 0;
  int screen_height = 0;
  int max_frame_width = 0;
  int max_frame_height = 0;
  std::vector<std::uint32_t> delays;  // one per frame, hundredths of a second
};

bool IsGif(const std::uint8_t* data, std::size_t size);

// Stops at the trailer, at the end of the data, at a malformed block, or once more than
// `max_frames` frames are seen.
GifScan ScanGif(const std::uint8_t* data, std::size_t size, std::size_t max_frames);

}  // namespace internal
}  // namespace winshim
