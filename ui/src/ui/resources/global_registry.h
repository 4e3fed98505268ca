#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "winshim/windows.h"

namespace ui {

struct ArchiveHandle;
class Control;
class ImageInfo;

// Makes a control for an element name the markup builder does not know, or gives null.
using CreateControlCallback = std::function<Control*(const std::u16string& name)>;

// One entry of the font table; its index is the font id.
struct FontRecord {
  HFONT handle = nullptr;  // never deleted before the process ends
  std::u16string face;     // "system" already replaced
  int32_t size = 0;        // character height in pixels
  bool bold = false;
  bool underline = false;
  bool italic = false;
};

// The archive form of a skin path: "\" as "/", doubled, leading, "./" and "<segment>/../" parts
// removed (res\form\..\public\edit\edit0.png gives res/public/edit/edit0.png). A "../" with no
// segment before it is dropped.
std::u16string ArchiveFormOfPath(const std::u16string& path);

// State shared by every window and control of the UI library: the resource root, the open skin
// archive, the font table, named text colours and attribute classes, and the cache of decoded
// images. Process-wide, used on the UI thread only.
class GlobalRegistry {
 public:
  GlobalRegistry() = delete;

  // Stores the root (see SetResourceRoot) and the create-control callback, builds "global.xml"
  // (fonts, colours, classes) into a scratch window, loads the language table from the skin
  // archive when one is open (from "gdstrings.ini" under the root on disk otherwise) and starts
  // GDI+.
  static void Startup(const std::u16string& root,
                      const CreateControlCallback& callback = CreateControlCallback());
  static const CreateControlCallback& GetCreateControlCallback();
  // The root control built from a markup file, parsing the file once and building from the
  // parsed file afterwards; null on failure.
  static Control* BuildCachedMarkup(const std::u16string& file,
                                    const CreateControlCallback& callback);

  // The folder that holds the skin; ends in "\" or "/" once set.
  static const std::u16string& GetResourceRoot();
  // Stores the root, adding "/" when it is not empty and ends in neither "\" nor "/" (the first
  // step of start-up).
  static void SetResourceRoot(const std::u16string& root);

  // The open skin archive (owned by the caller, who closes it after the UI is gone), or null.
  static void SetSkinArchive(ArchiveHandle* archive);
  static ArchiveHandle* GetSkinArchive();

  // Exactly the bytes of the archive entry for `path` (archive form, ASCII letters in any case);
  // none without an open archive, for an empty path, a missing entry or a failed inflate. At most
  // the first `limit` bytes are inflated; `entry_size` (when given) receives the entry's whole
  // size, so a caller can tell a cut entry.
  static std::optional<std::vector<uint8_t>> GetZipData(const std::u16string& path,
                                                        size_t limit = SIZE_MAX,
                                                        size_t* entry_size = nullptr);

  // Bytes the decoded pictures held at once may take (32-bit pixels of every frame). Each picture
  // is bounded by the decoder; this bounds a skin of many of them.
  static constexpr size_t kMaxDecodedImageBytes = 256u * 1024 * 1024;

  // The decoded picture for a full path, shared while anyone holds it: decoded from the archive
  // when it holds the file, else from the disk; empty when neither gives a picture. A picture
  // that would take the pictures held past kMaxDecodedImageBytes is refused with a logged error
  // and not decoded again.
  static std::shared_ptr<ImageInfo> GetImage(const std::u16string& path);
  // Bytes of the decoded pictures held now.
  static size_t GetDecodedImageBytes();
  // Called by a picture as it goes: drops its cache entry unless a live picture replaced it.
  static void ForgetImage(const std::u16string& key);

  // Appends a font made from the stock GUI font (face at most 31 characters, height -size, bold
  // adds 700 to the stock weight) and returns its handle; nothing is appended when the font
  // cannot be created, so later fonts take the next lower id.
  static HFONT AddFont(int32_t size, const std::u16string& face, bool bold, bool underline,
                       bool italic);
  // The record for a font id, or null outside the table.
  static const FontRecord* GetFontRecord(int id);

  static void SetTextColorValue(const std::u16string& name, const std::u16string& value);
  // The ARGB of a named colour: its value text without the first character, read as hex up to
  // the first non-hex character (six digits give alpha 0). 0 for an empty or unknown name.
  static uint32_t GetTextColor(const std::u16string& name);

  static void SetClassAttributes(const std::u16string& name, const std::u16string& attributes);
  static std::optional<std::u16string> GetClassAttributes(const std::u16string& name);

  static const std::u16string& GetDefaultTextColorName();
  static void SetDefaultTextColorName(const std::u16string& name);
  static const std::u16string& GetDisabledTextColorName();
  static void SetDisabledTextColorName(const std::u16string& name);

  // Empties the font, colour and class tables and the refused pictures and restores the default
  // colour names, for tests that build their own tables.
  static void ResetTablesForTesting();
};

}  // namespace ui
