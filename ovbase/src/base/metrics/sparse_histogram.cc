#include "base/metrics/sparse_histogram.h"

namespace base {

SparseHistogram::SparseHistogram(const std::string& name) : HistogramBase(name) {}

void SparseHistogram::Add(Sample /*value*/) {}

HistogramBase* SparseHistogram::GetOrCreate(const std::string& name, int32_t /*flags*/) {
  static SparseHistogram* const unrecorded = new SparseHistogram(name);
  return unrecorded;
}

}  // namespace base
