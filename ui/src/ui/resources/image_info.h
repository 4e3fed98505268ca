#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "winshim/gdiplus.h"

namespace ui {

// A decoded picture shared by every control that shows the same file: one 32-bit bitmap per
// frame, the frame delays and the size. Made only by FromBitmap; shared through the image cache of
// GlobalRegistry, which holds weak references only.
class ImageInfo {
 public:
  // None when the bitmap failed to decode, has no frame, or a frame or its delays cannot be read.
  static std::unique_ptr<ImageInfo> FromBitmap(Gdiplus::Bitmap* bitmap, const std::u16string& path);

  // Deletes the frame bitmaps and drops the cache entry stored under the path.
  ~ImageInfo();
  ImageInfo(const ImageInfo&) = delete;
  ImageInfo& operator=(const ImageInfo&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  const std::u16string& path() const { return path_; }
  // One delay per frame in hundredths of a second (0 stays 0); empty for a single frame.
  const std::vector<uint32_t>& frame_delays() const { return frame_delays_; }
  const std::vector<HBITMAP>& frames() const { return frames_; }
  // The bytes the frames take: 32-bit pixels of the picture's size, each frame.
  size_t DecodedBytes() const {
    return frames_.size() * static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4;
  }

 private:
  ImageInfo() = default;

  int width_ = 0;
  int height_ = 0;
  std::u16string path_;
  std::vector<uint32_t> frame_delays_;
  std::vector<HBITMAP> frames_;
};

}  // namespace ui
