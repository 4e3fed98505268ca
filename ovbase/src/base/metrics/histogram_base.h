#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace base {

class DictionaryValue;
class HistogramSamples;
class ListValue;
class Pickle;
class PickleReader;

// A named histogram of integer samples, with the text routines its kinds share.
class HistogramBase {
 public:
  using Sample = int32_t;
  using Count = int32_t;

  static constexpr Sample kSampleType_MAX = 2147483647;

  enum HistogramType {
    HISTOGRAM = 0,
    LINEAR_HISTOGRAM = 1,
    BOOLEAN_HISTOGRAM = 2,
    CUSTOM_HISTOGRAM = 3,
    SPARSE_HISTOGRAM = 4,
  };

  enum Flags {
    kNoFlags = 0,
    kUmaTargetedHistogramFlag = 0x1,
    // A callback is registered for the name; every sample is handed to it.
    kCallbackFlag = 0x20,
    // Bucket bounds are printed in hexadecimal.
    kHexRangeFlag = 0x8000,
  };

  // Bits of CheckConsistency's result.
  enum Inconsistency {
    NO_INCONSISTENCIES = 0x0,
    RANGE_CHECKSUM_ERROR = 0x1,
    BUCKET_ORDER_ERROR = 0x2,
    COUNT_HIGH_ERROR = 0x4,
    COUNT_LOW_ERROR = 0x8,
  };

  explicit HistogramBase(const std::string& name);
  virtual ~HistogramBase();
  HistogramBase(const HistogramBase&) = delete;
  HistogramBase& operator=(const HistogramBase&) = delete;

  const std::string& histogram_name() const { return histogram_name_; }
  int32_t flags() const { return flags_.load(std::memory_order_relaxed); }
  void SetFlags(int32_t flags);
  void ClearFlags(int32_t flags);

  virtual uint64_t NameHash() const = 0;
  virtual HistogramType GetHistogramType() const = 0;
  virtual bool MatchesArguments(Sample expected_minimum, Sample expected_maximum,
                                size_t expected_bucket_count) const = 0;
  // Adds one occurrence of `value`.
  virtual void Add(Sample value);
  virtual void AddCount(Sample value, Count count) = 0;
  virtual void AddSamples(const HistogramSamples& samples) = 0;
  virtual bool AddFromPickle(PickleReader* reader) = 0;
  // A set of Inconsistency bits; none for the base.
  virtual int32_t CheckConsistency(const HistogramSamples& samples) const;
  virtual std::unique_ptr<HistogramSamples> Snapshot() const = 0;
  virtual void WriteHtml(std::string* output) const = 0;
  virtual void WriteText(std::string* output) const = 0;
  virtual bool WriteInfo(Pickle* pickle) const = 0;
  virtual void DescribeParameters(DictionaryValue* params) const = 0;
  virtual void GetBucketData(Count* count, int64_t* sum, ListValue* buckets) const = 0;

  static const char* HistogramTypeToString(HistogramType type);
  // The first 8 bytes of the name's MD5 digest, read big-endian.
  static uint64_t HashMetricName(const std::string& name);

 protected:
  // Hands `value` to the callback registered for the name, when kCallbackFlag says one exists.
  void RunCallback(Sample value) const;
  // "%#x" under kHexRangeFlag, else "%d".
  std::string GetSimpleAsciiBucketRange(Sample sample) const;
  // "Histogram: <name> recorded <n> samples" and the non-hex flags.
  void WriteAsciiHeaderStart(Count sample_count, std::string* output) const;
  void WriteAsciiFlags(std::string* output) const;
  // A bar of 72 columns: `value` against `peak`, an "O" at its end.
  static void WriteAsciiBucketGraph(double value, double peak, std::string* output);
  // " (<current> = <percent>%)" of `total`; 0.0% of an empty total.
  static void WriteAsciiBucketValue(Count current, double total, std::string* output);
  static double Percentage(double part, double total);

 private:
  const std::string histogram_name_;
  std::atomic<int32_t> flags_{0};
};

}  // namespace base
