/*
 * Counts samples in buckets whose bounds grow exponentially or, in the linear variant, evenly. The
 * factories clamp their arguments, look the name up in the registry and, only when it is new, lay
 * out the bounds, register them for sharing and register the histogram. Samples are then tallied
 * in samples_, and the text and bucket reports work from a snapshot of it, so the figures in one
 * report agree with each other. The linear class reuses all of this and overrides the layout,
 * density, labels and display of empty buckets.
 */
#include "base/metrics/histogram.h"

#include <algorithm>
#include <cmath>

#include "base/metrics/sample_vector.h"
#include "base/metrics/statistics_recorder.h"
#include "base/pickle.h"
#include "base/strings/stringprintf.h"
#include "base/values.h"

namespace base {

namespace {

// Looks the name up; otherwise builds ranges with `fill`, shares them through the registry and
// hands them to `create` for a new histogram. Null when `fill`'s arguments describe no buckets.
template <typename Create>
HistogramBase* FindOrBuild(const std::string& name, HistogramBase::Sample minimum,
                           HistogramBase::Sample maximum, size_t bucket_count,
                           void (*fill)(HistogramBase::Sample, HistogramBase::Sample,
                                        BucketRanges*),
                           Create create) {
  // The name alone decides here; callers check kind and arguments afterwards with IfMatching.
  if (HistogramBase* found = StatisticsRecorder::Find(name)) return found;
  // N buckets need N + 1 bounds, the last being the upper end of the final bucket.
  auto* ranges = new BucketRanges(bucket_count + 1);
  fill(minimum, maximum, ranges);
  // The histogram gets the pointer the registry returns, not the one passed in, because equal
  // ranges may already be registered.
  return create(StatisticsRecorder::RegisterRanges(ranges));
}

// The histogram when it is of the asked kind and arguments, else null.
HistogramBase* IfMatching(HistogramBase* histogram, HistogramBase::HistogramType type,
                          HistogramBase::Sample minimum, HistogramBase::Sample maximum,
                          size_t bucket_count) {
  if (histogram->GetHistogramType() != type) return nullptr;
  return histogram->MatchesArguments(minimum, maximum, bucket_count) ? histogram : nullptr;
}

}  // namespace

// Histogram

HistogramBase* Histogram::GetOrCreate(const std::string& name, Sample minimum, Sample maximum,
                                      size_t bucket_count, int32_t flags) {
  // Clamps in place, so creation and the final comparison see the same values: asking twice with
  // minimum 0 finds the histogram declared with minimum 1. The result is null for unusable
  // arguments, or when the name is already taken with another kind or other arguments.
  if (!InspectConstructionArguments(&minimum, &maximum, &bucket_count)) return nullptr;
  HistogramBase* histogram =
      FindOrBuild(name, minimum, maximum, bucket_count, &Histogram::InitializeBucketRanges,
                  [&](const BucketRanges* ranges) {
                    auto* created = new Histogram(name, minimum, maximum, ranges);
                    // Flags take effect only on creation; a later call that finds the name leaves
                    // them as they are.
                    created->SetFlags(flags);
                    return StatisticsRecorder::Register(created);
                  });
  return IfMatching(histogram, HISTOGRAM, minimum, maximum, bucket_count);
}

HistogramBase* Histogram::GetOrCreate(const char* name, Sample minimum, Sample maximum,
                                      size_t bucket_count, int32_t flags) {
  return GetOrCreate(std::string(name), minimum, maximum, bucket_count, flags);
}

bool Histogram::InspectConstructionArguments(Sample* minimum, Sample* maximum,
                                             size_t* bucket_count) {
  // Bucket 0 covers 0 up to the minimum, and the exponential layout takes the minimum's logarithm,
  // so it must be at least 1.
  if (*minimum < 1) *minimum = 1;
  // kSampleType_MAX itself is reserved as the exclusive upper bound of the last bucket.
  if (*maximum >= kSampleType_MAX) *maximum = kSampleType_MAX - 1;
  if (*bucket_count >= kBucketCount_MAX) *bucket_count = kBucketCount_MAX - 1;
  // Fewer buckets, or no span, would divide by zero when the bounds are laid out.
  return *bucket_count >= 3 && *minimum < *maximum;
}

// Divides the remaining logarithmic distance to the maximum evenly over the bounds still to be
// set. Minimum 1, maximum 64 and 8 buckets give 0, 1, 2, 4, 8, 16, 32, 64 and kSampleType_MAX. The
// ratio is worked out anew each round, so later bounds absorb earlier rounding.
void Histogram::InitializeBucketRanges(Sample minimum, Sample maximum, BucketRanges* ranges) {
  double log_max = std::log(static_cast<double>(maximum));
  size_t bucket_count = ranges->bucket_count();
  Sample current = minimum;
  ranges->set_range(1, current);
  for (size_t i = 2; i < bucket_count; ++i) {
    double log_current = std::log(static_cast<double>(current));
    double log_ratio = (log_max - log_current) / static_cast<double>(bucket_count - i);
    double next = std::floor(std::exp(log_current + log_ratio) + 0.5);
    // Small ratios can round to no progress: from 1 towards 10 with 8 buckets, the first step
    // gives 1.47, which rounds to 1, so the bound is forced to 2. Bounds must rise strictly or a
    // bucket would be empty.
    current = next > current ? static_cast<Sample>(next) : current + 1;
    ranges->set_range(i, current);
  }
  ranges->set_range(bucket_count, kSampleType_MAX);
  ranges->ResetChecksum();
}

Histogram::Histogram(const std::string& name, Sample minimum, Sample maximum,
                     const BucketRanges* ranges)
    : HistogramBase(name),
      bucket_ranges_(ranges),
      declared_min_(minimum),
      declared_max_(maximum),
      samples_(std::make_unique<SampleVector>(HashMetricName(name), ranges)) {}

Histogram::~Histogram() = default;

uint64_t Histogram::NameHash() const { return samples_->id(); }

HistogramBase::HistogramType Histogram::GetHistogramType() const { return HISTOGRAM; }

bool Histogram::MatchesArguments(Sample expected_minimum, Sample expected_maximum,
                                 size_t expected_bucket_count) const {
  return expected_minimum == declared_min_ && expected_maximum == declared_max_ &&
         expected_bucket_count == bucket_count();
}

void Histogram::AddCount(Sample value, Count count) {
  if (count <= 0) return;
  // Negative samples count in bucket 0. kSampleType_MAX is lowered by one because no bucket
  // includes it, and the callback receives the adjusted value.
  if (value < 0) value = 0;
  if (value == kSampleType_MAX) value = kSampleType_MAX - 1;
  samples_->Record(value, count);
  RunCallback(value);
}

void Histogram::AddSamples(const HistogramSamples& samples) { samples_->Add(samples); }

bool Histogram::AddFromPickle(PickleReader* reader) { return samples_->AddFromPickle(reader); }

int32_t Histogram::CheckConsistency(const HistogramSamples& samples) const {
  int32_t inconsistencies = NO_INCONSISTENCIES;
  // Starts below 0 so that a first bound of 0 passes the strictly rising test.
  Sample previous_range = -1;
  for (size_t i = 0; i < bucket_count(); ++i) {
    Sample new_range = ranges(i);
    if (previous_range >= new_range) inconsistencies |= BUCKET_ORDER_ERROR;
    previous_range = new_range;
  }
  if (!bucket_ranges_->HasValidChecksum()) inconsistencies |= RANGE_CHECKSUM_ERROR;

  // Compares two separate tallies of the same samples, widened first so the difference cannot
  // overflow. With 107 redundant and 100 in total, 7 is recorded in the high histogram and
  // COUNT_HIGH_ERROR is set; a difference of 3 is recorded but sets no flag.
  int64_t delta =
      static_cast<int64_t>(samples.redundant_count()) - static_cast<int64_t>(samples.TotalCount());
  if (delta == 0) return inconsistencies;
  // Kept for the life of the process, as every caller of the factory does.
  static HistogramBase* const count_high =
      GetOrCreate("Histogram.InconsistentCountHigh", 1, 1000000, 50, kUmaTargetedHistogramFlag);
  static HistogramBase* const count_low =
      GetOrCreate("Histogram.InconsistentCountLow", 1, 1000000, 50, kUmaTargetedHistogramFlag);
  HistogramBase* const record = delta > 0 ? count_high : count_low;
  int64_t magnitude = delta > 0 ? delta : -delta;
  if (record) record->Add(static_cast<Sample>(std::min<int64_t>(magnitude, kSampleType_MAX)));
  // Lock-free recording may lose a few counts between the two tallies: more is inconsistent.
  if (magnitude > 5) inconsistencies |= delta > 0 ? COUNT_HIGH_ERROR : COUNT_LOW_ERROR;
  return inconsistencies;
}

std::unique_ptr<HistogramSamples> Histogram::Snapshot() const { return SnapshotSampleVector(); }

// Copies the counts into a new vector with the same id and bounds. It returns the concrete type
// because the reports read counts by bucket index.
std::unique_ptr<SampleVector> Histogram::SnapshotSampleVector() const {
  auto snapshot = std::make_unique<SampleVector>(samples_->id(), bucket_ranges_);
  snapshot->Add(*samples_);
  return snapshot;
}

void Histogram::WriteHtml(std::string* output) const {
  output->append("<PRE>");
  WriteAsciiImpl("<br>", output);
  output->append("</PRE>");
}

void Histogram::WriteText(std::string* output) const { WriteAsciiImpl("\n", output); }

bool Histogram::WriteInfo(Pickle* pickle) const {
  // A reader must take the fields in this order and with these types. The bounds are not written,
  // only their checksum, and the bucket count takes 64 bits whatever the width of size_t.
  pickle->WriteString(histogram_name());
  pickle->WriteInt(flags());
  pickle->WriteInt(declared_min_);
  pickle->WriteInt(declared_max_);
  pickle->WriteUInt64(bucket_count());
  pickle->WriteUInt32(bucket_ranges_->checksum());
  return true;
}

void Histogram::DescribeParameters(DictionaryValue* params) const {
  params->SetStringDirect("type", HistogramTypeToString(GetHistogramType()));
  params->SetIntDirect("min", declared_min_);
  params->SetIntDirect("max", declared_max_);
  params->SetIntDirect("bucket_count", static_cast<int32_t>(bucket_count()));
}

void Histogram::GetBucketData(Count* count, int64_t* sum, ListValue* buckets) const {
  std::unique_ptr<SampleVector> snapshot = SnapshotSampleVector();
  *count = snapshot->TotalCount();
  *sum = snapshot->sum();
  // Counts only the buckets written, so the list has no gaps where empty ones are skipped.
  size_t index = 0;
  for (size_t i = 0; i < bucket_count(); ++i) {
    Count bucket_count_i = snapshot->GetCountAtIndex(i);
    if (bucket_count_i <= 0) continue;
    auto* bucket = new DictionaryValue();
    bucket->SetIntDirect("low", ranges(i));
    // The last bucket is open-ended: its upper bound is just kSampleType_MAX.
    if (i != bucket_count() - 1) bucket->SetIntDirect("high", ranges(i + 1));
    bucket->SetIntDirect("count", bucket_count_i);
    buckets->Set(index++, bucket);
  }
}

HistogramBase::Sample Histogram::ranges(size_t i) const { return bucket_ranges_->range(i); }

size_t Histogram::bucket_count() const { return bucket_ranges_->bucket_count(); }

bool Histogram::ShowEmptyBucket(size_t) const { return true; }

double Histogram::BucketDensity(Count current, size_t i) const {
  double width = static_cast<double>(ranges(i + 1)) - static_cast<double>(ranges(i));
  // Dividing by width keeps wide buckets from looking fuller merely for being wide, but the cap at
  // 5 stops their bars from vanishing: 10 samples score 5 in a bucket of width 2 and 2 in one of
  // width 32.
  return current / std::min(width, 5.0);
}

std::string Histogram::BucketLabel(size_t i) const { return GetSimpleAsciiBucketRange(ranges(i)); }

void Histogram::WriteAsciiImpl(const std::string& newline, std::string* output) const {
  std::unique_ptr<SampleVector> snapshot = SnapshotSampleVector();
  Count sample_count = snapshot->TotalCount();
  WriteAsciiHeader(*snapshot, sample_count, output);
  output->append(newline);

  // A first pass finds the tallest density, which scales the bars, and the label column's width,
  // before any row is written.
  double peak = 0;
  size_t print_width = 1;
  for (size_t i = 0; i < bucket_count(); ++i) {
    Count current = snapshot->GetCountAtIndex(i);
    peak = std::max(peak, BucketDensity(current, i));
    if (current != 0) print_width = std::max(print_width, BucketLabel(i).size() + 1);
  }

  int64_t remaining = sample_count;
  int64_t past = 0;
  for (size_t i = 0; i < bucket_count(); ++i) {
    Count current = snapshot->GetCountAtIndex(i);
    if (current == 0 && !ShowEmptyBucket(i)) continue;
    remaining -= current;
    std::string label = BucketLabel(i);
    output->append(label);
    // Labels of empty buckets were not measured and may be longer than the column; without the
    // test the unsigned subtraction would wrap to a huge padding.
    if (label.size() < print_width + 1) output->append(print_width + 1 - label.size(), ' ');
    // Two or more empty buckets in a row share one line: for counts 4, 0, 0, 0, 7 the second
    // bucket prints the dots and i moves on to the fourth. A lone empty bucket keeps its normal
    // row.
    if (current == 0 && i + 1 < bucket_count() && snapshot->GetCountAtIndex(i + 1) == 0) {
      while (i + 1 < bucket_count() && snapshot->GetCountAtIndex(i + 1) == 0) ++i;
      output->append("... ");
      output->append(newline);
      continue;
    }
    WriteAsciiBucketGraph(BucketDensity(current, i), peak, output);
    WriteAsciiBucketContext(past, current, remaining, i, output);
    output->append(newline);
    past += current;
  }
}

void Histogram::WriteAsciiHeader(const SampleVector& samples, Count sample_count,
                                 std::string* output) const {
  WriteAsciiHeaderStart(sample_count, output);
  // Also keeps an empty histogram from dividing by zero.
  if (sample_count != 0) {
    StringAppendF(output, ", average = %.1f",
                  static_cast<double>(static_cast<float>(samples.sum()) / sample_count));
  }
  WriteAsciiFlags(output);
}

void Histogram::WriteAsciiBucketContext(int64_t past, Count current, int64_t remaining, size_t i,
                                        std::string* output) const {
  // The three parts add up to the snapshot's total on each row. For counts 3, 5, 2 the second row
  // has 3 past, 5 current and 2 remaining, so its cumulative share is 3 of 10.
  double total = static_cast<double>(past + current + remaining);
  WriteAsciiBucketValue(current, total, output);
  if (i > 0) StringAppendF(output, " {%3.1f%%}", Percentage(static_cast<double>(past), total));
}

// LinearHistogram

HistogramBase* LinearHistogram::GetOrCreate(const std::string& name, Sample minimum, Sample maximum,
                                            size_t bucket_count, int32_t flags,
                                            const Description* descriptions) {
  if (!InspectConstructionArguments(&minimum, &maximum, &bucket_count)) return nullptr;
  HistogramBase* histogram = FindOrBuild(
      name, minimum, maximum, bucket_count, &LinearHistogram::InitializeBucketRanges,
      [&](const BucketRanges* ranges) {
        auto* created = new LinearHistogram(name, minimum, maximum, ranges);
        // The array ends at an entry with a null description, and a null array means no labels.
        // Labels are filled in before registration, and only for a new histogram; one whose sample
        // is not a bucket's lower bound is never looked up.
        for (int i = 0; descriptions && descriptions[i].description; ++i) {
          created->bucket_description_[descriptions[i].sample] = descriptions[i].description;
        }
        created->SetFlags(flags);
        return StatisticsRecorder::Register(created);
      });
  return IfMatching(histogram, LINEAR_HISTOGRAM, minimum, maximum, bucket_count);
}

HistogramBase* LinearHistogram::GetOrCreate(const char* name, Sample minimum, Sample maximum,
                                            size_t bucket_count, int32_t flags) {
  return GetOrCreate(std::string(name), minimum, maximum, bucket_count, flags, nullptr);
}

// Spaces bounds 1 to bucket_count - 1 evenly from minimum to maximum. Minimum 1, maximum 3 and 4
// buckets give 0, 1, 2, 3 and kSampleType_MAX, so the values 0, 1 and 2 each have their own
// bucket. Doubles keep the products from overflowing, and adding 0.5 before the cast rounds to
// nearest.
void LinearHistogram::InitializeBucketRanges(Sample minimum, Sample maximum, BucketRanges* ranges) {
  double min = minimum;
  double max = maximum;
  size_t bucket_count = ranges->bucket_count();
  for (size_t i = 1; i < bucket_count; ++i) {
    double linear_range =
        (min * static_cast<double>(bucket_count - 1 - i) + max * static_cast<double>(i - 1)) /
        static_cast<double>(bucket_count - 2);
    ranges->set_range(i, static_cast<Sample>(linear_range + 0.5));
  }
  ranges->set_range(bucket_count, kSampleType_MAX);
  ranges->ResetChecksum();
}

LinearHistogram::LinearHistogram(const std::string& name, Sample minimum, Sample maximum,
                                 const BucketRanges* ranges)
    : Histogram(name, minimum, maximum, ranges) {}

LinearHistogram::~LinearHistogram() = default;

HistogramBase::HistogramType LinearHistogram::GetHistogramType() const { return LINEAR_HISTOGRAM; }

bool LinearHistogram::ShowEmptyBucket(size_t i) const {
  // An empty bucket that has a description gets no row of its own in the text graph.
  return bucket_description_.find(ranges(i)) == bucket_description_.end();
}

double LinearHistogram::BucketDensity(Count current, size_t i) const {
  // Uses the full width without a cap, so a last bucket reaching up to kSampleType_MAX usually
  // draws a very short bar.
  return current / (static_cast<double>(ranges(i + 1)) - static_cast<double>(ranges(i)));
}

std::string LinearHistogram::BucketLabel(size_t i) const {
  auto found = bucket_description_.find(ranges(i));
  return found == bucket_description_.end() ? Histogram::BucketLabel(i) : found->second;
}

}  // namespace base
