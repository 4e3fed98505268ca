/*
 * Stores one trace event in fixed fields and writes it out as JSON or readable text. Initialize
 * fills the event and, where copying is asked for, gathers the borrowed texts in one
 * reference-counted buffer; UpdateDuration closes the event later. A duration of -1 marks an event
 * still open, and a zero thread timestamp one without thread time. Name and argument pointers may
 * point into the buffer, so they hold only while an event keeps a reference to it.
 */
#include "base/trace_event/trace_event.h"

#include <cmath>
#include <cstring>

#include "base/json/json_writer.h"
#include "base/json/string_escape.h"
#include "base/strings/stringprintf.h"
#include "base/trace_event/trace_event_memory_overhead.h"
#include "base/trace_event/trace_log.h"

namespace base {
namespace trace_event {

namespace {

size_t CopiedLength(const char* text) { return text ? strlen(text) + 1 : 0; }

// Copies `*text` (terminator included) to `*cursor`, points `*text` at the copy and moves on.
void CopyInto(char** cursor, const char** text) {
  // Null stays null and takes no room, matching the zero that CopiedLength counts for it.
  if (!*text) return;
  size_t length = strlen(*text) + 1;
  memcpy(*cursor, *text, length);
  *text = *cursor;
  *cursor += length;
}

const char* StringOf(uint64_t value) {
  return reinterpret_cast<const char*>(static_cast<uintptr_t>(value));
}

uint64_t ValueOf(const char* text) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(text));
}

void AppendQuoted(const char* text, std::string* out) {
  EscapeJsonString(text, static_cast<int32_t>(strlen(text)), true, out);
}

}  // namespace

TraceEvent::TraceEvent() = default;

TraceEvent::~TraceEvent() = default;

void TraceEvent::Initialize(int32_t thread_id, int64_t timestamp_us, int64_t thread_timestamp_us,
                            char phase, const unsigned char* category_group_enabled,
                            const char* name, uint64_t id, uint64_t bind_id, int num_args,
                            const char* const* arg_names, const unsigned char* arg_types,
                            const uint64_t* arg_values,
                            ConvertableToTraceFormat* const* convertable_values, uint32_t flags) {
  timestamp_ = timestamp_us;
  thread_timestamp_ = thread_timestamp_us;
  duration_ = -1;
  id_ = id;
  category_group_enabled_ = category_group_enabled;
  name_ = name;
  thread_id_ = thread_id;
  phase_ = phase;
  flags_ = flags;
  bind_id_ = bind_id;

  int used = num_args < 0 ? 0 : (num_args > kMaxArgs ? kMaxArgs : num_args);
  for (int i = 0; i < used; ++i) {
    arg_names_[i] = arg_names[i];
    arg_types_[i] = arg_types[i];
    // Only one of the two value slots is live per argument. The other is cleared, so a reused
    // event does not keep an old object alive.
    if (arg_types_[i] == kTraceValueTypeConvertable) {
      convertable_values_[i] = convertable_values ? convertable_values[i] : nullptr;
      arg_values_[i] = 0;
    } else {
      arg_values_[i] = arg_values[i];
      convertable_values_[i] = nullptr;
    }
  }
  // A null name in an unused slot is what ends the loop in AppendArgs.
  for (int i = used; i < kMaxArgs; ++i) {
    arg_names_[i] = nullptr;
    arg_values_[i] = 0;
    convertable_values_[i] = nullptr;
    arg_types_[i] = kTraceValueTypeUint;
  }

  const bool copy = (flags & kTraceEventFlagCopy) != 0;
  size_t storage_size = 0;
  if (copy) {
    storage_size += CopiedLength(name_);
    for (int i = 0; i < used; ++i) {
      storage_size += CopiedLength(arg_names_[i]);
      // Must happen before the next loop, which counts copied strings only: under the copy flag,
      // plain string arguments have to be counted there too.
      if (arg_types_[i] == kTraceValueTypeString) arg_types_[i] = kTraceValueTypeCopyString;
    }
  }
  // With the copy flag, the name "ab", one argument name "x" and its string value "hi" need 3 + 2
  // + 3 = 8 bytes, terminators included.
  for (int i = 0; i < used; ++i) {
    if (arg_types_[i] == kTraceValueTypeCopyString) {
      storage_size += CopiedLength(StringOf(arg_values_[i]));
    }
  }
  if (storage_size == 0) return;

  parameter_copy_storage_ = new RefCountedString;
  // The buffer gets its full size up front because the cursor and the stored pointers point into
  // it, and growing it later could move them. The copies below must cover exactly the texts
  // counted above.
  parameter_copy_storage_->data().assign(storage_size, '\0');
  char* cursor = &parameter_copy_storage_->data()[0];
  if (copy) {
    CopyInto(&cursor, &name_);
    for (int i = 0; i < used; ++i) CopyInto(&cursor, &arg_names_[i]);
  }
  for (int i = 0; i < used; ++i) {
    if (arg_types_[i] != kTraceValueTypeCopyString) continue;
    const char* value = StringOf(arg_values_[i]);
    CopyInto(&cursor, &value);
    arg_values_[i] = ValueOf(value);
  }
}

void TraceEvent::Reset() {
  duration_ = -1;
  parameter_copy_storage_ = nullptr;
  for (auto& convertable : convertable_values_) convertable = nullptr;
}

// A start at 1000 and an end at 1500 give a duration of 500. Without a thread start time the
// thread difference would mean nothing, so that field is left as it was.
void TraceEvent::UpdateDuration(int64_t now_us, int64_t thread_now_us) {
  duration_ = now_us - timestamp_;
  if (thread_timestamp_ != 0) thread_duration_ = thread_now_us - thread_timestamp_;
}

