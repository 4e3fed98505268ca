/*
 * Holds the shared state of the UI library in one record made on first use, and serves fonts,
 * colours, classes, parsed markup and pictures from it. A picture path becomes a cache key, is
 * looked up among weak references and, when missing there, is decoded from the open archive or
 * else from disk; its bytes count against a budget until the last holder lets go. The skin archive
 * has to be set before start-up if the language table is to come from it. Nothing here takes a
 * lock, so the calls depend on staying on one thread.
 */
#include "ui/resources/global_registry.h"

#include <algorithm>
#include <set>

#include "common/fixed_field.h"
#include "setup_base/log/log.h"
#include "setup_base/strings/utf_string_conversions.h"
#include "ui/markup/markup_builder.h"
#include "ui/resources/image_info.h"
#include "ui/resources/muti_lan_support.h"
#include "ui/resources/unzip.h"
#include "ui/utils/ui_string_util.h"
#include "winshim/gdiplus.h"

namespace ui {
namespace {

// Image keys are full paths with long common prefixes: order by length, then from the last
// character backwards by unsigned 16-bit value.
struct ImageKeyOrder {
  // Paths of one length in one folder differ near the end, so "a/x1.png" and "a/x2.png" are told
  // apart at the fifth character from the back. Equal strings give false both ways, as std::map
  // requires of its order.
  bool operator()(const std::u16string& a, const std::u16string& b) const {
    if (a.size() != b.size()) return a.size() < b.size();
    for (size_t i = a.size(); i-- > 0;) {
      if (a[i] != b[i]) return static_cast<uint16_t>(a[i]) < static_cast<uint16_t>(b[i]);
    }
    return false;
  }
};

// The record behind the static methods. Font ids are indexes into `fonts`, so a single record
// cannot be removed without renumbering the later ones. `images` holds weak references and keeps
// no picture alive, while `markup_cache` owns its builders.
struct Registry {
  std::u16string resource_root;
  ArchiveHandle* archive = nullptr;
  std::vector<FontRecord> fonts;
  std::map<std::u16string, std::u16string> text_colors;
  std::map<std::u16string, std::u16string> classes;
  std::u16string default_text_color_name = u"textdefaultcolor";
  std::u16string disabled_text_color_name = u"textdefaultdisablecolor";
  std::map<std::u16string, std::weak_ptr<ImageInfo>, ImageKeyOrder> images;
  size_t decoded_image_bytes = 0;           // of the pictures alive
  std::set<std::u16string> refused_images;  // over the budget; never decoded again
  ULONG_PTR gdiplus_token = 0;
  CreateControlCallback create_control;
  std::map<std::u16string, std::unique_ptr<MarkupBuilder>> markup_cache;
};

// The record is never deleted, so a picture released while the process exits can still lower the
// byte count and drop its cache entry.
Registry& State() {
  static Registry* const registry = new Registry();
  return *registry;
}

// The stand-in reports Windows 10 (major version above 5), which names the newer face.
const char16_t kSystemFaceReplacement[] = u"微软雅黑";

// -1 is the stop mark that ends the digit loop in GetTextColor.
int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The shared picture, counted in the decoded bytes for as long as it lives.
std::shared_ptr<ImageInfo> Share(std::unique_ptr<ImageInfo> info) {
  // The size is taken before ownership moves and is captured by value, so exactly what was added
  // is subtracted later. By the time the deleter runs the last strong reference is gone, so the
  // destructor's call to ForgetImage finds the entry expired and removes it.
  const size_t bytes = info->DecodedBytes();
  State().decoded_image_bytes += bytes;
  return std::shared_ptr<ImageInfo>(info.release(), [bytes](ImageInfo* image) {
    State().decoded_image_bytes -= bytes;
    delete image;
  });
}

std::unique_ptr<ImageInfo> DecodeFromArchive(const std::u16string& key) {
  // A missing entry gives null here, which makes GetImage go on to the disk.
  std::optional<std::vector<uint8_t>> block = GlobalRegistry::GetZipData(key);
  if (!block) return nullptr;
  std::unique_ptr<Gdiplus::Bitmap> bitmap(
      Gdiplus::Bitmap::FromStream(block->data(), block->size()));
  return ImageInfo::FromBitmap(bitmap.get(), key);
}

std::unique_ptr<ImageInfo> DecodeFromFile(const std::u16string& key) {
  Gdiplus::Bitmap bitmap(key.c_str());
  return ImageInfo::FromBitmap(&bitmap, key);
}

}  // namespace

// Copies the path character by character and edits only where a segment starts. For "a/b/../c.png"
// the output reaches "a/b/", the "../" cuts it back to "a/", and the result is "a/c.png".
std::u16string ArchiveFormOfPath(const std::u16string& path) {
  std::u16string text = path;
  ReplaceAll(&text, u"\\", u"/");
  ReplaceAll(&text, u"//", u"/");
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    // The dot rules apply at the start of a segment only, so the dot in "a./b" is kept.
    bool segment_start = out.empty() || out.back() == u'/';
    if (segment_start) {
      // Drops a leading slash and one that still follows another after the replacement above.
      if (text[i] == u'/') {
        ++i;
        continue;
      }
      if (text.compare(i, 2, u"./") == 0) {
        i += 2;
        continue;
      }
      if (text.compare(i, 3, u"../") == 0) {
        // The closing slash goes first, otherwise the search below would find that one and remove
        // nothing. With "b/" no slash is left to find, and the whole output is cleared.
        if (!out.empty()) out.pop_back();
        size_t cut = out.rfind(u'/');
        out.erase(cut == std::u16string::npos ? 0 : cut + 1);
        i += 3;
        continue;
      }
    }
    out.push_back(text[i++]);
  }
  return out;
}

