#pragma once

#include <functional>
#include <string>

#include "base/metrics/histogram_base.h"

namespace base {

class BucketRanges;

// The process-wide registry that lets histograms of one name, and bucket ranges with equal
// bounds, be shared. The runtime never creates it: every operation has a defined answer for the
// absent registry (nothing found, arguments returned unchanged, inactive).
class StatisticsRecorder {
 public:
  using OnSampleCallback = std::function<void(HistogramBase::Sample)>;

  static bool IsActive();
  // The registered histogram of that name, or null.
  static HistogramBase* Find(const std::string& name);
  // The histogram to use from now on: the given one, or an already registered one of the same
  // name (the given one is then deleted).
  static HistogramBase* Register(HistogramBase* histogram);
  // The ranges to use from now on: the given ones, or an equal known object (the given ones are
  // then deleted).
  static const BucketRanges* RegisterRanges(const BucketRanges* ranges);
  // A copy of the callback registered for the name; empty when none.
  static OnSampleCallback FindCallback(const std::string& name);

  // Creates the registry; for tests, which run it in a process of their own (it is never
  // destroyed).
  static void InitializeForTesting();
  // Registers (or, with an empty callback, clears) the callback for a name, and sets or clears
  // kCallbackFlag on a histogram already registered under it.
  static void SetCallbackForTesting(const std::string& name, const OnSampleCallback& callback);
};

}  // namespace base
