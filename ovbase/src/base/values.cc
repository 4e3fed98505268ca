/*
 * Implements a tree of typed values: null, boolean, integer, double and string leaves, with
 * dictionaries and lists as inner nodes. A caller asks a node for its content through the As
 * accessors; the base versions refuse and a kind that can answer overrides them, so the type test
 * and the cast are one step. Clone and Equals recurse by calling the same method on the children.
 * Containers take raw pointers and keep them in unique_ptr, so a subtree is deleted with its
 * parent unless a Remove call hands it out.
 */
#include "base/values.h"

#include <cmath>
#include <utility>

#include "base/strings/utf_string_conversions.h"

namespace base {

namespace {

// The dictionary stored under `key`, or null when there is none or the value is of another kind.
DictionaryValue* ChildDictionary(Value* value) {
  DictionaryValue* child = nullptr;
  // A missing value and a value of another kind both come out as null, so Set and RemovePath need
  // a single test.
  return value != nullptr && value->AsDictionary(&child) ? child : nullptr;
}

}  // namespace

// Value: the null kind.

std::unique_ptr<Value> Value::CreateNullValue() {
  return std::unique_ptr<Value>(new Value(TYPE_NULL));
}

Value::~Value() = default;

// These defaults leave the out parameter untouched, so a caller's initial value survives a refused
// call.
bool Value::AsBool(bool*) const { return false; }
bool Value::AsInt(int32_t*) const { return false; }
bool Value::AsDouble(double*) const { return false; }
bool Value::AsStringValue(const StringValue**) const { return false; }
bool Value::AsString16(string16*) const { return false; }
bool Value::AsString(std::string*) const { return false; }
bool Value::AsBinary() const { return false; }
bool Value::AsList(ListValue**) { return false; }
bool Value::AsList(const ListValue**) const { return false; }
bool Value::AsDictionary(DictionaryValue**) { return false; }
bool Value::AsDictionary(const DictionaryValue**) const { return false; }

// Fits the null kind alone, which has no content to copy; the other kinds override both this and
// Equals.
Value* Value::Clone() const { return new Value(TYPE_NULL); }

// The other value is dereferenced here and in the overrides, so it must not be null.
bool Value::Equals(const Value* other) const { return other->IsType(TYPE_NULL); }

// FundamentalValue

FundamentalValue::FundamentalValue(bool value) : Value(TYPE_BOOLEAN), boolean_value_(value) {}

FundamentalValue::FundamentalValue(int32_t value) : Value(TYPE_INTEGER), integer_value_(value) {}

FundamentalValue::FundamentalValue(double value)
    : Value(TYPE_DOUBLE), double_value_(std::isfinite(value) ? value : 0.0) {}

// The union has one live member and the type set at construction tells which, so it is read only
// after the type test. A null out merely asks about the kind.
bool FundamentalValue::AsBool(bool* out) const {
  if (out && IsType(TYPE_BOOLEAN)) *out = boolean_value_;
  return IsType(TYPE_BOOLEAN);
}

bool FundamentalValue::AsInt(int32_t* out) const {
  if (out && IsType(TYPE_INTEGER)) *out = integer_value_;
  return IsType(TYPE_INTEGER);
}

// An integer answers as a double too, since every int32 converts exactly. The reverse does not
// hold: AsInt on 2.0 returns false.
bool FundamentalValue::AsDouble(double* out) const {
  if (out && IsType(TYPE_DOUBLE)) *out = double_value_;
  if (out && IsType(TYPE_INTEGER)) *out = integer_value_;
  return IsType(TYPE_DOUBLE) || IsType(TYPE_INTEGER);
}

Value* FundamentalValue::Clone() const {
  // The type picks the constructor overload, which gives the copy the same kind. The default
  // branch is the double, the one kind left.
  switch (GetType()) {
    case TYPE_BOOLEAN:
      return new FundamentalValue(boolean_value_);
    case TYPE_INTEGER:
      return new FundamentalValue(integer_value_);
    default:
      return new FundamentalValue(double_value_);
  }
}

bool FundamentalValue::Equals(const Value* other) const {
  // Kinds must match before values are compared. AsDouble accepts integers, so without this test
  // the double 1.0 would equal the integer 1, while the integer 1 would not equal the double 1.0.
  if (other->GetType() != GetType()) return false;
  switch (GetType()) {
    case TYPE_BOOLEAN: {
      bool value = false;
      return other->AsBool(&value) && value == boolean_value_;
    }
    case TYPE_INTEGER: {
      int32_t value = 0;
      return other->AsInt(&value) && value == integer_value_;
    }
    default: {
      double value = 0;
      // The constructor turns NaN into 0.0, so a stored double compares equal to its own clone.
      return other->AsDouble(&value) && value == double_value_;
    }
  }
}

// StringValue

StringValue::StringValue(const std::string& value) : Value(TYPE_STRING), value_(value) {}

bool StringValue::AsStringValue(const StringValue** out) const {
  if (out) *out = this;
  return true;
}

bool StringValue::AsString16(string16* out) const {
  if (out) *out = UTF8ToWide(value_);
  return true;
}

bool StringValue::AsString(std::string* out) const {
  if (out && out != &value_) *out = value_;
  return true;
}

Value* StringValue::Clone() const { return new StringValue(value_); }

bool StringValue::Equals(const Value* other) const {
  const StringValue* text = nullptr;
  // The pointer is read only once the accessor has accepted, so another kind gives false without
  // touching it. Texts are compared byte for byte.
  return other->AsStringValue(&text) && text->value_ == value_;
}

// DictionaryValue

DictionaryValue::Iterator::Iterator(const DictionaryValue& target)
    : target_(target), it_(target.dictionary_.begin()) {}

DictionaryValue::DictionaryValue() : Value(TYPE_DICTIONARY) {}
DictionaryValue::~DictionaryValue() = default;

bool DictionaryValue::AsDictionary(DictionaryValue** out) {
  if (out) *out = this;
  return true;
}

bool DictionaryValue::AsDictionary(const DictionaryValue** out) const {
  if (out) *out = this;
  return true;
}

Value* DictionaryValue::Clone() const {
  auto* copy = new DictionaryValue();
  // SetDirect keeps a key such as "a.b" whole; Set would split it into two nested dictionaries and
  // the copy would differ from the source.
  for (const auto& entry : dictionary_) copy->SetDirect(entry.first, entry.second->Clone());
  return copy;
}

bool DictionaryValue::Equals(const Value* other) const {
  const DictionaryValue* that = nullptr;
  if (!other->AsDictionary(&that)) return false;
  auto mine = dictionary_.begin();
  auto theirs = that->dictionary_.begin();
  // Both maps are sorted by key, so equal dictionaries line up entry by entry and one pass in step
  // is enough.
  for (; mine != dictionary_.end() && theirs != that->dictionary_.end(); ++mine, ++theirs) {
    if (mine->first != theirs->first || !mine->second->Equals(theirs->second.get())) return false;
  }
  // Both sides must be used up: {a:1} against {a:1, b:2} leaves the loop after one match with b
  // still unread, and gives false.
  return mine == dictionary_.end() && theirs == that->dictionary_.end();
}

void DictionaryValue::Set(const std::string& path, Value* value) {
  DictionaryValue* current = this;
  size_t start = 0;
  // Each round handles one key that has a dot after it. For "a.b.c" the rounds see "a" and "b",
  // start moves to 2 and then 4, and the rest, "c", is the key set after the loop.
  for (size_t dot = path.find('.'); dot != std::string::npos; dot = path.find('.', start)) {
    std::string key = path.substr(start, dot - start);
    auto found = current->dictionary_.find(key);
    DictionaryValue* child =
        found == current->dictionary_.end() ? nullptr : ChildDictionary(found->second.get());
    // A missing step is created. A step holding another kind is replaced and its old value
    // deleted, so setting "a.b" where "a" is an integer loses that integer.
    if (child == nullptr) {
      child = new DictionaryValue();
      current->SetDirect(key, child);
    }
    current = child;
    start = dot + 1;
  }
  current->SetDirect(path.substr(start), value);
}

void DictionaryValue::SetInt(const std::string& path, int32_t value) {
  Set(path, new FundamentalValue(value));
}

void DictionaryValue::SetString(const std::string& path, const std::string& value) {
  Set(path, new StringValue(value));
}

void DictionaryValue::SetDirect(const std::string& key, Value* value) {
  // The index operator adds an empty entry for a new key; reset then deletes the former value, if
  // there was one, and takes ownership of the new one.
  dictionary_[key].reset(value);
}

void DictionaryValue::SetBoolDirect(const std::string& key, bool value) {
  SetDirect(key, new FundamentalValue(value));
}

void DictionaryValue::SetIntDirect(const std::string& key, int32_t value) {
  SetDirect(key, new FundamentalValue(value));
}

void DictionaryValue::SetDoubleDirect(const std::string& key, double value) {
  SetDirect(key, new FundamentalValue(value));
}

void DictionaryValue::SetStringDirect(const std::string& key, const std::string& value) {
  SetDirect(key, new StringValue(value));
}

bool DictionaryValue::Get(const std::string& path, const Value** out) const {
  const DictionaryValue* current = this;
  size_t start = 0;
  for (size_t dot = path.find('.'); dot != std::string::npos; dot = path.find('.', start)) {
    auto found = current->dictionary_.find(path.substr(start, dot - start));
    // On success the accessor moves current down one level. A missing key or a step that is not a
    // dictionary ends the search with out untouched.
    if (found == current->dictionary_.end() || !found->second->AsDictionary(&current)) {
      return false;
    }
    start = dot + 1;
  }
  auto found = current->dictionary_.find(path.substr(start));
  if (found == current->dictionary_.end()) return false;
  if (out) *out = found->second.get();
  return true;
}

bool DictionaryValue::Get(const std::string& path, Value** out) {
  const Value* found = nullptr;
  if (!static_cast<const DictionaryValue*>(this)->Get(path, &found)) return false;
  // Casting const away is sound because this overload runs on a dictionary that is itself not
  // const.
  if (out) *out = const_cast<Value*>(found);
  return true;
}

bool DictionaryValue::Remove(const std::string& path, std::unique_ptr<Value>* out) {
  // Splits at the last dot: "a.b.c" looks up "a.b" and removes "c" from it. The parent stays even
  // if it is now empty, unlike in RemovePath.
  size_t dot = path.rfind('.');
  if (dot == std::string::npos) return RemoveDirect(path, out);
  Value* parent = nullptr;
  DictionaryValue* dictionary = nullptr;
  if (!Get(path.substr(0, dot), &parent) || !parent->AsDictionary(&dictionary)) return false;
  return dictionary->RemoveDirect(path.substr(dot + 1), out);
}

bool DictionaryValue::RemoveDirect(const std::string& key, std::unique_ptr<Value>* out) {
  auto found = dictionary_.find(key);
  if (found == dictionary_.end()) return false;
  // The value is moved out before the erase, which would otherwise delete it along with its entry.
  // With no out it is deleted on return.
  std::unique_ptr<Value> removed = std::move(found->second);
  dictionary_.erase(found);
  if (out) *out = std::move(removed);
  return true;
}

bool DictionaryValue::RemovePath(const std::string& path, std::unique_ptr<Value>* out) {
  // Splits at the first dot and recurses on the rest, so that emptied dictionaries can be dropped
  // from the innermost outwards as the calls return. Removing "a.b.c" from {a:{b:{c:1}}} drops "b"
  // from "a", then "a" itself.
  size_t dot = path.find('.');
  if (dot == std::string::npos) return RemoveDirect(path, out);
  std::string key = path.substr(0, dot);
  auto found = dictionary_.find(key);
  DictionaryValue* child =
      found == dictionary_.end() ? nullptr : ChildDictionary(found->second.get());
  if (child == nullptr || !child->RemovePath(path.substr(dot + 1), out)) return false;
  // Reached only after a successful removal, so a failed call changes nothing. This deletes child,
  // which must not be used afterwards.
  if (child->empty()) RemoveDirect(key, nullptr);
  return true;
}

void DictionaryValue::Swap(DictionaryValue* other) { dictionary_.swap(other->dictionary_); }

// ListValue

ListValue::ListValue() : Value(TYPE_LIST) {}
ListValue::~ListValue() = default;

bool ListValue::AsList(ListValue** out) {
  if (out) *out = this;
  return true;
}

bool ListValue::AsList(const ListValue** out) const {
  if (out) *out = this;
  return true;
}

Value* ListValue::Clone() const {
  auto* copy = new ListValue();
  for (const auto& element : list_) copy->Append(element->Clone());
  return copy;
}

bool ListValue::Equals(const Value* other) const {
  const ListValue* that = nullptr;
  // Equal sizes are checked first, which keeps the index into the other list in range below.
  if (!other->AsList(&that) || that->list_.size() != list_.size()) return false;
  for (size_t i = 0; i < list_.size(); ++i) {
    if (!list_[i]->Equals(that->list_[i].get())) return false;
  }
  return true;
}

const Value* ListValue::Get(size_t index) const {
  return index < list_.size() ? list_[index].get() : nullptr;
}

// Takes ownership. Clone and Equals dereference the elements, so the pointer must not be null; an
// empty slot is a null-kind Value instead.
void ListValue::Append(Value* value) { list_.emplace_back(value); }
void ListValue::AppendBool(bool value) { Append(new FundamentalValue(value)); }
void ListValue::AppendInt(int32_t value) { Append(new FundamentalValue(value)); }
void ListValue::AppendDouble(double value) { Append(new FundamentalValue(value)); }
void ListValue::AppendString(const std::string& value) { Append(new StringValue(value)); }

bool ListValue::Set(size_t index, Value* value) {
  // Refused before the list is changed, so no padding is left behind.
  if (value == nullptr) return false;
  if (index < list_.size()) {
    list_[index].reset(value);
    return true;
  }
  while (list_.size() < index) list_.push_back(Value::CreateNullValue());
  // The list now has exactly index elements, so the value lands at index: setting 3 in a list of
  // one pads 1 and 2 and ends with four elements.
  Append(value);
  return true;
}

bool ListValue::Remove(size_t index, std::unique_ptr<Value>* out) {
  if (index >= list_.size()) return false;
  // Moved out first so the erase, which shifts later elements down by one, does not delete it.
  std::unique_ptr<Value> removed = std::move(list_[index]);
  list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(index));
  if (out) *out = std::move(removed);
  return true;
}

void ListValue::Swap(ListValue* other) { list_.swap(other->list_); }

}  // namespace base
