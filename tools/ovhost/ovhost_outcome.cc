/*
 * Keeps the list of failed steps and the stop reason, each behind its own mutex, so that different
 * threads may report. Failures are printed as they are recorded and named again in the summary.
 */
#include "ovhost_outcome.h"

#include <cstdio>

namespace ovhost {

void Outcome::Fail(const std::string& step, const std::string& detail) {
  // The probe runs before Record takes the mutex, so a slow one does not hold up other threads.
  Record(step, detail, probe_ ? probe_() : std::string());
}

void Outcome::FailWithoutServer(const std::string& step, const std::string& detail) {
  Record(step, detail, "");
}

void Outcome::Record(const std::string& step, const std::string& detail, const std::string& cause) {
  std::lock_guard<std::mutex> hold(mutex_);
  failed_.push_back(step);
  // After the report lines printed so far, which stay on stdout.
  std::fflush(stdout);
  std::fprintf(stderr, "ovhost: %s failed: %s%s\n", step.c_str(), detail.c_str(),
               cause.empty() ? "" : ("; cause: " + cause).c_str());
}

bool Outcome::Failed() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return !failed_.empty();
}

void Outcome::PrintSummary() const {
  std::lock_guard<std::mutex> hold(mutex_);
  std::string steps;
  for (const std::string& step : failed_) steps += (steps.empty() ? "" : ", ") + step;
  std::fflush(stdout);
  std::fprintf(failed_.empty() ? stdout : stderr, "ovhost: %s\n",
               failed_.empty() ? "every step succeeded" : ("failed: " + steps).c_str());
  std::fflush(stdout);
}

void StopSignal::Raise(const std::string& reason) {
  std::lock_guard<std::mutex> hold(mutex_);
  // The flag goes up before the reason is stored, but both happen under the mutex: a thread that
  // sees Raised() and then calls Reason() waits until the text is there.
  if (raised_.exchange(true)) return;
  reason_ = reason;
}

std::string StopSignal::Reason() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return reason_;
}

}  // namespace ovhost
