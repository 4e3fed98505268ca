/*
 * Walks the block structure of a GIF held in memory with a forward-only cursor and collects frame
 * sizes and delays. ScanGif asks the cursor whether enough bytes remain before it moves over them,
 * and leaves its loop at the first block that does not fit. A delay read from a graphic control
 * block is held until the next complete image block claims it.
 */
#include "gdiplus/gif_scanner.h"

#include <algorithm>
#include <cstring>

namespace winshim {
namespace internal {
namespace {

// Byte, Word and Skip move without a bounds check, so the caller must first see Has succeed for
// the same bytes. That keeps pos_ at or below size_, so the unsigned subtraction in Has cannot
// wrap.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool Has(std::size_t n) const { return size_ - pos_ >= n; }
  std::uint8_t Byte() { return data_[pos_++]; }
  int Word() {
    int value = data_[pos_] | (data_[pos_ + 1] << 8);
    pos_ += 2;
    return value;
  }
  void Skip(std::size_t n) { pos_ += n; }
  // Skips data sub-blocks up to and including the zero-length terminator.
  bool SkipSubBlocks() {
    while (Has(1)) {
      std::uint8_t length = Byte();
      if (length == 0) return true;
      if (!Has(length)) return false;
      Skip(length);
    }
    return false;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

constexpr std::uint8_t kExtension = 0x21;
constexpr std::uint8_t kImageDescriptor = 0x2C;
constexpr std::uint8_t kTrailer = 0x3B;
constexpr std::uint8_t kGraphicControl = 0xF9;

std::size_t ColorTableBytes(std::uint8_t packed) {
  // The low three bits n give 2^(n+1) colours of 3 bytes: 0x80 yields 6 bytes and 0x87 yields 768.
  return (packed & 0x80) != 0 ? 3u * (2u << (packed & 0x07)) : 0;
}

}  // namespace

bool IsGif(const std::uint8_t* data, std::size_t size) {
  return size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
}

GifScan ScanGif(const std::uint8_t* data, std::size_t size, std::size_t max_frames) {
  GifScan scan;
  if (!IsGif(data, size)) return scan;
  Reader reader(data, size);
  reader.Skip(6);
  if (!reader.Has(7)) return scan;
  scan.screen_width = reader.Word();
  scan.screen_height = reader.Word();
  std::uint8_t packed = reader.Byte();
  reader.Skip(2);
  std::size_t table = ColorTableBytes(packed);
  if (!reader.Has(table)) return scan;
  reader.Skip(table);

  std::uint32_t pending_delay = 0;
  while (reader.Has(1)) {
    std::uint8_t introducer = reader.Byte();
    if (introducer == kTrailer) break;
    if (introducer == kExtension) {
      if (!reader.Has(1)) break;
      std::uint8_t label = reader.Byte();
      if (label == kGraphicControl && reader.Has(6)) {
        std::uint8_t block = reader.Byte();
        if (block >= 4 && reader.Has(block)) {
          reader.Skip(1);  // disposal and transparency flags
          pending_delay = static_cast<std::uint32_t>(reader.Word());
          // For a block length of 4, the flags and the delay take 3 bytes and 1 is left.
          // SkipSubBlocks then reads the terminator.
          reader.Skip(block - 3);
        } else if (!reader.Has(block)) {
          break;
        } else {
          reader.Skip(block);
        }
      }
      if (!reader.SkipSubBlocks()) break;
      continue;
    }
    if (introducer != kImageDescriptor || !reader.Has(9)) break;
    reader.Skip(4);  // left, top
    int width = reader.Word();
    int height = reader.Word();
    std::uint8_t image_packed = reader.Byte();
    std::size_t local_table = ColorTableBytes(image_packed);
    if (!reader.Has(local_table + 1)) break;
    reader.Skip(local_table + 1);  // and the LZW minimum code size
    if (!reader.SkipSubBlocks()) break;
    // Tested after a whole frame was read, so exactly max_frames frames pass and a truncated extra
    // one does not raise the flag.
    if (scan.delays.size() == max_frames) {
      scan.too_many_frames = true;
      break;
    }
    scan.delays.push_back(pending_delay);
    // An image without its own control block must get 0, not the previous frame's delay.
    pending_delay = 0;
    scan.max_frame_width = std::max(scan.max_frame_width, width);
    scan.max_frame_height = std::max(scan.max_frame_height, height);
  }
  // Data that breaks off after a whole frame still counts as valid.
  scan.valid = !scan.delays.empty();
  return scan;
}

}  // namespace internal
}  // namespace winshim
