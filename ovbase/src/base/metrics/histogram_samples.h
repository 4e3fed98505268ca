#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace base {

class Pickle;
class PickleReader;
class SampleCountIterator;

// The counts behind a histogram, with the sum of all recorded values and a redundant count that
// the consistency check compares with the counts. The sum and the redundant count are relaxed
// atomics: bucketed histograms record from any thread without a lock.
class HistogramSamples {
 public:
  using Sample = int32_t;
  using Count = int32_t;
  enum Operation { ADD = 0, SUBTRACT = 1 };

  explicit HistogramSamples(uint64_t id);
  virtual ~HistogramSamples();
  HistogramSamples(const HistogramSamples&) = delete;
  HistogramSamples& operator=(const HistogramSamples&) = delete;

  virtual void Record(Sample value, Count count) = 0;
  virtual Count GetCount(Sample value) const = 0;
  virtual Count TotalCount() const = 0;

  virtual void Add(const HistogramSamples& other);
  // Merges samples written by Serialize. False when the data ends before the triples or an entry
  // fits no bucket; entries merged before that stay merged.
  virtual bool AddFromPickle(PickleReader* reader);
  virtual void Subtract(const HistogramSamples& other);
  virtual std::unique_ptr<SampleCountIterator> Iterator() const = 0;
  // The sum (int64), the redundant count (int32), then a (min, max, count) triple per entry.
  virtual bool Serialize(Pickle* pickle) const;

  uint64_t id() const { return meta_.id; }
  int64_t sum() const { return meta_.sum.load(std::memory_order_relaxed); }
  Count redundant_count() const { return meta_.redundant_count.load(std::memory_order_relaxed); }
  void IncreaseSum(int64_t diff);
  void IncreaseRedundantCount(Count diff);

 protected:
  virtual bool AddSubtract(SampleCountIterator* iter, Operation op) = 0;
  // Adds value x count to the sum and count to the redundant count.
  void RecordMetadata(Sample value, Count count);

 private:
  struct Metadata {
    explicit Metadata(uint64_t id) : id(id) {}
    const uint64_t id;
    std::atomic<int64_t> sum{0};  // atomic arithmetic wraps, without undefined behaviour
    std::atomic<Count> redundant_count{0};
  };
  Metadata meta_;
};

// Walks the non-empty entries of a samples object in ascending order.
class SampleCountIterator {
 public:
  virtual ~SampleCountIterator();

  virtual bool Done() const = 0;
  virtual void Next() = 0;
  // Any output may be null.
  virtual void Get(HistogramSamples::Sample* min, HistogramSamples::Sample* max,
                   HistogramSamples::Count* count) const = 0;
  virtual bool GetBucketIndex(size_t* index) const;
};

}  // namespace base
