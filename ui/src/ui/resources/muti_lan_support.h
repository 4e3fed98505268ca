#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ui {

// The table that turns text ids into display texts, loaded from the skin's "gdstrings.ini":
// UTF-8 lines "id=text". A leading UTF-8 byte-order mark is skipped.
class MutiLanSupport {
 public:
  // The process-wide table, made on first use.
  static MutiLanSupport* GetInstance();

  MutiLanSupport();
  virtual ~MutiLanSupport();
  MutiLanSupport(const MutiLanSupport&) = delete;
  MutiLanSupport& operator=(const MutiLanSupport&) = delete;

  // False when the file cannot be opened for reading.
  bool LoadTable(const std::u16string& path);
  // Reads exactly the block's bytes (an entry of the skin archive).
  bool LoadTableFromMemory(const std::vector<uint8_t>& block);
  // The text, with "\r" and "\n" turned into CR and LF; empty for an empty or unknown id.
  std::u16string GetText(const std::u16string& id) const;

 private:
  void ParseTable(const std::vector<std::u16string>& lines);

  std::map<std::u16string, std::u16string> texts_;
};

}  // namespace ui
