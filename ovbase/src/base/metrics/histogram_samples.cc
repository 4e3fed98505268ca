#include "base/metrics/histogram_samples.h"

#include "base/pickle.h"

namespace base {

namespace {

// Reads (min, max, count) triples until a read fails at the end of the data.
class SampleCountPickleIterator : public SampleCountIterator {
 public:
  explicit SampleCountPickleIterator(PickleReader* reader) : reader_(reader) { Next(); }

  bool Done() const override { return done_; }
  void Next() override {
    done_ = !(reader_->ReadInt(&min_) && reader_->ReadInt(&max_) && reader_->ReadInt(&count_));
  }
  void Get(HistogramSamples::Sample* min, HistogramSamples::Sample* max,
           HistogramSamples::Count* count) const override {
    if (min) *min = min_;
    if (max) *max = max_;
    if (count) *count = count_;
  }

 private:
  PickleReader* reader_;
  HistogramSamples::Sample min_ = 0;
  HistogramSamples::Sample max_ = 0;
  HistogramSamples::Count count_ = 0;
  bool done_ = false;
};

}  // namespace

HistogramSamples::HistogramSamples(uint64_t id) : meta_(id) {}

HistogramSamples::~HistogramSamples() = default;

void HistogramSamples::Add(const HistogramSamples& other) {
  IncreaseSum(other.sum());
  IncreaseRedundantCount(other.redundant_count());
  std::unique_ptr<SampleCountIterator> it = other.Iterator();
  AddSubtract(it.get(), ADD);
}

bool HistogramSamples::AddFromPickle(PickleReader* reader) {
  int64_t sum;
  Count redundant_count;
  if (!reader->ReadInt64(&sum) || !reader->ReadInt(&redundant_count)) return false;
  IncreaseSum(sum);
  IncreaseRedundantCount(redundant_count);
  SampleCountPickleIterator it(reader);
  return AddSubtract(&it, ADD);
}

void HistogramSamples::Subtract(const HistogramSamples& other) {
  meta_.sum.fetch_sub(other.sum(), std::memory_order_relaxed);
  meta_.redundant_count.fetch_sub(other.redundant_count(), std::memory_order_relaxed);
  std::unique_ptr<SampleCountIterator> it = other.Iterator();
  AddSubtract(it.get(), SUBTRACT);
}

bool HistogramSamples::Serialize(Pickle* pickle) const {
  pickle->WriteInt64(sum());
  pickle->WriteInt(redundant_count());
  for (std::unique_ptr<SampleCountIterator> it = Iterator(); !it->Done(); it->Next()) {
    Sample min, max;
    Count count;
    it->Get(&min, &max, &count);
    pickle->WriteInt(min);
    pickle->WriteInt(max);
    pickle->WriteInt(count);
  }
  return true;
}

void HistogramSamples::IncreaseSum(int64_t diff) {
  meta_.sum.fetch_add(diff, std::memory_order_relaxed);
}

void HistogramSamples::IncreaseRedundantCount(Count diff) {
  meta_.redundant_count.fetch_add(diff, std::memory_order_relaxed);
}

void HistogramSamples::RecordMetadata(Sample value, Count count) {
  // The product is formed in 64 bits: it cannot overflow, and the sum keeps the true total.
  IncreaseSum(static_cast<int64_t>(value) * count);
  IncreaseRedundantCount(count);
}

SampleCountIterator::~SampleCountIterator() = default;

bool SampleCountIterator::GetBucketIndex(size_t*) const { return false; }

}  // namespace base
