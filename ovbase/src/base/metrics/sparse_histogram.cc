/*
 * Counts samples by exact value and hands the totals out as snapshots, text or HTML. GetOrCreate
 * asks the recorder first and registers what it builds, so callers share one object per name once
 * a registry exists. AddCount, AddSamples and AddFromPickle change the map under the lock, while
 * the text output formats a private Snapshot and so does not hold the lock while it builds
 * strings.
 */
#include "base/metrics/sparse_histogram.h"

#include <algorithm>

#include "base/metrics/statistics_recorder.h"
#include "base/pickle.h"

namespace base {

HistogramBase* SparseHistogram::GetOrCreate(const std::string& name, int32_t flags) {
  // A histogram found here keeps its own flags; `flags` applies only to a new one.
  if (HistogramBase* found = StatisticsRecorder::Find(name)) return found;
  auto* histogram = new SparseHistogram(name);
  histogram->SetFlags(flags);
  // Another thread may have registered the name since Find. Register then deletes this object and
  // returns the earlier one, so `histogram` must not be used afterwards.
  return StatisticsRecorder::Register(histogram);
}

SparseHistogram::SparseHistogram(const std::string& name)
    : HistogramBase(name), samples_(HashMetricName(name)) {}

SparseHistogram::~SparseHistogram() = default;

uint64_t SparseHistogram::NameHash() const { return samples_.id(); }

HistogramBase::HistogramType SparseHistogram::GetHistogramType() const { return SPARSE_HISTOGRAM; }

bool SparseHistogram::MatchesArguments(Sample, Sample, size_t) const { return false; }

void SparseHistogram::AddCount(Sample value, Count count) {
  // Zero and negative counts are dropped whole: nothing is recorded and no callback runs.
  if (count <= 0) return;
  {
    AutoLock hold(lock_);
    samples_.Record(value, count);
  }
  // Runs after the inner scope has released lock_, so callback code never executes with the
  // samples locked.
  RunCallback(value);
}

void SparseHistogram::AddSamples(const HistogramSamples& samples) {
  AutoLock hold(lock_);
  samples_.Add(samples);
}

bool SparseHistogram::AddFromPickle(PickleReader* reader) {
  AutoLock hold(lock_);
  return samples_.AddFromPickle(reader);
}

std::unique_ptr<HistogramSamples> SparseHistogram::Snapshot() const {
  auto snapshot = std::make_unique<SampleMap>(samples_.id());
  AutoLock hold(lock_);
  snapshot->Add(samples_);
  return snapshot;
}

void SparseHistogram::WriteHtml(std::string* output) const {
  output->append("<PRE>");
  WriteAsciiImpl("<br>", output);
  output->append("</PRE>");
}

void SparseHistogram::WriteText(std::string* output) const { WriteAsciiImpl("\n", output); }

bool SparseHistogram::WriteInfo(Pickle* pickle) const {
  pickle->WriteString(histogram_name());
  pickle->WriteInt(flags());
  return true;
}

void SparseHistogram::DescribeParameters(DictionaryValue*) const {}

void SparseHistogram::GetBucketData(Count*, int64_t*, ListValue*) const {}

void SparseHistogram::WriteAsciiImpl(const std::string& newline, std::string* output) const {
  std::unique_ptr<HistogramSamples> snapshot = Snapshot();
  Count total = snapshot->TotalCount();
  WriteAsciiHeaderStart(total, output);
  WriteAsciiFlags(output);
  output->append(newline);

  // Both maxima start at 0, so with only the samples -5 and -3 the column width comes from the
  // label of 0.
  Sample largest_value = 0;
  Count largest_count = 0;
  for (auto it = snapshot->Iterator(); !it->Done(); it->Next()) {
    Sample value;
    Count count;
    it->Get(&value, nullptr, &count);
    largest_value = std::max(largest_value, value);
    largest_count = std::max(largest_count, count);
  }
  size_t print_width = GetSimpleAsciiBucketRange(largest_value).size() + 1;

  for (auto it = snapshot->Iterator(); !it->Done(); it->Next()) {
    Sample value;
    Count count;
    it->Get(&value, nullptr, &count);
    std::string label = GetSimpleAsciiBucketRange(value);
    output->append(label);
    // The test keeps the unsigned subtraction from wrapping when a label is wider than the column,
    // as a long negative value's can be. If the largest value's label has 3 characters,
    // print_width is 4 and a 1-character label gets 4 spaces, which makes 5 columns.
    if (label.size() < print_width + 1) output->append(print_width + 1 - label.size(), ' ');
    WriteAsciiBucketGraph(count, largest_count, output);
    WriteAsciiBucketValue(count, total, output);
    output->append(newline);
  }
}

}  // namespace base
