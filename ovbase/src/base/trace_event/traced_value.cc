/*
 * Records typed values as a flat stream and rebuilds a tree from it when JSON is wanted. A writer
 * puts down a one-byte marker, then the payload if there is one, then the key if the value goes
 * into a dictionary. StreamReader reads in the same order, but nothing in the stream says whether
 * a key follows: it goes by the container open at that point. So the calls that take a name belong
 * inside dictionaries, the Append calls and unnamed Begin calls inside arrays, and a Begin needs
 * its End.
 */
#include "base/trace_event/traced_value.h"

#include <vector>

#include "base/json/json_writer.h"
#include "base/logging.h"
#include "base/trace_event/trace_event_memory_overhead.h"
#include "base/values.h"

namespace base {
namespace trace_event {

namespace {

constexpr char kTypeStartDict = '{';
constexpr char kTypeEndDict = '}';
constexpr char kTypeStartArray = '[';
constexpr char kTypeEndArray = ']';
constexpr char kTypeBool = 'b';
constexpr char kTypeInt = 'i';
constexpr char kTypeDouble = 'd';
constexpr char kTypeString = 's';
// Marks a key stored as an address. A copied key shares kTypeString with string values, and only
// its position tells the two apart.
constexpr char kTypeCStr = '*';

constexpr size_t kPageSize = 4096;

// 0 stays 0, 1 gives 4096 and 4097 gives 8192.
size_t RoundUpToPage(size_t size) { return (size + kPageSize - 1) / kPageSize * kPageSize; }

bool ReadMarker(PickleReader* reader, char* marker) {
  const char* byte = nullptr;
  if (!reader->ReadBytes(&byte, 1)) return false;
  *marker = *byte;
  return true;
}

// Runs after the payload has been read, because the writers put the key last. The key comes back
// empty if the stream ends or the marker is of neither key kind.
std::string ReadKeyName(PickleReader* reader) {
  char marker = 0;
  if (!ReadMarker(reader, &marker)) return std::string();
  if (marker == kTypeCStr) {
    uint64_t address = 0;
    if (!reader->ReadUInt64(&address)) return std::string();
    return std::string(reinterpret_cast<const char*>(static_cast<uintptr_t>(address)));
  }
  std::string name;
  if (marker == kTypeString && reader->ReadString(&name)) return name;
  return std::string();
}

// Rebuilds the tree: the containers being filled, innermost last.
class StreamReader {
 public:
  explicit StreamReader(const Pickle& pickle) : it(pickle) {}

  std::unique_ptr<DictionaryValue> Read() {
    auto root = std::make_unique<DictionaryValue>();
    // The root has no marker in the stream; it is open from the start.
    current_dict_ = root.get();
    char marker = 0;
    while (ReadMarker(&it, &marker)) ReadEntry(marker);
    return root;
  }

 private:
  // Hands a newly made value to the open container. Exactly one of current_dict_ and current_list_
  // is set, and only a dictionary has a key to read.
  void Store(Value* value) {
    if (current_dict_) {
      current_dict_->SetDirect(ReadKeyName(&it), value);
    } else {
      current_list_->Append(value);
    }
  }

  // Exactly one argument is non-null. The new container is attached while its parent is still the
  // current one; only then does the parent go on the stack.
  void Open(DictionaryValue* dict, ListValue* list) {
    Value* opened = dict ? static_cast<Value*>(dict) : static_cast<Value*>(list);
    if (current_dict_) {
      current_dict_->SetDirect(ReadKeyName(&it), opened);
    } else {
      current_list_->Append(opened);
    }
    stack_.push_back(current_dict_ ? static_cast<Value*>(current_dict_)
                                   : static_cast<Value*>(current_list_));
    current_dict_ = dict;
    current_list_ = list;
  }

  // Goes back to the parent, whose own type decides which of the two pointers is set. An end
  // marker with only the root open is ignored, and its kind isn't compared with the container
  // being closed.
  void Close() {
    if (stack_.empty()) return;
    Value* popped = stack_.back();
    stack_.pop_back();
    current_dict_ = nullptr;
    current_list_ = nullptr;
    if (!popped->AsDictionary(&current_dict_)) popped->AsList(&current_list_);
  }

  void ReadEntry(char marker) {
    switch (marker) {
      case kTypeStartDict:
        Open(new DictionaryValue, nullptr);
        return;
      case kTypeStartArray:
        Open(nullptr, new ListValue);
        return;
      case kTypeEndDict:
      case kTypeEndArray:
        Close();
        return;
      case kTypeBool: {
        bool value = false;
        // The marker promises a payload, so a failed read stops the process instead of passing on
        // a made-up value.
        CHECK(it.ReadBool(&value));
        Store(new FundamentalValue(value));
        return;
      }
      case kTypeInt: {
        int32_t value = 0;
        CHECK(it.ReadInt(&value));
        Store(new FundamentalValue(value));
        return;
      }
      case kTypeDouble: {
        double value = 0;
        CHECK(it.ReadDouble(&value));
        Store(new FundamentalValue(value));
        return;
      }
      case kTypeString: {
        std::string value;
        CHECK(it.ReadString(&value));
        Store(new StringValue(value));
        return;
      }
      default:
        return;
    }
  }

