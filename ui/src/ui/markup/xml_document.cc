/*
 * Parses skin XML in place: the text stays in one buffer, and elements are flat records that hold
 * offsets into it and link to each other by index. LoadText and LoadFile both fill the buffer with
 * a closing NUL and hand over to ParseOwnedText, which runs the recursive ParseLevel. As it goes,
 * the parser overwrites markup characters with NULs and blanks so that names, values and contents
 * become terminated strings. A failed parse keeps a message and a piece of the text, and drops the
 * rest.
 */
#include "ui/markup/xml_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/scoped_fd.h"
#include "setup_base/files/path_util.h"
#include "ui/resources/global_registry.h"
#include "ui/utils/ui_string_util.h"

namespace ui {
namespace {

constexpr size_t kMaxErrorMessage = 99;
constexpr size_t kMaxErrorLocation = 49;

// NUL is excluded so that skipping blanks stops at the end of the text.
bool IsWhitespace(char16_t c) { return c != 0 && c <= 32; }

// Names are letters and digits, '_' and ':'. The classification does not follow the process
// locale: ASCII letters and digits, and every non-ASCII character from U+00C0 on except the
// surrogates, count as letters.
bool IsNameCharacter(char16_t c) {
  if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) {
    return true;
  }
  if (c == u'_' || c == u':') return true;
  // A hyphen or a dot ends a name, so an attribute written max-width fails at the hyphen, where
  // '=' is expected.
  return c >= 0xC0 && (c < 0xD800 || c > 0xDFFF);
}

struct Entity {
  const char16_t* text;
  size_t length;
  char16_t value;
};

// Other references, numeric ones included, stay in the text as written. Each replacement is
// shorter than its entity, which Decode relies on.
constexpr Entity kEntities[] = {
    {u"&amp;", 5, u'&'},  {u"&lt;", 4, u'<'},    {u"&gt;", 4, u'>'},
    {u"&quot;", 6, u'"'}, {u"&apos;", 6, u'\''},
};

}  // namespace

XmlDocument::XmlDocument() = default;
XmlDocument::~XmlDocument() = default;

// Clearing alone would keep the capacity, hence the shrinking. Nodes refer to elements by index,
// so those handed out earlier must not be used after this.
void XmlDocument::Release() {
  text_.clear();
  text_.shrink_to_fit();
  elements_.clear();
  elements_.shrink_to_fit();
}

uint32_t XmlDocument::ReserveElement() {
  if (elements_.size() == elements_.capacity()) {
    const size_t capacity = elements_.capacity();
    // Grows by half plus 500: from 0 to 500, then to 1250. The elements may move, so callers keep
    // the index and not a reference.
    elements_.reserve(capacity + capacity / 2 + 500);
  }
  elements_.push_back(Element{0, 0, 0, 0, 0});
  return static_cast<uint32_t>(elements_.size() - 1);
}

size_t XmlDocument::SkipWhitespace(size_t pos) const {
  while (IsWhitespace(At(pos))) pos = CharNext(text_.data(), pos);
  return pos;
}

size_t XmlDocument::SkipName(size_t pos) const {
  while (IsNameCharacter(At(pos))) ++pos;
  return pos;
}

size_t XmlDocument::TextLength(size_t pos) const {
  size_t length = 0;
  while (At(pos + length) != 0) ++length;
  return length;
}

// Returns false so that a parse step can return it directly. The location is copied out of the
// buffer, so it must be taken before ParseOwnedText releases the text.
bool XmlDocument::Fail(const char16_t* message, size_t pos) {
  error_message_ = std::u16string(message).substr(0, kMaxErrorMessage);
  error_location_.clear();
  for (size_t i = pos; At(i) != 0 && error_location_.size() < kMaxErrorLocation; ++i) {
    error_location_.push_back(At(i));
  }
  return false;
}

bool XmlDocument::FailFile(const char16_t* message) {
  error_message_ = message;
  error_location_.clear();
  return false;
}

bool XmlDocument::LoadText(const char16_t* text) {
  Release();
  error_message_.clear();
  error_location_.clear();
  if (text == nullptr) return false;
  // A byte-order mark comes along when a UTF-8 file with one is converted as a whole.
  if (text[0] == 0xFEFF) ++text;
  size_t length = 0;
  while (text[length] != 0) ++length;
  // The terminator is copied too; the scanning loops stop on it.
  text_.assign(text, text + length + 1);
  return ParseOwnedText();
}

