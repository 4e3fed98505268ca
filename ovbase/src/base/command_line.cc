/*
 * Turns the arguments the kernel recorded for the process into a program, a map of switches and an
 * ordered argument vector. Init reads them from /proc, ParseFromArgv trims each one and sorts it
 * into switch or plain argument, and AppendSwitch records a switch in both switches_ and argv_.
 * The finished object is then published once through an atomic pointer that ForCurrentProcess
 * hands out. Lookups read only the map, so map and vector have to be changed together.
 */
#include "base/command_line.h"

#include <atomic>
#include <string_view>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/strings/string_util.h"
#include "base/strings/utf_string_conversions.h"

namespace base {

namespace {

// Tried in this order.
const char16* const kSwitchPrefixes[] = {u"--", u"-", u"/"};
const char16 kSwitchTerminator[] = u"--";
const char16 kSwitchValueSeparator = u'=';

// The acquire loads pair with the exchange in Init: a thread that sees the pointer also sees the
// fully parsed object behind it.
std::atomic<CommandLine*> g_current_process_commandline{nullptr};

size_t GetSwitchPrefixLength(const string16& text) {
  // The longer "--" has to be tried before "-". Otherwise "--name" would give length 1 and the key
  // would become "-name".
  for (const char16* prefix : kSwitchPrefixes) {
    if (text.compare(0, std::char_traits<char16>::length(prefix), prefix) == 0) {
      return std::char_traits<char16>::length(prefix);
    }
  }
  return 0;
}

size_t GetSwitchPrefixLength(const std::string& text) {
  return GetSwitchPrefixLength(ASCIIToUTF16(text));
}

// Each unit reduced to its low 8 bits.
std::string Narrow(const string16& wide) {
  std::string narrow;
  narrow.reserve(wide.size());
  for (char16 c : wide) narrow.push_back(static_cast<char>(c & 0xFF));
  return narrow;
}

// Splits a switch argument into its text (prefix included) and value; false for anything that is
// not a switch.
bool IsSwitch(const string16& argument, std::string* switch_string, string16* switch_value) {
  size_t prefix_length = GetSwitchPrefixLength(argument);
  // A prefix with nothing after it, such as "-" or "--", is a plain argument.
  if (prefix_length == 0 || prefix_length == argument.size()) return false;
  // Only the first "=" splits, so "--a=b=c" gives "--a" and "b=c". Without one, npos makes substr
  // take the whole argument.
  size_t equals_position = argument.find(kSwitchValueSeparator);
  *switch_string = Narrow(argument.substr(0, equals_position));
  *switch_value =
      equals_position == string16::npos ? string16() : argument.substr(equals_position + 1);
  return true;
}

string16 TrimmedWide(const std::string& utf8) {
  string16 trimmed;
  TrimWhitespace(UTF8ToWide(utf8), TRIM_ALL, &trimmed);
  return trimmed;
}

// The NUL-separated arguments the kernel recorded for this process.
std::vector<std::string> ReadProcessArguments() {
  std::string contents;
  std::vector<std::string> arguments;
  if (!ReadFileToString(FilePath("/proc/self/cmdline"), &contents)) return arguments;
  size_t start = 0;
  // Empty arguments in the middle are kept, and the final NUL adds none: "a\0\0b\0" gives "a", ""
  // and "b".
  while (start < contents.size()) {
    size_t end = contents.find('\0', start);
    if (end == std::string::npos) end = contents.size();
    arguments.push_back(contents.substr(start, end - start));
    start = end + 1;
  }
  return arguments;
}

}  // namespace

CommandLine::CommandLine(NoProgram) { Reset(); }

void CommandLine::Reset() {
  // The program slot exists even when empty, so GetProgram can index argv_[0] and begin_args_ can
  // start at 1.
  argv_.assign(1, string16());
  switches_.clear();
  begin_args_ = 1;
}

bool CommandLine::Init(int, const char* const*) {
  // This check only saves work. Two threads may both pass it, and the exchange from null below
  // decides which object is published.
  if (g_current_process_commandline.load(std::memory_order_acquire) != nullptr) return false;
  auto* command_line = new CommandLine(NO_PROGRAM);
  command_line->ParseFromArgv(ReadProcessArguments());
  CommandLine* expected = nullptr;
  if (!g_current_process_commandline.compare_exchange_strong(expected, command_line,
                                                             std::memory_order_acq_rel)) {
    delete command_line;  // another thread got there first
    return false;
  }
  return true;  // kept for the life of the process
}

CommandLine* CommandLine::ForCurrentProcess() {
  return g_current_process_commandline.load(std::memory_order_acquire);
}

bool CommandLine::InitializedForCurrentProcess() { return ForCurrentProcess() != nullptr; }

void CommandLine::ParseFromArgv(const std::vector<std::string>& argv) {
  std::vector<string16> arguments;
  bool all_blank = true;
  for (const std::string& argument : argv) {
    arguments.push_back(TrimmedWide(argument));
    all_blank = all_blank && arguments.back().empty();
  }
  // An empty list also counts as blank, so arguments[0] exists below. When /proc cannot be read,
  // Init therefore publishes the empty command line.
  if (all_blank) return;

  Reset();
  argv_[0] = arguments[0];
  bool parse_switches = true;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const string16& argument = arguments[i];
    // The flag drops before the switch test, so the terminator itself stays in argv_ as a plain
    // argument: "prog --a -- --b" has the switch "a" and the plain arguments "--" and "--b".
    if (argument == kSwitchTerminator) parse_switches = false;
    std::string switch_string;
    string16 switch_value;
    if (parse_switches && IsSwitch(argument, &switch_string, &switch_value)) {
      AppendSwitch(switch_string, switch_value);
    } else {
      argv_.push_back(argument);
    }
  }
}

// Only the name is lowered: "--Foo=Bar" is stored as "foo" with the value "Bar" and listed as
// "--foo=Bar". A repeated switch overwrites its map value but adds another entry to argv_.
void CommandLine::AppendSwitch(const std::string& switch_string, const string16& value) {
  std::string switch_key = ToLowerASCII(switch_string);
  size_t prefix_length = GetSwitchPrefixLength(switch_key);
  switches_[switch_key.substr(prefix_length)] = value;

  string16 entry = prefix_length == 0 ? string16(kSwitchPrefixes[0]) : string16();
  entry += ASCIIToUTF16(switch_key);
  if (!value.empty()) entry += kSwitchValueSeparator + value;
  // Inserting at begin_args_ keeps switches in their given order ahead of the plain arguments:
  // "prog x --a y" ends as prog, --a, x, y with begin_args_ at 2.
  argv_.insert(argv_.begin() + static_cast<std::ptrdiff_t>(begin_args_), entry);
  ++begin_args_;
}

FilePath CommandLine::GetProgram() const { return FilePath(WideToUTF8(argv_[0])); }

bool CommandLine::HasSwitch(StringPiece switch_string) const {
  return switches_.find(std::string_view(switch_string.data(), switch_string.size())) !=
         switches_.end();
}

string16 CommandLine::GetSwitchValueNative(StringPiece switch_string) const {
  auto it = switches_.find(std::string_view(switch_string.data(), switch_string.size()));
  return it == switches_.end() ? string16() : it->second;
}

std::string CommandLine::GetSwitchValueASCII(StringPiece switch_string) const {
  string16 value = GetSwitchValueNative(switch_string);
  for (char16 c : value) {
    // Checked before narrowing, because Narrow drops the high byte and would turn U+0141 into "A".
    if (c >= 0x80) return std::string();
  }
  return Narrow(value);
}

}  // namespace base