void GlobalRegistry::Startup(const std::u16string& root, const CreateControlCallback& callback) {
  // The root comes first because the archive lookup below builds its path from the stored form,
  // with its closing slash: root "res" asks for "res/gdstrings.ini".
  SetResourceRoot(root);
  State().create_control = callback;
  MarkupBuilder::BuildGlobalResources(u"global.xml");
  if (State().archive != nullptr) {
    std::optional<std::vector<uint8_t>> block = GetZipData(GetResourceRoot() + u"gdstrings.ini");
    // An archive without the entry leaves the language table as it was; the disk is not tried.
    if (block) MutiLanSupport::GetInstance()->LoadTableFromMemory(*block);
  } else {
    MutiLanSupport::GetInstance()->LoadTable(root + u"/gdstrings.ini");
  }
  // A token other than zero marks GDI+ as running, so a second start-up does not start it again.
  if (State().gdiplus_token == 0) {
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&State().gdiplus_token, &input, nullptr);
  }
}

const std::u16string& GlobalRegistry::GetResourceRoot() { return State().resource_root; }

const CreateControlCallback& GlobalRegistry::GetCreateControlCallback() {
  return State().create_control;
}

// The cache key is the file name as given, so two spellings of one file are parsed separately. The
// callback is not cached: each build uses the one passed with that call.
Control* GlobalRegistry::BuildCachedMarkup(const std::u16string& file,
                                           const CreateControlCallback& callback) {
  auto& cache = State().markup_cache;
  auto it = cache.find(file);
  if (it != cache.end()) return it->second->BuildRoot(callback, nullptr, nullptr);
  auto builder = std::make_unique<MarkupBuilder>();
  Control* root = builder->Create(file, callback, nullptr, nullptr);
  // Only a builder that gave a root is kept, so a file that failed is read again on the next
  // request.
  if (root) cache[file] = std::move(builder);
  return root;
}

void GlobalRegistry::SetResourceRoot(const std::u16string& root) {
  std::u16string stored = root;
  // An empty root stays empty, since a lone slash would turn the relative paths built from it into
  // absolute ones.
  if (!stored.empty() && stored.back() != u'\\' && stored.back() != u'/') stored.push_back(u'/');
  State().resource_root = stored;
}

void GlobalRegistry::SetSkinArchive(ArchiveHandle* archive) { State().archive = archive; }

ArchiveHandle* GlobalRegistry::GetSkinArchive() { return State().archive; }

