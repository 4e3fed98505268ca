#include "logfile/log_file.h"

#include <cstdio>

#include "logfile/open_file_utf8.h"

namespace obase {

bool LogFile::Init(const std::string& path, int max_file_size, int buffer_size) {
  std::lock_guard<std::recursive_mutex> lock(buffer_mutex_);
  path_ = path;
  max_file_size_ = max_file_size == 0 ? kDefaultMaxFileSize : max_file_size;
  if (!buffer_) {
    auto buffer = std::make_unique<MappedLogBuffer>();
    buffer->SetFlushCallback([this](const std::string& text) { return WriteToFile(text); });
    // Without its buffer the log still writes every line straight to the file.
    if (!buffer->Open(path + ".vok_mmap", buffer_size == 0 ? kDefaultBufferSize : buffer_size)) {
      return false;
    }
    buffer_ = std::move(buffer);
  }
  if (!buffer_->IsLoaded()) buffer_->LoadExisting();
  return buffer_->IsLoaded();
}

void LogFile::Write(const std::string& text) {
  std::lock_guard<std::recursive_mutex> lock(buffer_mutex_);
  if (!buffer_) {
    WriteToFile(text);
    return;
  }
  if (!buffer_->IsLoaded()) return;
  std::lock_guard<std::recursive_mutex> buffer_lock(buffer_->mutex());
  const int64_t needed = static_cast<int64_t>(text.size()) + buffer_->used() + 4;
  if (needed < buffer_->map_size()) {
    if (!buffer_->Append(text.data(), text.size())) WriteUnbuffered(text);
    return;
  }
  // Full: drain what is staged together with this line.
  std::string content;
  if (buffer_->ReadAll(content) == static_cast<int>(content.size())) content += text;
  if (WriteToFile(content)) buffer_->Clear();
}

void LogFile::WriteUnbuffered(const std::string& text) {
  // What the buffer still holds whole goes first; a buffer file cut short lost its lines.
  std::string content;
  if (buffer_->ReadAll(content) != static_cast<int>(content.size())) content.clear();
  content += text;
  // When even this fails the buffer file keeps its count and lines for the next run.
  if (WriteToFile(content)) buffer_->Clear();
  buffer_.reset();
}

bool LogFile::WriteToFile(const std::string& text) {
  // A text that did not reach the file is reported, so the caller keeps it staged.
  FILE* file = OpenFileUtf8(path_, "a");
  if (!file) return false;
  bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  written = std::fclose(file) == 0 && written;
  if (!written) return false;
  return LimitFileSize();
}

bool LogFile::LimitFileSize() {
  FILE* log = OpenFileUtf8(path_, "rb");
  if (!log) return true;
  std::fseek(log, 0, SEEK_END);
  const long size = std::ftell(log);
  if (size < max_file_size_) {
    std::fclose(log);
    return true;
  }
  const std::string temp_path = path_ + ".tmp";
  FILE* temp = OpenFileUtf8(temp_path, "wb");
  if (!temp) {
    std::fclose(log);
    return true;
  }
  std::fseek(log, max_file_size_ / 2, SEEK_SET);
  char chunk[8192];
  size_t got;
  bool copied = true;
  while ((got = std::fread(chunk, 1, sizeof(chunk), log)) > 0) {
    if (std::fwrite(chunk, 1, got, temp) != got) copied = false;
  }
  std::fclose(log);
  copied = std::fflush(temp) == 0 && copied;
  std::fclose(temp);
  // The newer half replaces the file in one step; a failed copy leaves the file as it was.
  if (!copied || std::rename(temp_path.c_str(), path_.c_str()) != 0) {
    std::remove(temp_path.c_str());
  }
  return true;
}

void LogFile::Flush() {
  std::lock_guard<std::recursive_mutex> lock(buffer_mutex_);
  if (!buffer_) return;
  if (!buffer_->IsLoaded()) {
    buffer_->LoadExisting();
    return;
  }
  std::lock_guard<std::recursive_mutex> buffer_lock(buffer_->mutex());
  if (buffer_->used() <= 0) return;
  std::string content;
  if (buffer_->ReadAll(content) == static_cast<int>(content.size()) && WriteToFile(content)) {
    buffer_->Clear();
  }
}

bool LogFile::Close() {
  std::lock_guard<std::recursive_mutex> lock(buffer_mutex_);
  if (buffer_) {
    buffer_->Close();
    buffer_.reset();
  }
  return true;
}

}  // namespace obase
