#pragma once

#include <cstdint>
#include <string>

#include "base/metrics/histogram_base.h"

namespace base {

// A histogram that counts each exact sample value.
class SparseHistogram : public HistogramBase {
 public:
  // Never null.
  static HistogramBase* GetOrCreate(const std::string& name, int32_t flags);

  void Add(Sample value) override;

 private:
  explicit SparseHistogram(const std::string& name);
};

}  // namespace base
