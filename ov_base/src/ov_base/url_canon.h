#pragma once

#include <cstdint>
#include <string>

namespace url {

// A (begin, length) range of a text; absent is (0, -1).
struct Component {
  Component() = default;
  Component(int begin_index, int length) : begin(begin_index), len(length) {}
  bool is_valid() const { return len != -1; }
  bool is_nonempty() const { return len > 0; }
  int end() const { return begin + len; }
  void reset() {
    begin = 0;
    len = -1;
  }

  int begin = 0;
  int len = -1;
};

template <typename T>
class CanonOutputT {
 public:
  virtual ~CanonOutputT() = default;
  virtual void ResizeStorage(int size) = 0;

  // Grows to twice the storage (32 when empty); beyond 1073741823 the character is dropped.
  void AppendChar(T ch) {
    if (written_ >= capacity_) {
      if (capacity_ > 1073741823) return;
      ResizeStorage(capacity_ == 0 ? 32 : capacity_ * 2);
      if (written_ >= capacity_) return;
    }
    buffer_[written_++] = ch;
  }
  void AppendText(const char* text) {
    while (*text) AppendChar(static_cast<T>(*text++));
  }
  int length() const { return written_; }

 protected:
  T* buffer_ = nullptr;
  int capacity_ = 0;
  int written_ = 0;
};

// Appends to a std::string it does not own; FinishOutput cuts it to what was written.
class StdStringCanonOutput : public CanonOutputT<char> {
 public:
  explicit StdStringCanonOutput(std::string* text);
  void ResizeStorage(int size) override;
  void FinishOutput();

 private:
  std::string* text_;
};

enum IPv4Family : int32_t {
  kNotIPv4 = 0,
  kBrokenIPv4 = 1,
  kIPv4 = 2,
};

// Reads the host component as an IPv4 literal (1 to 4 numbers in decimal, octal or hex).
int32_t ParseIPv4Literal(const char* text, const Component& host, unsigned char address[4],
                         int* number_count);
// Reads a bracketed IPv6 literal.
bool ParseIPv6Literal(const char* text, const Component& host, unsigned char address[16]);

void AppendIPv4Text(const unsigned char address[4], CanonOutputT<char>* output);
void AppendIPv6Text(const unsigned char address[16], CanonOutputT<char>* output);

}  // namespace url
