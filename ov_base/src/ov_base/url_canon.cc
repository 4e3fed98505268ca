/*
 * Turns IPv4 and bracketed IPv6 host text into address bytes and writes such bytes back as text,
 * with an output class that appends to a std::string. The IPv4 parser tells a host that is not a
 * number at all (kNotIPv4) from one that is numeric but out of range (kBrokenIPv4), and the IPv6
 * parser reuses it for a dotted tail. Addresses are stored most significant byte first, which the
 * two Append functions expect. Text written through StdStringCanonOutput is complete only after
 * FinishOutput.
 */
#include "ov_base/url_canon.h"

#include <cstdio>
#include <vector>

namespace url {
namespace {

bool IsHexDigit(char ch) {
  return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}

int DigitValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  // Larger than every base in use, so the digit >= base test also rejects characters that are no
  // digits.
  return 99;
}

// One IPv4 number: kNotIPv4 for a character outside its base, kBrokenIPv4 above 32 bits.
int32_t ReadIPv4Number(const char* text, int begin, int end, uint32_t* value) {
  int base = 10;
  if (end - begin >= 2 && text[begin] == '0' &&
      (text[begin + 1] == 'x' || text[begin + 1] == 'X')) {
    base = 16;
    begin += 2;
  } else if (end - begin >= 2 && text[begin] == '0') {
    // A leading zero selects octal: "010" is 8 and "08" is not a number. A lone "0" stays decimal,
    // and "0x" with nothing after it reads as 0.
    base = 8;
    begin += 1;
  }
  while (begin < end && text[begin] == '0') ++begin;
  uint64_t number = 0;
  int digits = 0;
  bool too_long = false;
  for (int i = begin; i < end; ++i) {
    const int digit = DigitValue(text[i]);
    if (digit >= base) return kNotIPv4;
    // Only the first 16 digits are read; any 16 significant digits are already above 32 bits.
    if (digits < 16) {
      // Sixteen hexadecimal digits just fill 64 bits, so this cannot overflow.
      number = number * base + digit;
    } else {
      too_long = true;
    }
    ++digits;
  }
  if (too_long || number > 0xFFFFFFFFull) return kBrokenIPv4;
  *value = static_cast<uint32_t>(number);
  return kIPv4;
}

}  // namespace

StdStringCanonOutput::StdStringCanonOutput(std::string* text) : text_(text) {
  written_ = static_cast<int>(text_->size());
  // Exposes the string's spare capacity as writable buffer, with new output following the existing
  // text; until FinishOutput the string carries padding at its end.
  text_->resize(text_->capacity());
  buffer_ = text_->empty() ? nullptr : &(*text_)[0];
  capacity_ = static_cast<int>(text_->size());
}

void StdStringCanonOutput::ResizeStorage(int size) {
  text_->resize(size);
  // Resizing may move the characters, so the pointer is taken again.
  buffer_ = text_->empty() ? nullptr : &(*text_)[0];
  capacity_ = size;
}

void StdStringCanonOutput::FinishOutput() { text_->resize(written_); }

int32_t ParseIPv4Literal(const char* text, const Component& host, unsigned char address[4],
                         int* number_count) {
  if (!host.is_nonempty()) return kNotIPv4;
  int end = host.end();
  for (int i = host.begin; i < end; ++i) {
    const char ch = text[i];
    if (!(IsHexDigit(ch) || ch == 'x' || ch == 'X' || ch == '.')) return kNotIPv4;
  }
  // One final "." after at least one number is allowed.
  if (text[end - 1] == '.') {
    --end;
    if (end == host.begin || text[end - 1] == '.') return kNotIPv4;
  }
  std::vector<std::pair<int, int>> pieces;
  int piece_begin = host.begin;
  for (int i = host.begin; i <= end; ++i) {
    if (i == end || text[i] == '.') {
      if (i == piece_begin) return kNotIPv4;
      pieces.emplace_back(piece_begin, i);
      if (pieces.size() > 4) return kNotIPv4;
      piece_begin = i + 1;
    }
  }
  uint32_t values[4] = {0, 0, 0, 0};
  bool broken = false;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const int32_t result = ReadIPv4Number(text, pieces[i].first, pieces[i].second, &values[i]);
    if (result == kNotIPv4) return kNotIPv4;
    // Not returned at once, because a later piece may show that the host is no number:
    // "4294967296.a" is kNotIPv4, not broken.
    if (result == kBrokenIPv4) broken = true;
  }
  if (broken) return kBrokenIPv4;
  const size_t last = pieces.size() - 1;
  for (size_t i = 0; i < last; ++i) {
    if (values[i] > 255) return kBrokenIPv4;
    address[i] = static_cast<unsigned char>(values[i]);
  }
  // The last number fills all remaining bytes: in "192.168.257" it covers two, and 257 becomes 1
  // and 1, giving 192.168.1.1.
  const int remaining_bytes = static_cast<int>(4 - last);
  // A lone number was already limited to 32 bits. The address may be partly written when this
  // fails.
  if (remaining_bytes < 4 && values[last] >= (1ull << (8 * remaining_bytes))) return kBrokenIPv4;
  for (int i = 3; i >= static_cast<int>(last); --i) {
    address[i] = static_cast<unsigned char>(values[last] & 0xFF);
    values[last] >>= 8;
  }
  if (number_count) *number_count = static_cast<int>(pieces.size());
  return kIPv4;
}

