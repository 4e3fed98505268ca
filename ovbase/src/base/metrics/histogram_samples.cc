/*
 * Keeps the running sum and redundant count of a samples object in stripes, and merges, subtracts
 * and serializes whole objects. A recording thread asks StripeSlots for its stripe number, which
 * holds for all samples objects alike, and RecordMetadata then updates that stripe of the object.
 * Merging works on two levels: the totals go to stripe 0 here, while the entries pass through an
 * iterator to the subclass's AddSubtract, which therefore must not touch the totals itself.
 */
#include "base/metrics/histogram_samples.h"

#include <cstdint>
#include <mutex>

#include "base/numerics/wrapping_arithmetic.h"
#include "base/pickle.h"

namespace base {

namespace {

// Reads (min, max, count) triples until a read fails at the end of the data.
class SampleCountPickleIterator : public SampleCountIterator {
 public:
  // Reads the first triple at once, so that Done and Get are valid before any call to Next.
  explicit SampleCountPickleIterator(PickleReader* reader) : reader_(reader) { Next(); }

  bool Done() const override { return done_; }
  void Next() override {
    // A triple cut short ends the walk just as a clean end of data does; its partial values are
    // not handed out, because Done is already true.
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

// The stripe of the calling thread: 1 to kStripes - 1 while it holds one, else 0 (shared). A
// thread takes a free stripe at its first record and gives it back when it ends.
class StripeSlots {
 public:
  static int ForThisThread() {
    // -1 means the thread has not asked yet. A thread that found no free stripe keeps 0 and does
    // not search again, even if one is freed later. Using t_holder here also constructs it, which
    // arranges for its destructor to run at thread exit.
    if (t_slot < 0) t_holder.Take();
    return t_slot;
  }

 private:
  struct Holder {
    void Take() {
      t_slot = 0;
      std::lock_guard<std::mutex> hold(Mutex());
      // Starts at 1 because stripe 0 is the shared one and is never handed out.
      for (int i = 1; i < HistogramSamples::kStripes; ++i) {
        if (Taken()[i]) continue;
        Taken()[i] = true;
        t_slot = i;
        return;
      }
    }
    ~Holder() {
      const int slot = t_slot;
      t_slot = 0;  // records made later in this thread's exit share stripe 0
      if (slot <= 0) return;
      // The lock does more than guard the table: the next owner takes the slot under the same
      // mutex, so it sees the last plain stores of this thread and continues from them instead of
      // overwriting them.
      std::lock_guard<std::mutex> hold(Mutex());
      Taken()[slot] = false;
    }
  };

  static std::mutex& Mutex() {
    static std::mutex* mutex = new std::mutex;  // lives to process end, as threads may
    return *mutex;
  }
  static bool* Taken() {
    static bool* taken = new bool[HistogramSamples::kStripes]();
    return taken;
  }

  static thread_local int t_slot;
  static thread_local Holder t_holder;
};

thread_local int StripeSlots::t_slot = -1;
thread_local StripeSlots::Holder StripeSlots::t_holder;

int64_t WrappingSum(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

}  // namespace

HistogramSamples::HistogramSamples(uint64_t id)
    : id_(id), stripes_(std::make_unique<Stripe[]>(kStripes)) {}

// Stripes are loaded one after another, so a total read while other threads record may include
// some of their samples and miss others.
int64_t HistogramSamples::sum() const {
  int64_t total = 0;
  for (int i = 0; i < kStripes; ++i)
    total = WrappingSum(total, stripes_[i].sum.load(std::memory_order_relaxed));
  return total;
}

HistogramSamples::Count HistogramSamples::redundant_count() const {
  Count total = 0;
  for (int i = 0; i < kStripes; ++i)
    total = WrappingAdd(total, stripes_[i].redundant_count.load(std::memory_order_relaxed));
  return total;
}

HistogramSamples::~HistogramSamples() = default;

void HistogramSamples::Add(const HistogramSamples& other) {
  IncreaseSum(other.sum());
  IncreaseRedundantCount(other.redundant_count());
  std::unique_ptr<SampleCountIterator> it = other.Iterator();
  AddSubtract(it.get(), ADD);
}

// The totals are merged before any triple is looked at, so they too stay merged when a later entry
// makes this return false.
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
  // Taking everything from stripe 0 may drive it negative, which is fine as only the total counts:
  // with 50 in stripe 3, subtracting 50 leaves -50 in stripe 0 and a sum of 0.
  stripes_[0].sum.fetch_sub(other.sum(), std::memory_order_relaxed);
  stripes_[0].redundant_count.fetch_sub(other.redundant_count(), std::memory_order_relaxed);
  std::unique_ptr<SampleCountIterator> it = other.Iterator();
  AddSubtract(it.get(), SUBTRACT);
}

bool HistogramSamples::Serialize(Pickle* pickle) const {
  pickle->WriteInt64(sum());
  pickle->WriteInt(redundant_count());
  // No entry count is written and the reader goes on until a read fails, so the triples must be
  // the last data in the pickle.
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
  stripes_[0].sum.fetch_add(diff, std::memory_order_relaxed);
}

void HistogramSamples::IncreaseRedundantCount(Count diff) {
  stripes_[0].redundant_count.fetch_add(diff, std::memory_order_relaxed);
}

void HistogramSamples::RecordMetadata(Sample value, Count count) {
  // The product is formed in 64 bits: it cannot overflow, and the sum keeps the true total.
  const int64_t added = static_cast<int64_t>(value) * count;
  const int slot = StripeSlots::ForThisThread();
  // Several threads may be on stripe 0 at once, hence the atomic additions.
  if (slot == 0) {
    IncreaseSum(added);
    IncreaseRedundantCount(count);
    return;
  }
  // This thread alone writes its stripe: no atomic read-modify-write is needed.
  Stripe& stripe = stripes_[slot];
  stripe.sum.store(WrappingSum(stripe.sum.load(std::memory_order_relaxed), added),
                   std::memory_order_relaxed);
  stripe.redundant_count.store(
      WrappingAdd(stripe.redundant_count.load(std::memory_order_relaxed), count),
      std::memory_order_relaxed);
}

SampleCountIterator::~SampleCountIterator() = default;

bool SampleCountIterator::GetBucketIndex(size_t*) const { return false; }

}  // namespace base
