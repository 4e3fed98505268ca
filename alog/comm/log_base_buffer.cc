/*
 * Stages text in an area it does not free until Flush moves it into an AutoBuffer. The text length
 * is kept twice, in buff_ and in the block's header, so a block found at construction can be taken
 * up from its header alone. Write opens a block when the area is empty, and Flush leaves it empty.
 */
#include "log_base_buffer.h"

#include <cstring>

LogBaseBuffer::LogBaseBuffer(void* area, size_t size, bool compress, const std::string& pubkey)
    : is_compress_(compress), log_crypt_(new LogCrypt(pubkey)), is_crypt_(log_crypt_->IsCrypt()) {
  buff_.Attach(area, size);
  dirty_ = area ? size : 0;
  const char* p = static_cast<const char*>(area);
  if (area && size > LogCrypt::kHeaderLen && LogCrypt::IsMagic(static_cast<uint8_t>(p[0]))) {
    // A block left by an earlier process; its length is clamped so the tailer always fits.
    size_t len = log_crypt_->GetLogLen(p);
    // In an area of 100 bytes the text may take 91: 8 + 91 = 99, which leaves index 99 for the
    // tailer.
    const size_t max_text = size - LogCrypt::kHeaderLen - 1;
    if (len > max_text) len = max_text;
    buff_.Length(static_cast<int64_t>(LogCrypt::kHeaderLen + len), LogCrypt::kHeaderLen + len);
  } else {
    buff_.Length(0, 0);
  }
}

void LogBaseBuffer::Clear() {
  if (buff_.Ptr()) std::memset(buff_.Ptr(), 0, dirty_);
  dirty_ = 0;
  buff_.Length(0, 0);
}

bool LogBaseBuffer::StartBlock() {
  if (!buff_.Ptr()) return true;
  Clear();
  log_crypt_->SetHeaderInfo(static_cast<char*>(buff_.Ptr()), MagicAsyncStart());
  buff_.Length(LogCrypt::kHeaderLen, LogCrypt::kHeaderLen);
  dirty_ = LogCrypt::kHeaderLen;
  return true;
}

bool LogBaseBuffer::Write(const void* data, size_t length) {
  if (!data || length == 0 || !buff_.Ptr()) return false;
  if (buff_.Length() == 0) StartBlock();
  // One byte stays free for the tailer.
  const size_t limit = buff_.MaxLength() - 1;
  // Read after StartBlock, so the 8 header bytes count as used.
  const size_t start = buff_.Length();
  const size_t room = limit > start ? limit - start : 0;
  const size_t copied = length < room ? length : room;
  if (copied > 0) buff_.Write(data, copied);
  if (dirty_ < buff_.Length()) dirty_ = buff_.Length();
  // Adds what was copied, not what was offered, so the header agrees with the staged bytes when
  // the text was cut.
  LogCrypt::UpdateLogLen(static_cast<char*>(buff_.Ptr()), static_cast<uint32_t>(copied));
  return true;
}

bool LogBaseBuffer::Write(const void* data, size_t length, AutoBuffer& out) {
  if (!data || length == 0) return false;
  out.Write(data, length);
  return true;
}

void LogBaseBuffer::Flush(AutoBuffer& out) {
  char* p = static_cast<char*>(buff_.Ptr());
  if (!p) return;
  // Without a valid magic or any counted text there is nothing to hand over, so the area is only
  // zeroed.
  if (buff_.Length() < LogCrypt::kHeaderLen || !LogCrypt::IsMagic(static_cast<uint8_t>(p[0])) ||
      log_crypt_->GetLogLen(p) == 0) {
    Clear();
    return;
  }
  p[buff_.Length()] = static_cast<char>(LogCrypt::kTailer);
  if (dirty_ < buff_.Length() + 1) dirty_ = buff_.Length() + 1;
  out.Write(p + LogCrypt::kHeaderLen, buff_.Length() - LogCrypt::kHeaderLen);
  Clear();
}
