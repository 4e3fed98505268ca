/*
 * Implements what the kinds of histogram share: atomic flag bits, the metric name hash, the sample
 * callback and the pieces of the text graph. Add funnels a single sample into the subclass's
 * AddCount. The Write helpers append to a caller's string, so a subclass builds a line by calling
 * them in turn, and two of the flags steer them: one is left out of the header, one picks
 * hexadecimal bounds.
 */
#include "base/metrics/histogram_base.h"

#include "base/md5.h"
#include "base/metrics/statistics_recorder.h"
#include "base/strings/stringprintf.h"

namespace base {

namespace {

constexpr int kLineLength = 72;  // the width of a histogram's bar

}  // namespace

HistogramBase::HistogramBase(const std::string& name) : histogram_name_(name) {}

HistogramBase::~HistogramBase() = default;

void HistogramBase::SetFlags(int32_t flags) { flags_.fetch_or(flags, std::memory_order_relaxed); }

void HistogramBase::ClearFlags(int32_t flags) {
  // An atomic AND with the complement leaves the other bits alone, even if another thread sets one
  // at the same moment.
  flags_.fetch_and(~flags, std::memory_order_relaxed);
}

void HistogramBase::Add(Sample value) { AddCount(value, 1); }

int32_t HistogramBase::CheckConsistency(const HistogramSamples&) const {
  return NO_INCONSISTENCIES;
}

const char* HistogramBase::HistogramTypeToString(HistogramType type) {
  switch (type) {
    case HISTOGRAM:
      return "HISTOGRAM";
    case LINEAR_HISTOGRAM:
      return "LINEAR_HISTOGRAM";
    case BOOLEAN_HISTOGRAM:
      return "BOOLEAN_HISTOGRAM";
    case CUSTOM_HISTOGRAM:
      return "CUSTOM_HISTOGRAM";
    case SPARSE_HISTOGRAM:
      return "SPARSE_HISTOGRAM";
  }
  return "UNKNOWN";
}

uint64_t HistogramBase::HashMetricName(const std::string& name) {
  MD5Digest digest;
  MD5Sum(name.data(), name.size(), &digest);
  uint64_t hash = 0;
  for (int i = 0; i < 8; ++i) hash = (hash << 8) | digest.a[i];
  return hash;
}

void HistogramBase::RunCallback(Sample value) const {
  // Testing the flag first spares a histogram without a callback the lookup by name on every
  // sample.
  if ((flags() & kCallbackFlag) == 0) return;
  StatisticsRecorder::OnSampleCallback callback =
      StatisticsRecorder::FindCallback(histogram_name());
  if (callback) callback(value);
}

std::string HistogramBase::GetSimpleAsciiBucketRange(Sample sample) const {
  // The cast makes negative samples print as their 32-bit pattern: -1 gives 0xffffffff, 255 gives
  // 0xff. Zero prints as a bare 0, since "#" adds no prefix to it.
  if (flags() & kHexRangeFlag) return StringPrintf("%#x", static_cast<unsigned>(sample));
  return StringPrintf("%d", sample);
}

void HistogramBase::WriteAsciiHeaderStart(Count sample_count, std::string* output) const {
  StringAppendF(output, "Histogram: %s recorded %d samples", histogram_name().c_str(),
                sample_count);
}

void HistogramBase::WriteAsciiFlags(std::string* output) const {
  int32_t shown = flags() & ~kHexRangeFlag;
  if (shown != 0) StringAppendF(output, " (flags = 0x%x)", static_cast<unsigned>(shown));
}

// Rounds to the nearest column: value 5 against peak 20 gives 18 dashes, the "O" and 54 spaces.
// Dashes and spaces add up to 72, so text after the bar lines up.
void HistogramBase::WriteAsciiBucketGraph(double value, double peak, std::string* output) {
  // An empty histogram has no peak: its bars are empty rather than a division by zero.
  int x = peak > 0 ? static_cast<int>(kLineLength * (value / peak) + 0.5) : 0;
  // Both clamps keep the lengths below from going negative, which as size_t would ask for a huge
  // string.
  if (x > kLineLength) x = kLineLength;
  if (x < 0) x = 0;
  output->append(static_cast<size_t>(x), '-');
  output->push_back('O');
  output->append(static_cast<size_t>(kLineLength - x), ' ');
}

void HistogramBase::WriteAsciiBucketValue(Count current, double total, std::string* output) {
  StringAppendF(output, " (%d = %3.1f%%)", current, Percentage(current, total));
}

double HistogramBase::Percentage(double part, double total) {
  return total > 0 ? part / (total / 100.0) : 0.0;
}

}  // namespace base
