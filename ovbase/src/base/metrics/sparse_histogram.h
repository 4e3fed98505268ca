#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/lock.h"
#include "base/metrics/histogram_base.h"
#include "base/metrics/sample_map.h"

namespace base {

// A histogram that counts each exact sample value, negative ones included. Every access to the
// samples holds the histogram's lock, so any thread may record.
class SparseHistogram : public HistogramBase {
 public:
  // The histogram registered under the name, whatever its kind, or a new sparse one. Never null.
  static HistogramBase* GetOrCreate(const std::string& name, int32_t flags);

  ~SparseHistogram() override;

  uint64_t NameHash() const override;
  HistogramType GetHistogramType() const override;
  bool MatchesArguments(Sample expected_minimum, Sample expected_maximum,
                        size_t expected_bucket_count) const override;
  void AddCount(Sample value, Count count) override;
  void AddSamples(const HistogramSamples& samples) override;
  bool AddFromPickle(PickleReader* reader) override;
  std::unique_ptr<HistogramSamples> Snapshot() const override;
  void WriteHtml(std::string* output) const override;
  void WriteText(std::string* output) const override;
  bool WriteInfo(Pickle* pickle) const override;
  void DescribeParameters(DictionaryValue* params) const override;
  void GetBucketData(Count* count, int64_t* sum, ListValue* buckets) const override;

 private:
  explicit SparseHistogram(const std::string& name);

  void WriteAsciiImpl(const std::string& newline, std::string* output) const;

  mutable Lock lock_;
  SampleMap samples_;
};

}  // namespace base
