#include "base/metrics/histogram.h"

namespace base {

Histogram::Histogram(const std::string& name) : HistogramBase(name) {}

void Histogram::Add(Sample /*value*/) {}

HistogramBase* Histogram::GetOrCreate(const std::string& name, Sample /*minimum*/,
                                      Sample /*maximum*/, size_t /*bucket_count*/,
                                      int32_t /*flags*/) {
  static Histogram* const unrecorded = new Histogram(name);
  return unrecorded;
}

HistogramBase* Histogram::GetOrCreate(const char* name, Sample minimum, Sample maximum,
                                      size_t bucket_count, int32_t flags) {
  return GetOrCreate(std::string(name), minimum, maximum, bucket_count, flags);
}

LinearHistogram::LinearHistogram(const std::string& name) : Histogram(name) {}

HistogramBase* LinearHistogram::GetOrCreate(const std::string& name, Sample /*minimum*/,
                                            Sample /*maximum*/, size_t /*bucket_count*/,
                                            int32_t /*flags*/,
                                            const Description* /*descriptions*/) {
  static LinearHistogram* const unrecorded = new LinearHistogram(name);
  return unrecorded;
}

HistogramBase* LinearHistogram::GetOrCreate(const char* name, Sample minimum, Sample maximum,
                                            size_t bucket_count, int32_t flags) {
  return GetOrCreate(std::string(name), minimum, maximum, bucket_count, flags, nullptr);
}

}  // namespace base