  PickleReader it;
  DictionaryValue* current_dict_ = nullptr;
  ListValue* current_list_ = nullptr;
  std::vector<Value*> stack_;
};

}  // namespace

TracedValue::TracedValue() = default;

TracedValue::~TracedValue() = default;

void TracedValue::WriteMarker(char marker) { pickle_.WriteBytes(&marker, 1); }

// Widened to 64 bits so that the layout doesn't depend on the pointer size; ReadKeyName narrows it
// again.
void TracedValue::WriteKeyName(const char* name) {
  WriteMarker(kTypeCStr);
  pickle_.WriteUInt64(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(name)));
}

void TracedValue::WriteKeyNameCopied(const std::string& name) {
  WriteMarker(kTypeString);
  pickle_.WriteString(name);
}

// SetInteger("n", 5) writes 'i', 5, '*' and the address of "n". The other named setters keep this
// order.
void TracedValue::SetInteger(const char* name, int32_t value) {
  WriteMarker(kTypeInt);
  pickle_.WriteInt(value);
  WriteKeyName(name);
}

void TracedValue::SetDouble(const char* name, double value) {
  WriteMarker(kTypeDouble);
  pickle_.WriteDouble(value);
  WriteKeyName(name);
}

void TracedValue::SetBoolean(const char* name, bool value) {
  WriteMarker(kTypeBool);
  pickle_.WriteBool(value);
  WriteKeyName(name);
}

void TracedValue::SetString(const char* name, const std::string& value) {
  WriteMarker(kTypeString);
  pickle_.WriteString(value);
  WriteKeyName(name);
}

void TracedValue::BeginDictionary(const char* name) {
  WriteMarker(kTypeStartDict);
  WriteKeyName(name);
}

void TracedValue::BeginArray(const char* name) {
  WriteMarker(kTypeStartArray);
  WriteKeyName(name);
}

void TracedValue::SetIntegerWithCopiedName(const std::string& name, int32_t value) {
  WriteMarker(kTypeInt);
  pickle_.WriteInt(value);
  WriteKeyNameCopied(name);
}

void TracedValue::SetDoubleWithCopiedName(const std::string& name, double value) {
  WriteMarker(kTypeDouble);
  pickle_.WriteDouble(value);
  WriteKeyNameCopied(name);
}

void TracedValue::SetBooleanWithCopiedName(const std::string& name, bool value) {
  WriteMarker(kTypeBool);
  pickle_.WriteBool(value);
  WriteKeyNameCopied(name);
}

void TracedValue::SetStringWithCopiedName(const std::string& name, const std::string& value) {
  WriteMarker(kTypeString);
  pickle_.WriteString(value);
  WriteKeyNameCopied(name);
}

void TracedValue::BeginDictionaryWithCopiedName(const std::string& name) {
  WriteMarker(kTypeStartDict);
  WriteKeyNameCopied(name);
}

void TracedValue::BeginArrayWithCopiedName(const std::string& name) {
  WriteMarker(kTypeStartArray);
  WriteKeyNameCopied(name);
}

// Writes no key, so inside a dictionary the reader would take the next entry's marker for the
// key's.
void TracedValue::AppendInteger(int32_t value) {
  WriteMarker(kTypeInt);
  pickle_.WriteInt(value);
}

void TracedValue::AppendDouble(double value) {
  WriteMarker(kTypeDouble);
  pickle_.WriteDouble(value);
}

void TracedValue::AppendBoolean(bool value) {
  WriteMarker(kTypeBool);
  pickle_.WriteBool(value);
}

void TracedValue::AppendString(const std::string& value) {
  WriteMarker(kTypeString);
  pickle_.WriteString(value);
}

void TracedValue::BeginDictionary() { WriteMarker(kTypeStartDict); }

void TracedValue::BeginArray() { WriteMarker(kTypeStartArray); }

void TracedValue::EndDictionary() { WriteMarker(kTypeEndDict); }

void TracedValue::EndArray() { WriteMarker(kTypeEndArray); }

// Reads the stream from its start and builds a new tree on each call, leaving the stream
// unchanged.
std::unique_ptr<DictionaryValue> TracedValue::ToBaseValue() const {
  return StreamReader(pickle_).Read();
}

void TracedValue::AppendAsTraceFormat(std::string* out) const {
  std::string json;
  JSONWriter::Write(*ToBaseValue(), &json);
  out->append(json);
}

void TracedValue::EstimateTraceMemoryOverhead(TraceEventMemoryOverhead* overhead) {
  // The first figure is the memory allocated, the second the bytes written, both in whole pages.
  overhead->Add(overhead_type::kTracedValue, RoundUpToPage(pickle_.GetTotalAllocatedSize()),
                RoundUpToPage(pickle_.size()));
}

}  // namespace trace_event
}  // namespace base
