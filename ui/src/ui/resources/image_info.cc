/*
 * Turns a decoded GDI+ bitmap into a record that owns one GDI bitmap per frame. FromBitmap checks
 * the status, reads the frame count and delays, then copies out the frames; a failure at any of
 * these steps gives null. The destructor frees the frames and tells the registry to drop the cache
 * entry.
 */
#include "ui/resources/image_info.h"

#include "ui/resources/global_registry.h"

namespace ui {
namespace {

// The frame-delay property as 32-bit values; false when it cannot be read.
bool ReadFrameDelays(Gdiplus::Bitmap* bitmap, UINT frame_count, std::vector<uint32_t>* delays) {
  UINT size = bitmap->GetPropertyItemSize(Gdiplus::PropertyTagFrameDelay);
  // The reported size covers the PropertyItem header and the values behind it, so a smaller one
  // cannot hold an item.
  if (size < sizeof(Gdiplus::PropertyItem)) return false;
  std::vector<uint8_t> buffer(size);
  auto* item = reinterpret_cast<Gdiplus::PropertyItem*>(buffer.data());
  if (bitmap->GetPropertyItem(Gdiplus::PropertyTagFrameDelay, size, item) != Gdiplus::Ok)
    return false;
  // Three frames need at least 12 bytes of values; a shorter property would make the copy below
  // read past them.
  if (item->length < frame_count * sizeof(uint32_t)) return false;
  const auto* values = static_cast<const uint32_t*>(item->value);
  // The values are copied because the item lies in `buffer`, which ends with this function.
  delays->assign(values, values + frame_count);
  return true;
}

}  // namespace

std::unique_ptr<ImageInfo> ImageInfo::FromBitmap(Gdiplus::Bitmap* bitmap,
                                                 const std::u16string& path) {
  if (bitmap == nullptr || bitmap->GetLastStatus() != Gdiplus::Ok) return nullptr;
  UINT dimension_count = bitmap->GetFrameDimensionsCount();
  if (dimension_count == 0) return nullptr;
  std::vector<Gdiplus::GUID> dimensions(dimension_count);
  if (bitmap->GetFrameDimensionsList(dimensions.data(), dimension_count) != Gdiplus::Ok)
    return nullptr;
  UINT frame_count = bitmap->GetFrameCount(&dimensions[0]);
  // A picture without frames has nothing to draw.
  if (frame_count == 0) return nullptr;

  std::unique_ptr<ImageInfo> info(new ImageInfo());
  if (frame_count > 1 && !ReadFrameDelays(bitmap, frame_count, &info->frame_delays_))
    return nullptr;
  for (UINT i = 0; i < frame_count; ++i) {
    HBITMAP frame = nullptr;
    if (bitmap->SelectActiveFrame(&Gdiplus::FrameDimensionTime, i) != Gdiplus::Ok ||
        bitmap->GetHBITMAP(Gdiplus::Color(0xFF000000), &frame) != Gdiplus::Ok) {
      return nullptr;  // the frames made so far go with the record
    }
    info->frames_.push_back(frame);
  }
  info->width_ = static_cast<int>(bitmap->GetWidth());
  info->height_ = static_cast<int>(bitmap->GetHeight());
  // The path is set last, so the destructor of a half-made record frees its frames but leaves the
  // cache alone.
  info->path_ = path;
  return info;
}

ImageInfo::~ImageInfo() {
  for (HBITMAP frame : frames_) DeleteObject(frame);
  if (!path_.empty()) GlobalRegistry::ForgetImage(path_);
}

}  // namespace ui
