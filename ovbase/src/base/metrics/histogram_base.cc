#include "base/metrics/histogram_base.h"

namespace base {

HistogramBase::HistogramBase(const std::string& name) : histogram_name_(name) {}

HistogramBase::~HistogramBase() = default;

}  // namespace base
