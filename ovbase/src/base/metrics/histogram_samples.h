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
// the consistency check compares with the counts. Bucketed histograms record from any thread
// without a lock. The sum and the redundant count are split into stripes, one per recording thread
// (up to kStripes - 1 threads at a time; others share stripe 0 through atomic additions): a
// thread adds to its own stripe with a plain load and store, and threads that record into one
// histogram never fight over a cache line for them. Readers add the stripes up.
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

  static constexpr int kStripes = 16;

  uint64_t id() const { return id_; }
  int64_t sum() const;
  Count redundant_count() const;
  void IncreaseSum(int64_t diff);
  void IncreaseRedundantCount(Count diff);

 protected:
  virtual bool AddSubtract(SampleCountIterator* iter, Operation op) = 0;
  // Adds value x count to the sum and count to the redundant count, in the calling thread's
  // stripe.
  void RecordMetadata(Sample value, Count count);

 private:
  // Sums wrap (unsigned arithmetic), without undefined behaviour.
  struct alignas(64) Stripe {
    std::atomic<int64_t> sum{0};
    std::atomic<Count> redundant_count{0};
  };

  const uint64_t id_;
  std::unique_ptr<Stripe[]> stripes_;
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
