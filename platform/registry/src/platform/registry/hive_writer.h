// Writing a registry hive's document as the text the store saves.
//
// A hive is written compact: indentation grows with the nesting the reader allows, so a hive of a
// few kilobytes nested a thousand levels deep would grow a thousandfold when indented, past what
// the reader takes, and every later read would refuse the whole hive. The reader takes both forms,
// so hives written indented before still read.
#pragma once

#include <string>

#include "platform/registry/hive_reader.h"

namespace platform {

// The text of `document`, one line, which ReadHiveText reads back as the same document; false
// (and `text` unspecified) when no such text exists within the reader's limits: `document` holds
// text that is not UTF-8, nests deeper than kMaxHiveNesting, or its text is longer than
// kMaxHiveBytes.
bool FormatHiveText(const HiveJson& document, std::string* text);

}  // namespace platform