std::optional<std::vector<uint8_t>> GlobalRegistry::GetZipData(const std::u16string& path,
                                                               size_t limit, size_t* entry_size) {
  ArchiveHandle* archive = State().archive;
  std::u16string name = ArchiveFormOfPath(path);
  if (archive == nullptr || name.empty()) return std::nullopt;
  // Finding the name moves the archive's current entry, and the index is read back from that
  // position, so no other archive call may come between the two.
  if (LocateArchiveEntry(archive, obase::UTF16ToUTF8(name).c_str()) != ArchiveResult::Ok)
    return std::nullopt;
  int32_t index = ArchiveCurrentIndex(archive);
  ArchiveEntry entry;
  // Besides giving the size, this call closes an entry left part-read by an earlier limited
  // request. Without it UnzipItemToMemory would carry on in the middle of the same entry.
  if (GetArchiveEntry(archive, index, &entry) != ArchiveResult::Ok || entry.uncompressed_size < 0)
    return std::nullopt;
  const size_t whole = static_cast<size_t>(entry.uncompressed_size);
  if (entry_size) *entry_size = whole;
  // With a limit of 64, an entry of 1000 bytes gives a 64-byte block and an `entry_size` of 1000.
  std::vector<uint8_t> block(std::min(whole, limit));
  uint8_t empty = 0;
  const ArchiveResult result =
      UnzipItemToMemory(archive, index, block.empty() ? &empty : block.data(), block.size());
  // MoreData counts as success only when the limit made the block shorter than the entry; for a
  // whole read it is a failure.
  const bool cut = block.size() < whole && result == ArchiveResult::MoreData;
  if (result != ArchiveResult::Ok && !cut) return std::nullopt;
  return block;
}

std::shared_ptr<ImageInfo> GlobalRegistry::GetImage(const std::u16string& path) {
  Registry& state = State();
  std::u16string key = NormalizePathSeparators(path);
  if (state.archive != nullptr) key = ArchiveFormOfPath(key);
  auto found = state.images.find(key);
  // A picture carries its key as its path and removes its own entry on destruction, so an entry
  // found here normally belongs to a living picture.
  if (found != state.images.end()) return found->second.lock();

  if (state.refused_images.count(key) != 0) return nullptr;

  std::unique_ptr<ImageInfo> decoded;
  if (state.archive != nullptr) decoded = DecodeFromArchive(key);
  if (!decoded) decoded = DecodeFromFile(key);
  if (!decoded) return nullptr;
  const size_t bytes = decoded->DecodedBytes();
  // The subtraction cannot wrap, because pictures are added to the count only after passing this
  // test. With 200 MiB in use 56 MiB are left, so a picture of 60 MiB is refused, and stays
  // refused even after others are released.
  if (bytes > kMaxDecodedImageBytes - state.decoded_image_bytes) {
    // Every paint asks again: remembering the refusal keeps each paint from decoding it anew.
    state.refused_images.insert(key);
    obase::LogWriter{obase::LV_ERR, __LINE__, __FILE__}.PrintW(
        u"skin picture %s takes %d bytes decoded, past the %d bytes the skin's pictures may "
        u"take (%d in use); not shown",
        key, static_cast<long long>(bytes), static_cast<long long>(kMaxDecodedImageBytes),
        static_cast<long long>(state.decoded_image_bytes));
    return nullptr;
  }
  std::shared_ptr<ImageInfo> shared = Share(std::move(decoded));
  state.images[key] = shared;
  return shared;
}

size_t GlobalRegistry::GetDecodedImageBytes() { return State().decoded_image_bytes; }

void GlobalRegistry::ForgetImage(const std::u16string& key) {
  auto& images = State().images;
  auto found = images.find(key);
  // The test for expiry protects a newer picture stored under the same key while the old one was
  // going away.
  if (found != images.end() && found->second.expired()) images.erase(found);
}