bool XmlDocument::ParseOwnedText() {
  // Takes up index 0, so that 0 in a link can mean "none" and the first real element is 1.
  ReserveElement();
  error_message_.clear();
  error_location_.clear();
  size_t pos = 0;
  // The top level ends only at the end of the text: an end tag there closes nothing.
  const bool parsed =
      ParseLevel(&pos, 0, 1) && (At(pos) == 0 || Fail(u"Unmatched closing tag", pos));
  if (!parsed) {
    Release();
    return false;
  }
  return true;
}

bool XmlDocument::LoadFile(const std::u16string& path) {
  Release();
  const std::u16string full_path =
      PathIsRelative(path) ? GlobalRegistry::GetResourceRoot() + path : path;
  common::ScopedFd fd(::open(obase::ToDiskPath(full_path).c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return FailFile(u"Error opening file");
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) return FailFile(u"Error opening file");
  if (info.st_size == 0) return FailFile(u"File is empty");
  if (static_cast<uint64_t>(info.st_size) > kMaxFileSize) return FailFile(u"File too large");
  std::string bytes(static_cast<size_t>(info.st_size), '\0');
  size_t got = 0;
  // A read may be interrupted or return less than asked. Reaching the end early, as when the file
  // shrinks meanwhile, leaves got short and fails below.
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got < bytes.size()) return FailFile(u"Could not read file");
  size_t skip = 0;
  // U+FEFF is no whitespace to the parser, so a mark left in place would fail as a missing start
  // tag.
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) skip = 3;
  const std::u16string wide = Utf8ToWideReplacing(bytes.data() + skip, bytes.size() - skip);
  text_.assign(wide.begin(), wide.end());
  text_.push_back(0);
  return ParseOwnedText();
}

XmlNode XmlDocument::Root() {
  if (elements_.size() < 2) return XmlNode();
  return XmlNode(this, 1);
}

// Reads at p and writes at d in the same buffer; d never passes p because entities only shrink.
// For a&lt;b the six characters become a<b and three blanks. An '&' that begins no known entity is
// kept as it is.
void XmlDocument::Decode(size_t* pos, size_t* dest, char16_t end) {
  size_t p = *pos;
  size_t d = *dest;
  while (At(p) != 0 && At(p) != end) {
    if (At(p) == u'&') {
      const Entity* match = nullptr;
      for (const Entity& entity : kEntities) {
        size_t i = 0;
        while (i < entity.length && At(p + i) == entity.text[i]) ++i;
        if (i == entity.length) {
          match = &entity;
          break;
        }
      }
      if (match != nullptr) {
        text_[d++] = match->value;
        p += match->length;
      } else {
        text_[d++] = u'&';
        ++p;
      }
      continue;
    }
    const size_t next = CharNext(text_.data(), p);
    while (p < next) text_[d++] = text_[p++];
  }
  // Blanks keep the start tag walkable: name, NUL, blanks, quote, value, NUL, blanks.
  for (size_t i = d; i < p; ++i) text_[i] = u' ';
  *pos = p;
  *dest = d;
}

bool XmlDocument::ParseAttributes(size_t* pos) {
  size_t p = *pos;
  // The name is left unterminated here, since the character that would become NUL still has to be
  // read as the end of the tag.
  if (At(p) == u'>' || (At(p) == u'/' && At(p + 1) == u'>')) return true;
  text_[p] = 0;  // terminates the element name
  p = SkipWhitespace(p + 1);
  while (At(p) != 0 && At(p) != u'>' && At(p) != u'/') {
    const size_t name_end = SkipName(p);
    p = SkipWhitespace(name_end);
    if (At(p) != u'=') return Fail(u"Error while parsing attributes", p);
    // The order matters: in a="1" the '=' stands exactly at name_end, so blanking it second would
    // wipe out the terminator.
    text_[p] = u' ';
    text_[name_end] = 0;
    p = SkipWhitespace(p + 1);
    if (At(p) != u'"') return Fail(u"Expected attribute value", p);
    ++p;
    size_t dest = p;
    Decode(&p, &dest, u'"');
    if (At(p) == 0) return Fail(u"Error while parsing attribute string", p);
    // Without entities the NUL below lands on the closing quote itself. With them it lands
    // earlier, and the quote has to be blanked separately.
    const bool shortened = dest != p;
    text_[dest] = 0;
    if (shortened) text_[p] = u' ';
    p = SkipWhitespace(p + 1);
  }
  *pos = p;
  return true;
}

