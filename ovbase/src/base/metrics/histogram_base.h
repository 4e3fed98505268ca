#pragma once

#include <cstdint>
#include <string>

namespace base {

// A named histogram of integer samples. Histograms are not recorded in this build: every
// histogram handed out accepts samples and keeps nothing.
class HistogramBase {
 public:
  using Sample = int32_t;

  enum Flags {
    kNoFlags = 0,
    kUmaTargetedHistogramFlag = 0x1,
  };

  explicit HistogramBase(const std::string& name);
  virtual ~HistogramBase();

  const std::string& histogram_name() const { return histogram_name_; }

  // Adds one occurrence of `value`.
  virtual void Add(Sample value) = 0;

 private:
  std::string histogram_name_;
};

}  // namespace base