void TraceEvent::CopyFrom(const TraceEvent& other) {
  timestamp_ = other.timestamp_;
  thread_timestamp_ = other.thread_timestamp_;
  duration_ = other.duration_;
  id_ = other.id_;
  category_group_enabled_ = other.category_group_enabled_;
  name_ = other.name_;
  thread_id_ = other.thread_id_;
  phase_ = other.phase_;
  flags_ = other.flags_;
  // Sharing the buffer keeps the copied name and argument pointers valid even after the other
  // event is reset.
  parameter_copy_storage_ = other.parameter_copy_storage_;
  for (int i = 0; i < kMaxArgs; ++i) {
    arg_names_[i] = other.arg_names_[i];
    arg_types_[i] = other.arg_types_[i];
    arg_values_[i] = other.arg_values_[i];
    convertable_values_[i] = other.convertable_values_[i];
  }
}

void TraceEvent::EstimateTraceMemoryOverhead(TraceEventMemoryOverhead* overhead) {
  overhead->Add(overhead_type::kTraceEvent, sizeof(*this));
  if (parameter_copy_storage_) overhead->AddRefCountedString(*parameter_copy_storage_);
  for (int i = 0; i < kMaxArgs; ++i) {
    if (arg_types_[i] == kTraceValueTypeConvertable && convertable_values_[i]) {
      convertable_values_[i]->EstimateTraceMemoryOverhead(overhead);
    }
  }
}

// static
void TraceEvent::AppendValueAsJSON(unsigned char type, uint64_t value, std::string* out) {
  switch (type) {
    case kTraceValueTypeBool:
      // Only the low byte decides, so the upper seven bytes of the raw value may hold anything.
      out->append((value & 0xFF) != 0 ? "true" : "false");
      return;
    case kTraceValueTypeUint:
      StringAppendF(out, "%llu", static_cast<unsigned long long>(value));
      return;
    case kTraceValueTypeInt:
      StringAppendF(out, "%lld", static_cast<long long>(value));
      return;
    case kTraceValueTypeDouble: {
      double real;
      // The value carries the bits of the double, not a converted number, and memcpy reads them
      // back without breaking the aliasing rules.
      memcpy(&real, &value, sizeof(real));
      // JSON numbers cannot express NaN or infinity, so these go out as quoted strings.
      if (std::isnan(real)) {
        out->append("\"NaN\"");
      } else if (std::isinf(real)) {
        out->append(real < 0 ? "\"-Infinity\"" : "\"Infinity\"");
      } else {
        AppendDoubleAsJSONNumber(real, out);
      }
      return;
    }
    case kTraceValueTypePointer:
      StringAppendF(out, "\"0x%llx\"", static_cast<unsigned long long>(value));
      return;
    case kTraceValueTypeString:
    case kTraceValueTypeCopyString: {
      const char* text = StringOf(value);
      AppendQuoted(text ? text : "NULL", out);
      return;
    }
    default:
      return;
  }
}

void TraceEvent::AppendArgs(bool json, std::string* out) const {
  out->push_back('{');
  // The first null name ends the list, so an argument after a gap is not printed.
  for (int i = 0; i < kMaxArgs && arg_names_[i]; ++i) {
    if (i > 0) out->append(json ? "," : ", ");
    if (json) {
      AppendQuoted(arg_names_[i], out);
    } else {
      out->append(arg_names_[i]);
    }
    out->push_back(':');
    if (arg_types_[i] == kTraceValueTypeConvertable) {
      // In JSON a missing object must still leave a value after the colon; the readable form
      // leaves it blank.
      if (convertable_values_[i]) {
        convertable_values_[i]->AppendAsTraceFormat(out);
      } else if (json) {
        out->append("null");
      }
    } else {
      AppendValueAsJSON(arg_types_[i], arg_values_[i], out);
    }
  }
  out->push_back('}');
}

void TraceEvent::AppendPrettyPrinted(std::ostringstream* out) const {
  *out << name_ << "[" << TraceLog::GetCategoryGroupName(category_group_enabled_) << "]";
  if (!arg_names_[0]) return;
  std::string args;
  AppendArgs(false, &args);
  *out << ", " << args;
}

void TraceEvent::AppendAsJSON(int32_t process_id, std::string* out) const {
  StringAppendF(out, "{\"pid\":%d,\"tid\":%d,\"ts\":%lld,\"ph\":", process_id, thread_id_,
                static_cast<long long>(timestamp_));
  const char phase_text[2] = {phase_, '\0'};
  AppendQuoted(phase_text, out);
  out->append(",\"cat\":");
  AppendQuoted(TraceLog::GetCategoryGroupName(category_group_enabled_), out);
  out->append(",\"name\":");
  AppendQuoted(name_ ? name_ : "NULL", out);
  out->append(",\"args\":");
  AppendArgs(true, out);
  if (duration_ != -1) {
    StringAppendF(out, ",\"dur\":%lld", static_cast<long long>(duration_));
    // The thread duration needs both a closed event and a thread start time, while the thread
    // timestamp below needs only the latter.
    if (thread_timestamp_ != 0) {
      StringAppendF(out, ",\"tdur\":%lld", static_cast<long long>(thread_duration_));
    }
  }
  if (thread_timestamp_ != 0) {
    StringAppendF(out, ",\"tts\":%lld", static_cast<long long>(thread_timestamp_));
  }
  // Quoted hex, since many JSON readers hold numbers as doubles, which are not exact above 2^53.
  // An id of 26 becomes "0x1a", and zero counts as no id.
  if (id_ != 0) StringAppendF(out, ",\"id\":\"0x%llx\"", static_cast<unsigned long long>(id_));
  out->push_back('}');
}

}  // namespace trace_event
}  // namespace base
