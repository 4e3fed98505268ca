// GDI+ images: decoded frames, the frame dimension, the frame-delay property and HBITMAPs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "gdi/font_map.h"
#include "gdiplus/image_decoder.h"
#include "gdiplus/image_limits.h"

namespace Gdiplus {
namespace {

// The file's bytes, or false when it cannot be read or is larger than any picture we accept.
bool ReadImageFile(const WCHAR* filename, std::vector<std::uint8_t>* bytes) {
  if (filename == nullptr) return false;
  std::string path = winshim::internal::Utf16ToUtf8(filename, -1);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  // The size is compared with the limit before the buffer is resized to it. Directories, pipes and
  // devices are refused because their st_size does not tell how many bytes can be read.
  bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            static_cast<std::size_t>(info.st_size) <= winshim::internal::kMaxImageFileBytes;
  if (ok) {
    bytes->resize(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < bytes->size()) {
      // read may deliver fewer bytes than asked, so the loop goes on from done. An interrupted
      // call is repeated; end of file or another error ends the loop.
      ssize_t n = read(fd, bytes->data() + done, bytes->size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // A file that shrank after fstat ends early and counts as a failure, so no partly filled
    // buffer is reported as good.
    ok = done == bytes->size();
  }
  close(fd);
  return ok;
}

}  // namespace

const GUID FrameDimensionTime = {
    0x6aedbd6d, 0x3fb5, 0x418a, {0x83, 0xa6, 0x7f, 0x45, 0x22, 0x9d, 0xc8, 0x72}};
const GUID FrameDimensionPage = {
    0x7462dc86, 0x6180, 0x4c7e, {0x8e, 0x3f, 0xee, 0x73, 0x33, 0xa7, 0xa4, 0x83}};

bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

// An image starts out failed with an empty frame set, so the accessors answer 0 or an error until
// a decode has stored Ok.
Image::Image() : status_(GenericError), frames_(std::make_unique<DecodedFrames>()) {}

Image::~Image() = default;

UINT Image::GetWidth() const { return status_ == Ok ? frames_->width : 0; }

UINT Image::GetHeight() const { return status_ == Ok ? frames_->height : 0; }

UINT Image::GetFrameDimensionsCount() const { return status_ == Ok ? 1 : 0; }

Status Image::GetFrameDimensionsList(GUID* dimensions, UINT count) const {
  if (status_ != Ok) return status_;
  if (dimensions == nullptr || count < 1) return InvalidParameter;
  dimensions[0] = frames_->animated_format ? FrameDimensionTime : FrameDimensionPage;
  return Ok;
}

// Either dimension names the frames: a still picture answers for frame 0 in the time dimension
// too, as GDI+ does.
UINT Image::GetFrameCount(const GUID* dimension) const {
  if (status_ != Ok || dimension == nullptr) return 0;
  if (!(*dimension == FrameDimensionTime) && !(*dimension == FrameDimensionPage)) return 0;
  return static_cast<UINT>(frames_->frames.size());
}

Status Image::SelectActiveFrame(const GUID* dimension, UINT index) {
  if (status_ != Ok) return status_;
  // A null or unknown dimension has a frame count of 0, which refuses any index. This check keeps
  // active_frame_ a valid index for GetHBITMAP.
  if (index >= GetFrameCount(dimension)) return InvalidParameter;
  active_frame_ = index;
  return Ok;
}

UINT Image::GetPropertyItemSize(PROPID id) const {
  // The decoder fills the delays for more than one frame only, so a GIF with a single frame has no
  // delay property.
  if (status_ != Ok || id != PropertyTagFrameDelay || frames_->delays.empty()) return 0;
  // The caller allocates the header and the values as one block: three frames need
  // sizeof(PropertyItem) + 12 bytes.
  return static_cast<UINT>(sizeof(PropertyItem) + frames_->delays.size() * sizeof(std::uint32_t));
}

Status Image::GetPropertyItem(PROPID id, UINT size, PropertyItem* item) const {
  if (status_ != Ok) return status_;
  UINT needed = GetPropertyItemSize(id);
  if (needed == 0) return PropertyNotFound;
  if (item == nullptr || size < needed) return InvalidParameter;
  // The values go directly behind the header in the caller's buffer, and item->value points there.
  // If the caller copies the buffer elsewhere, the pointer still refers to the old one.
  std::uint8_t* values = reinterpret_cast<std::uint8_t*>(item) + sizeof(PropertyItem);
  std::memcpy(values, frames_->delays.data(), frames_->delays.size() * sizeof(std::uint32_t));
  item->id = id;
  item->length = static_cast<ULONG>(frames_->delays.size() * sizeof(std::uint32_t));
  item->type = PropertyTagTypeLong;
  item->value = values;
  return Ok;
}

Bitmap::Bitmap(const WCHAR* filename, BOOL /*use_icm*/) {
  std::vector<std::uint8_t> bytes;
  // Any read failure ends up as FileNotFound, including a file over the size limit.
  if (!ReadImageFile(filename, &bytes)) {
    status_ = FileNotFound;
    return;
  }
  status_ = DecodeImage(bytes.data(), bytes.size(), frames_.get());
}

// Failure to decode is reported through the status of the returned object, not by a null pointer.
// The caller owns the object.
Bitmap* Bitmap::FromStream(const BYTE* data, std::size_t size) {
  auto* bitmap = new Bitmap();
  bitmap->status_ = DecodeImage(data, size, bitmap->frames_.get());
  return bitmap;
}

Status Bitmap::GetHBITMAP(const Color& /*background*/, HBITMAP* bitmap) const {
  if (bitmap == nullptr) return InvalidParameter;
  *bitmap = nullptr;
  if (status_ != Ok) return status_;
  // A status of Ok implies at least one frame, and SelectActiveFrame has bounded the index.
  cairo_surface_t* frame = frames_->frames[active_frame_].get();
  // The bitmap gets its own pixels, so drawing on it does not change the decoded frame.
  winshim::internal::SurfacePtr copy(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(frame),
                                 cairo_image_surface_get_height(frame)));
  if (cairo_surface_status(copy.get()) != CAIRO_STATUS_SUCCESS) return OutOfMemory;
  // Both surfaces are ARGB32 of the same width, so cairo gives them the same stride and one copy
  // covers all rows, padding included.
  std::memcpy(cairo_image_surface_get_data(copy.get()), cairo_image_surface_get_data(frame),
              static_cast<std::size_t>(cairo_image_surface_get_stride(frame)) *
                  cairo_image_surface_get_height(frame));
  // The pixels were written behind cairo's back, so it has to be told before the surface is used.
  cairo_surface_mark_dirty(copy.get());
  *bitmap = winshim::internal::CreateBitmapFromSurface(std::move(copy));
  return *bitmap != nullptr ? Ok : OutOfMemory;
}

}  // namespace Gdiplus