HFONT GlobalRegistry::AddFont(int32_t size, const std::u16string& face, bool bold, bool underline,
                              bool italic) {
  std::u16string used_face = face == u"system" ? kSystemFaceReplacement : face;
  LOGFONTW logfont{};
  // The stock GUI font supplies the fields that are not set below.
  GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(logfont), &logfont);
  // Clearing the whole field keeps the tail of the stock name from showing behind a shorter face.
  std::fill(std::begin(logfont.lfFaceName), std::end(logfont.lfFaceName), u'\0');
  // The font record holds a face of LF_FACESIZE - 1 units: a longer one cut there would name
  // another font, so none is made, as for a font that cannot be created.
  if (!common::CopyToFixedField(used_face, logfont.lfFaceName)) {
    obase::LogWriter{obase::LV_ERR, __LINE__, __FILE__}.PrintW(
        u"font face %s has %d characters, past the %d a font takes; no font is made", used_face,
        static_cast<int>(used_face.size()), LF_FACESIZE - 1);
    return nullptr;
  }
  // A negative height asks Windows for the character height instead of the cell height: size 12 is
  // stored as -12.
  logfont.lfHeight = -size;
  logfont.lfCharSet = DEFAULT_CHARSET;
  if (bold) logfont.lfWeight += FW_BOLD;
  if (underline) logfont.lfUnderline = 1;
  if (italic) logfont.lfItalic = 1;
  HFONT handle = CreateFontIndirectW(&logfont);
  if (handle == nullptr) return nullptr;
  State().fonts.push_back(FontRecord{handle, used_face, size, bold, underline, italic});
  return handle;
}

// The pointer goes into the vector, so it is valid only until the next AddFont or table reset.
const FontRecord* GlobalRegistry::GetFontRecord(int id) {
  const std::vector<FontRecord>& fonts = State().fonts;
  if (id < 0 || static_cast<size_t>(id) >= fonts.size()) return nullptr;
  return &fonts[static_cast<size_t>(id)];
}

void GlobalRegistry::SetTextColorValue(const std::u16string& name, const std::u16string& value) {
  State().text_colors[name] = value;
}

// For "#80FF0000" the loop skips the first character and gives 0x80FF0000. A value of one
// character or none gives 0.
uint32_t GlobalRegistry::GetTextColor(const std::u16string& name) {
  if (name.empty()) return 0;
  auto found = State().text_colors.find(name);
  if (found == State().text_colors.end()) return 0;
  const std::u16string& value = found->second;
  uint64_t color = 0;
  for (size_t i = 1; i < value.size() && HexDigit(value[i]) >= 0; ++i) {
    // The cap holds the sum one above the 32-bit range, so a long value cannot overflow 64 bits.
    // "#1234567890" passes the limit at its ninth digit, stays at the cap and comes out as
    // 0xFFFFFFFF.
    color = std::min<uint64_t>(color * 16 + HexDigit(value[i]), 0xFFFFFFFFull + 1);
  }
  return color > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(color);
}

void GlobalRegistry::SetClassAttributes(const std::u16string& name,
                                        const std::u16string& attributes) {
  State().classes[name] = attributes;
}

std::optional<std::u16string> GlobalRegistry::GetClassAttributes(const std::u16string& name) {
  auto found = State().classes.find(name);
  if (found == State().classes.end()) return std::nullopt;
  return found->second;
}

const std::u16string& GlobalRegistry::GetDefaultTextColorName() {
  return State().default_text_color_name;
}

void GlobalRegistry::SetDefaultTextColorName(const std::u16string& name) {
  State().default_text_color_name = name;
}

const std::u16string& GlobalRegistry::GetDisabledTextColorName() {
  return State().disabled_text_color_name;
}

void GlobalRegistry::SetDisabledTextColorName(const std::u16string& name) {
  State().disabled_text_color_name = name;
}

// Root, archive, GDI+ token, image cache and byte count are left alone: pictures still held
// subtract their own bytes when they go.
void GlobalRegistry::ResetTablesForTesting() {
  Registry& state = State();
  for (const FontRecord& font : state.fonts) DeleteObject(font.handle);
  state.fonts.clear();
  state.text_colors.clear();
  state.classes.clear();
  // These two names repeat the initial values in Registry and have to change together with them.
  state.default_text_color_name = u"textdefaultcolor";
  state.disabled_text_color_name = u"textdefaultdisablecolor";
  state.markup_cache.clear();
  state.create_control = CreateControlCallback();
  state.refused_images.clear();
}

}  // namespace ui
