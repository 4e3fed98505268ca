#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/pickle.h"
#include "base/trace_event/convertable_to_trace_format.h"

namespace base {

class DictionaryValue;

namespace trace_event {

// A structured trace argument built by append-only writer calls inside an open root dictionary,
// kept as a flat stream and turned into JSON on demand. Keys given as `const char*` are stored by
// address and must outlive the value (string literals); the WithCopiedName forms copy the key.
// The stream is only ever read back from the same process that wrote it.
class TracedValue : public ConvertableToTraceFormat {
 public:
  TracedValue();

  void SetInteger(const char* name, int32_t value);
  void SetDouble(const char* name, double value);
  void SetBoolean(const char* name, bool value);
  void SetString(const char* name, const std::string& value);
  void BeginDictionary(const char* name);
  void BeginArray(const char* name);

  void SetIntegerWithCopiedName(const std::string& name, int32_t value);
  void SetDoubleWithCopiedName(const std::string& name, double value);
  void SetBooleanWithCopiedName(const std::string& name, bool value);
  void SetStringWithCopiedName(const std::string& name, const std::string& value);
  void BeginDictionaryWithCopiedName(const std::string& name);
  void BeginArrayWithCopiedName(const std::string& name);

  // Inside an array.
  void AppendInteger(int32_t value);
  void AppendDouble(double value);
  void AppendBoolean(bool value);
  void AppendString(const std::string& value);
  void BeginDictionary();
  void BeginArray();

  void EndDictionary();
  void EndArray();

  // The tree the stream describes.
  std::unique_ptr<DictionaryValue> ToBaseValue() const;

  void AppendAsTraceFormat(std::string* out) const override;
  void EstimateTraceMemoryOverhead(TraceEventMemoryOverhead* overhead) override;

 private:
  ~TracedValue() override;

  void WriteMarker(char marker);
  void WriteKeyName(const char* name);
  void WriteKeyNameCopied(const std::string& name);

  Pickle pickle_;
};

}  // namespace trace_event
}  // namespace base
