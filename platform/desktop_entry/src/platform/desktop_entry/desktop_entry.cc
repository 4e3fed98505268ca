#include "platform/desktop_entry/desktop_entry.h"

#include "platform/fsutil/atomic_file.h"

namespace platform {

std::string EscapeKeyFileValue(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string QuoteExecArgument(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  std::string out;
  for (char c : EscapeKeyFileValue(quoted)) {
    if (c == '%') out.push_back('%');
    out.push_back(c);
  }
  return out;
}

std::string FormatDesktopEntry(const DesktopEntry& entry) {
  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
  text += "Name=" + EscapeKeyFileValue(entry.name) + "\n";
  text += "Exec=" + QuoteExecArgument(entry.program);
  // "%u" joined to the option stays one argument: the URL can never add arguments of its own.
  if (!entry.url_option.empty()) text += " " + EscapeKeyFileValue(entry.url_option) + "%u";
  text += "\n";
  if (!entry.working_dir.empty()) text += "Path=" + EscapeKeyFileValue(entry.working_dir) + "\n";
  if (!entry.icon.empty()) text += "Icon=" + EscapeKeyFileValue(entry.icon) + "\n";
  text += "Terminal=false\n";
  if (!entry.mime_types.empty()) {
    text += "MimeType=";
    for (const std::string& type : entry.mime_types) text += EscapeKeyFileValue(type) + ";";
    text += "\n";
  }
  if (entry.no_display) text += "NoDisplay=true\n";
  return text;
}

bool WriteDesktopEntry(const std::string& path, const DesktopEntry& entry,
                       const DesktopEntryFileOptions& options) {
  if (entry.program.empty() || entry.name.empty()) return false;
  return WriteFileAtomically(path, FormatDesktopEntry(entry), options.executable ? 0755 : 0644,
                             options.owner, options.group);
}

}  // namespace platform
