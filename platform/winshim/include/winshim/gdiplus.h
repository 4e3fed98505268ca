// The GDI+ subset of the Win32 stand-in: fills and lines on cairo, strings laid out and measured
// with pango, bitmaps decoded with gdk-pixbuf (PNG, JPEG, GIF with every frame and its raw delay,
// BMP, ICO). Only the calls in use are declared.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "winshim/wingdi.h"

namespace Gdiplus {

using ARGB = DWORD;
using REAL = float;
using PROPID = ULONG;

class Graphics;

enum Status {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  FontFamilyNotFound = 14,
  FontStyleNotFound = 15,
  NotTrueTypeFont = 16,
  UnsupportedGdiplusVersion = 17,
  GdiplusNotInitialized = 18,
  PropertyNotFound = 19,
  PropertyNotSupported = 20,
};

struct GdiplusStartupInput {
  UINT GdiplusVersion = 1;
  void* DebugEventCallback = nullptr;
  BOOL SuppressBackgroundThread = FALSE;
  BOOL SuppressExternalCodecs = FALSE;
};

// Nothing needs starting: the token only pairs the calls.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, void* output);
void GdiplusShutdown(ULONG_PTR token);

// Straight (not premultiplied) alpha, red, green, blue.
class Color {
 public:
  Color() = default;
  Color(BYTE r, BYTE g, BYTE b) : argb_(MakeARGB(255, r, g, b)) {}
  Color(BYTE a, BYTE r, BYTE g, BYTE b) : argb_(MakeARGB(a, r, g, b)) {}
  explicit Color(ARGB argb) : argb_(argb) {}

  static ARGB MakeARGB(BYTE a, BYTE r, BYTE g, BYTE b) {
    return (ARGB{a} << 24) | (ARGB{r} << 16) | (ARGB{g} << 8) | ARGB{b};
  }
  ARGB GetValue() const { return argb_; }
  BYTE GetA() const { return static_cast<BYTE>(argb_ >> 24); }
  BYTE GetR() const { return static_cast<BYTE>(argb_ >> 16); }
  BYTE GetG() const { return static_cast<BYTE>(argb_ >> 8); }
  BYTE GetB() const { return static_cast<BYTE>(argb_); }

 private:
  ARGB argb_ = 0xFF000000;
};

struct PointF {
  REAL X = 0;
  REAL Y = 0;
};

struct RectF {
  RectF() = default;
  RectF(REAL x, REAL y, REAL width, REAL height) : X(x), Y(y), Width(width), Height(height) {}
  REAL X = 0;
  REAL Y = 0;
  REAL Width = 0;
  REAL Height = 0;
};

struct Rect {
  Rect() = default;
  Rect(INT x, INT y, INT width, INT height) : X(x), Y(y), Width(width), Height(height) {}
  INT X = 0;
  INT Y = 0;
  INT Width = 0;
  INT Height = 0;
};

class Brush {
 public:
  virtual ~Brush() = default;
  virtual Color GetSourceColor() const = 0;
};

class SolidBrush : public Brush {
 public:
  explicit SolidBrush(const Color& color) : color_(color) {}
  Status GetColor(Color* color) const {
    *color = color_;
    return Ok;
  }
  Status SetColor(const Color& color) {
    color_ = color;
    return Ok;
  }
  Color GetSourceColor() const override { return color_; }

 private:
  Color color_;
};

class Pen {
 public:
  explicit Pen(const Color& color, REAL width = 1.0f) : color_(color), width_(width) {}
  Color GetColor() const { return color_; }
  REAL GetWidth() const { return width_; }

 private:
  Color color_;
  REAL width_;
};

enum FontStyle {
  FontStyleRegular = 0,
  FontStyleBold = 1,
  FontStyleItalic = 2,
  FontStyleBoldItalic = 3,
  FontStyleUnderline = 4,
  FontStyleStrikeout = 8,
};

// A font from a LOGFONTW: face through the fontconfig aliases, abs(lfHeight) pixels.
class Font {
 public:
  Font(HDC hdc, const LOGFONTW* logfont);
  // The font currently selected into the context (the stock GUI font when none is).
  explicit Font(HDC hdc);
  Font(HDC hdc, HFONT font);

  Status GetLastStatus() const { return status_; }
  Status GetLogFontW(const Graphics* graphics, LOGFONTW* logfont) const;
  REAL GetSize() const;
  INT GetStyle() const;
  const LOGFONTW& logfont() const { return logfont_; }

 private:
  LOGFONTW logfont_{};
  Status status_ = Ok;
};

enum StringAlignment {
  StringAlignmentNear = 0,
  StringAlignmentCenter = 1,
  StringAlignmentFar = 2,
};

enum StringTrimming {
  StringTrimmingNone = 0,
  StringTrimmingCharacter = 1,
  StringTrimmingWord = 2,
  StringTrimmingEllipsisCharacter = 3,
  StringTrimmingEllipsisWord = 4,
  StringTrimmingEllipsisPath = 5,
};

enum StringFormatFlags {
  StringFormatFlagsDirectionRightToLeft = 0x0001,
  StringFormatFlagsDirectionVertical = 0x0002,
  StringFormatFlagsNoFitBlackBox = 0x0004,
  StringFormatFlagsDisplayFormatControl = 0x0020,
  StringFormatFlagsNoFontFallback = 0x0400,
  StringFormatFlagsMeasureTrailingSpaces = 0x0800,
  StringFormatFlagsNoWrap = 0x1000,
  StringFormatFlagsLineLimit = 0x2000,
  StringFormatFlagsNoClip = 0x4000,
};

class StringFormat {
 public:
  explicit StringFormat(INT flags = 0) : flags_(flags) {}

