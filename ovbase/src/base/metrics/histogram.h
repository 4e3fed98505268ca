#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/metrics/histogram_base.h"

namespace base {

// A histogram with exponentially growing buckets.
class Histogram : public HistogramBase {
 public:
  static HistogramBase* GetOrCreate(const std::string& name, Sample minimum, Sample maximum,
                                    size_t bucket_count, int32_t flags);
  static HistogramBase* GetOrCreate(const char* name, Sample minimum, Sample maximum,
                                    size_t bucket_count, int32_t flags);

  void Add(Sample value) override;

 protected:
  explicit Histogram(const std::string& name);
};

// A histogram with equal-width buckets and optional labels.
class LinearHistogram : public Histogram {
 public:
  // A label for one sample; a table of them ends with an entry whose text is null.
  struct Description {
    Sample sample;
    const char* description;
  };

  static HistogramBase* GetOrCreate(const std::string& name, Sample minimum, Sample maximum,
                                    size_t bucket_count, int32_t flags,
                                    const Description* descriptions);
  static HistogramBase* GetOrCreate(const char* name, Sample minimum, Sample maximum,
                                    size_t bucket_count, int32_t flags);

 private:
  explicit LinearHistogram(const std::string& name);
};

}  // namespace base