// Reads siblings until an end tag and leaves pos on its '<', for the caller to match against the
// element it opened.
bool XmlDocument::ParseLevel(size_t* pos, uint32_t parent, int depth) {
  size_t p = *pos;
  if (depth > kMaxXmlNesting) return Fail(u"Too deeply nested", p);
  p = SkipWhitespace(p);
  uint32_t previous = 0;
  for (;;) {
    // The text may end at the top level or inside the first element, whose index is 1; deeper
    // down, a missing end tag is an error.
    if (At(p) == 0 && parent <= 1) {
      *pos = p;
      return true;
    }
    p = SkipWhitespace(p);
    if (At(p) != u'<') return Fail(u"Expected start tag", p);
    if (At(p + 1) == u'/') {
      *pos = p;
      return true;
    }
    text_[p] = 0;
    p = SkipWhitespace(p + 1);
    if (At(p) == u'!' || At(p) == u'?') {
      // Comments, declarations and processing instructions: up to "->" or "?>".
      const char16_t closing = At(p) == u'!' ? u'-' : u'?';
      while (At(p) != 0 && !(At(p) == closing && At(p + 1) == u'>')) {
        p = CharNext(text_.data(), p);
      }
      if (At(p) == 0) return Fail(u"Unterminated comment or declaration", p);
      p = SkipWhitespace(p + 2);
      continue;
    }
    const uint32_t index = ReserveElement();
    elements_[index].start = static_cast<uint32_t>(p);
    elements_[index].parent = parent;
    // Later siblings hang on the previous one and the first on its parent. The first top-level
    // element has neither, and Root finds it by its index.
    if (previous != 0) {
      elements_[previous].next = index;
    } else if (parent != 0) {
      elements_[parent].child = index;
    }
    previous = index;
    const size_t name_start = p;
    p = SkipName(p);
    const size_t name_end = p;
    if (At(p) == 0) return Fail(u"Error parsing element name", p);
    if (!ParseAttributes(&p)) return false;
    p = SkipWhitespace(p);
    if (At(p) == u'/' && At(p + 1) == u'>') {
      // The content points at the '/', which becomes NUL, so it reads as empty.
      elements_[index].data = static_cast<uint32_t>(p);
      text_[p] = 0;
      p += 2;
    } else {
      if (At(p) != u'>') return Fail(u"Expected start-tag closing", p);
      elements_[index].data = static_cast<uint32_t>(++p);
      size_t dest = p;
      Decode(&p, &dest, u'<');
      if (At(p) == 0) {
        if (parent > 1) return Fail(u"Expected end-tag start", p);
        // An element left open at the end: its name and content still end where they should.
        text_[dest] = 0;
        text_[name_end] = 0;
        *pos = p;
        return true;
      }
      if (At(p + 1) != u'/') {
        if (!ParseLevel(&p, index, depth + 1)) return false;
      }
      // Tested afresh because the nested level has moved p. If the text ended inside the first
      // element, p is at NUL and no end tag is demanded.
      if (At(p) == u'<' && At(p + 1) == u'/') {
        text_[dest] = 0;
        text_[p] = 0;
        p = SkipWhitespace(p + 2);
        const size_t name_length = name_end - name_start;
        // Compares only as many characters as the start name has; the '>' check after it catches
        // longer names. For Box closed by Boxes, three characters match and then 'e' is refused.
        for (size_t i = 0; i < name_length; ++i) {
          if (At(p + i) != text_[name_start + i]) return Fail(u"Unmatched closing tag", p);
        }
        p = SkipWhitespace(p + name_length);
        if (At(p++) != u'>') return Fail(u"Unmatched closing tag", p);
      }
    }
    // Done last because in a tag without attributes this position held the '>' or '/' that the
    // steps above had to read.
    text_[name_end] = 0;
    p = SkipWhitespace(p);
  }
}

}  // namespace ui