  // Typographic: no padding, no clip, trimming none.
  static const StringFormat* GenericTypographic();
  static const StringFormat* GenericDefault();
  StringFormat* Clone() const { return new StringFormat(*this); }

  Status SetFormatFlags(INT flags) {
    flags_ = flags;
    return Ok;
  }
  INT GetFormatFlags() const { return flags_; }
  Status SetAlignment(StringAlignment alignment) {
    alignment_ = alignment;
    return Ok;
  }
  StringAlignment GetAlignment() const { return alignment_; }
  Status SetLineAlignment(StringAlignment alignment) {
    line_alignment_ = alignment;
    return Ok;
  }
  StringAlignment GetLineAlignment() const { return line_alignment_; }
  Status SetTrimming(StringTrimming trimming) {
    trimming_ = trimming;
    return Ok;
  }
  StringTrimming GetTrimming() const { return trimming_; }

 private:
  INT flags_;
  StringAlignment alignment_ = StringAlignmentNear;
  StringAlignment line_alignment_ = StringAlignmentNear;
  StringTrimming trimming_ = StringTrimmingCharacter;
};

// Draws on a device context with its window origin and clip.
class Graphics {
 public:
  explicit Graphics(HDC hdc);
  ~Graphics();
  Graphics(const Graphics&) = delete;
  Graphics& operator=(const Graphics&) = delete;
  static Graphics* FromHDC(HDC hdc) { return new Graphics(hdc); }

  Status GetLastStatus() const { return status_; }
  Status FillRectangle(const Brush* brush, INT x, INT y, INT width, INT height);
  Status FillRectangle(const Brush* brush, REAL x, REAL y, REAL width, REAL height);
  Status FillRectangle(const Brush* brush, const Rect& rect) {
    return FillRectangle(brush, rect.X, rect.Y, rect.Width, rect.Height);
  }
  // Lines of odd width are centred on the pixel centres, so a 1-pixel pen covers one column.
  Status DrawLine(const Pen* pen, INT x1, INT y1, INT x2, INT y2);
  Status DrawRectangle(const Pen* pen, INT x, INT y, INT width, INT height);
  // `length` -1: up to the terminating NUL.
  Status DrawString(const WCHAR* text, INT length, const Font* font, const RectF& layout,
                    const StringFormat* format, const Brush* brush);
  // Bounds of the laid-out text in floating pixels (pango's logical extents).
  Status MeasureString(const WCHAR* text, INT length, const Font* font, const RectF& layout,
                       const StringFormat* format, RectF* bounds, INT* codepoints_fitted = nullptr,
                       INT* lines_filled = nullptr) const;

 private:
  // Strokes the path `build_path(cr, offset)` lays, with the pen's colour and width.
  template <typename PathBuilder>
  Status Stroke(const Pen* pen, PathBuilder build_path);

  HDC hdc_;
  Status status_;
};

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
bool operator==(const GUID& a, const GUID& b);

extern const GUID FrameDimensionTime;
extern const GUID FrameDimensionPage;

constexpr PROPID PropertyTagFrameDelay = 0x5100;
constexpr WORD PropertyTagTypeLong = 4;

struct PropertyItem {
  PROPID id;
  ULONG length;
  WORD type;
  void* value;
};

struct DecodedFrames;

class Image {
 public:
  virtual ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  Status GetLastStatus() const { return status_; }
  UINT GetWidth() const;
  UINT GetHeight() const;
  UINT GetFrameDimensionsCount() const;
  Status GetFrameDimensionsList(GUID* dimensions, UINT count) const;
  UINT GetFrameCount(const GUID* dimension) const;
  Status SelectActiveFrame(const GUID* dimension, UINT index);
  // Frame delays (0x5100) exist only for pictures with more than one frame: one 32-bit value per
  // frame in hundredths of a second, exactly as stored in the file (0 stays 0).
  UINT GetPropertyItemSize(PROPID id) const;
  Status GetPropertyItem(PROPID id, UINT size, PropertyItem* item) const;

 protected:
  Image();
  Status status_;
  std::unique_ptr<DecodedFrames> frames_;
  UINT active_frame_ = 0;
};

class Bitmap : public Image {
 public:
  // Decodes a file; check GetLastStatus.
  explicit Bitmap(const WCHAR* filename, BOOL use_icm = FALSE);
  // Decodes bytes the caller keeps (the stand-in's stream over a memory block); never null, check
  // GetLastStatus.
  static Bitmap* FromStream(const BYTE* data, std::size_t size);
  static Bitmap* FromFile(const WCHAR* filename, BOOL use_icm = FALSE) {
    return new Bitmap(filename, use_icm);
  }

  // A 32-bit premultiplied bitmap of the active frame, alpha kept (the background is unused).
  Status GetHBITMAP(const Color& background, HBITMAP* bitmap) const;

 private:
  Bitmap() = default;
};

}  // namespace Gdiplus
