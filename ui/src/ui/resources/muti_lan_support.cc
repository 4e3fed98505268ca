/*
 * Loads the table of display texts from a file or from a block of memory. Both ways cut the bytes
 * into trimmed, non-empty lines and pass them to ParseTable, which adds them to the one map that
 * GetText reads. Loading does not clear the map, so a second table adds to the first and replaces
 * the ids they share.
 */
#include "ui/resources/muti_lan_support.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "setup_base/files/path_util.h"
#include "ui/utils/ui_string_util.h"

namespace ui {
namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr size_t kLineBufferSize = 4096;

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

// Converts one piece, trims both ends and keeps it when something is left.
void KeepLine(const char* text, size_t length, std::vector<std::u16string>* lines) {
  // Trimming also removes the line end that fgets leaves in the buffer.
  std::u16string line = Utf8ToWideReplacing(text, length);
  TrimLeft(&line);
  TrimRight(&line);
  if (!line.empty()) lines->push_back(std::move(line));
}

}  // namespace

MutiLanSupport* MutiLanSupport::GetInstance() {
  static MutiLanSupport instance;
  return &instance;
}

MutiLanSupport::MutiLanSupport() = default;
MutiLanSupport::~MutiLanSupport() = default;

bool MutiLanSupport::LoadTable(const std::u16string& path) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(obase::ToDiskPath(path).c_str(), "r"));
  if (!file) return false;
  std::vector<std::u16string> lines;
  char buffer[kLineBufferSize];
  bool first = true;
  while (std::fgets(buffer, sizeof(buffer), file.get()) != nullptr) {
    const char* text = buffer;
    // The mark can stand only at the start of the file, so only the first piece read is tested.
    if (first && std::strncmp(text, kByteOrderMark, 3) == 0) text += 3;
    first = false;
    KeepLine(text, std::strlen(text), &lines);
  }
  file.reset();
  ParseTable(lines);
  return true;
}

bool MutiLanSupport::LoadTableFromMemory(const std::vector<uint8_t>& block) {
  std::string bytes(block.begin(), block.end());
  if (bytes.compare(0, 3, kByteOrderMark) == 0) bytes.erase(0, 3);
  // The added line end closes a last line that has none; without it that line would be lost.
  bytes.push_back('\n');
  std::vector<std::u16string> lines;
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // A NUL byte ends a line as a line feed does.
    if (bytes[i] == '\n' || bytes[i] == '\0') {
      KeepLine(bytes.data() + start, i - start, &lines);
      start = i + 1;
    }
  }
  ParseTable(lines);
  return true;
}

void MutiLanSupport::ParseTable(const std::vector<std::u16string>& lines) {
  for (const std::u16string& line : lines) {
    std::vector<std::u16string> pieces = SplitString(line, u"=");
    // A line such as "a=b=c" splits into three pieces and is skipped.
    if (pieces.size() != 2) continue;
    for (std::u16string& piece : pieces) {
      TrimLeft(&piece);
      TrimRight(&piece);
    }
    // A semicolon in the id part makes the line a comment, as in ";title=Hello"; one in the text
    // part is kept.
    if (pieces[0].find(u';') != std::u16string::npos) continue;
    texts_[pieces[0]] = pieces[1];
  }
}

std::u16string MutiLanSupport::GetText(const std::u16string& id) const {
  if (id.empty()) return std::u16string();
  const auto found = texts_.find(id);
  if (found == texts_.end()) return std::u16string();
  std::u16string text = found->second;
  // The map keeps the two-character marks as written, and they are replaced in the copy on each
  // call.
  ReplaceAll(&text, u"\\r", u"\r");
  ReplaceAll(&text, u"\\n", u"\n");
  return text;
}

}  // namespace ui