bool ParseIPv6Literal(const char* text, const Component& host, unsigned char address[16]) {
  if (host.len < 2 || text[host.begin] != '[' || text[host.end() - 1] != ']') return false;
  const std::string inside(text + host.begin + 1, host.len - 2);
  if (inside.empty()) return false;
  if (inside == "::") {
    for (int i = 0; i < 16; ++i) address[i] = 0;
    return true;
  }
  std::vector<std::string> pieces;
  size_t start = 0;
  // Splitting at each colon turns "1::2" into "1", "" and "2"; the empty piece marks where the
  // zeros go.
  for (size_t i = 0; i <= inside.size(); ++i) {
    if (i == inside.size() || inside[i] == ':') {
      pieces.push_back(inside.substr(start, i - start));
      start = i + 1;
    }
  }
  // A leading or trailing "::" yields two empty pieces; keep one as the contraction mark.
  if (inside[0] == ':') {
    if (inside.size() < 2 || inside[1] != ':') return false;
    pieces.erase(pieces.begin());
  }
  if (inside.back() == ':') {
    if (inside.size() < 2 || inside[inside.size() - 2] != ':') return false;
    pieces.pop_back();
  }
  int contraction = -1;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (!pieces[i].empty()) continue;
    // With a second gap, as in "1::2::3", the length of each would be ambiguous.
    if (contraction != -1) return false;
    contraction = static_cast<int>(i);
  }
  int ipv4_tail = -1;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (pieces[i].find_first_of(".xX") != std::string::npos) {
      ipv4_tail = static_cast<int>(i);
      break;
    }
  }
  if (ipv4_tail != -1 && ipv4_tail != static_cast<int>(pieces.size()) - 1) return false;
  std::vector<uint16_t> groups;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (static_cast<int>(i) == contraction || static_cast<int>(i) == ipv4_tail) continue;
    // At most four hexadecimal digits keep the group within 16 bits.
    if (pieces[i].size() > 4) return false;
    uint16_t group = 0;
    for (char ch : pieces[i]) {
      if (!IsHexDigit(ch)) return false;
      group = static_cast<uint16_t>(group * 16 + DigitValue(ch));
    }
    groups.push_back(group);
  }
  if (groups.size() > 8) return false;
  unsigned char tail[4];
  if (ipv4_tail != -1) {
    const std::string& piece = pieces[ipv4_tail];
    if (ParseIPv4Literal(piece.c_str(), Component(0, static_cast<int>(piece.size())), tail,
                         nullptr) != kIPv4) {
      return false;
    }
  }
  const int used_bytes = static_cast<int>(groups.size()) * 2 + (ipv4_tail != -1 ? 4 : 0);
  int zero_bytes = 0;
  if (contraction != -1) {
    zero_bytes = 16 - used_bytes;
    if (zero_bytes < 2) return false;
  } else if (used_bytes != 16) {
    return false;
  }
  // The checks are done by now, so a rejected literal leaves address untouched.
  int out = 0;
  size_t group_index = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (static_cast<int>(i) == contraction) {
      for (int z = 0; z < zero_bytes; ++z) address[out++] = 0;
    } else if (static_cast<int>(i) == ipv4_tail) {
      for (int b = 0; b < 4; ++b) address[out++] = tail[b];
    } else {
      address[out++] = static_cast<unsigned char>(groups[group_index] >> 8);
      address[out++] = static_cast<unsigned char>(groups[group_index] & 0xFF);
      ++group_index;
    }
  }
  return out == 16;
}

void AppendIPv4Text(const unsigned char address[4], CanonOutputT<char>* output) {
  // Room for "255" and its terminator.
  char number[4];
  for (int i = 0; i < 4; ++i) {
    snprintf(number, sizeof(number), "%u", static_cast<unsigned>(address[i]));
    output->AppendText(number);
    if (i != 3) output->AppendChar('.');
  }
}

void AppendIPv6Text(const unsigned char address[16], CanonOutputT<char>* output) {
  uint16_t groups[8];
  for (int i = 0; i < 8; ++i)
    groups[i] = static_cast<uint16_t>(address[2 * i] << 8 | address[2 * i + 1]);
  // The longest run of two or more zero groups; the first of equal runs wins.
  int run_begin = -1;
  int run_length = 0;
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    // A single zero group is not contracted and prints as 0.
    if (j - i >= 2 && j - i > run_length) {
      run_begin = i;
      run_length = j - i;
    }
    i = j;
  }
  char hex[8];
  for (int i = 0; i < 8; ++i) {
    if (i == run_begin) {
      // The previous group already wrote one colon, so one more completes the "::"; only a run at
      // the start needs both. For 2001:db8:0:0:0:0:0:1, run_begin is 2 and run_length 5, which
      // prints 2001:db8::1.
      output->AppendText(i == 0 ? "::" : ":");
      // The loop's own ++i takes the last step past the run.
      i += run_length - 1;
      continue;
    }
    snprintf(hex, sizeof(hex), "%x", static_cast<unsigned>(groups[i]));
    output->AppendText(hex);
    if (i != 7) output->AppendChar(':');
  }
}

}  // namespace url
