#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/strings/string16.h"

namespace base {

class DictionaryValue;
class ListValue;
class StringValue;

// A JSON-shaped value tree. Each value answers the accessors of its own kind only; containers own
// their elements and delete them.
class Value {
 public:
  enum Type : int32_t {
    TYPE_NULL = 0,
    TYPE_BOOLEAN = 1,
    TYPE_INTEGER = 2,
    TYPE_DOUBLE = 3,
    TYPE_STRING = 4,
    TYPE_DICTIONARY = 6,
    TYPE_LIST = 7,
  };

  static std::unique_ptr<Value> CreateNullValue();

  virtual ~Value();
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;

  Type GetType() const { return type_; }
  bool IsType(Type type) const { return type_ == type; }

  virtual bool AsBool(bool* out) const;
  virtual bool AsInt(int32_t* out) const;
  virtual bool AsDouble(double* out) const;
  virtual bool AsStringValue(const StringValue** out) const;
  virtual bool AsString16(string16* out) const;
  virtual bool AsString(std::string* out) const;
  virtual bool AsBinary() const;
  virtual bool AsList(ListValue** out);
  virtual bool AsList(const ListValue** out) const;
  virtual bool AsDictionary(DictionaryValue** out);
  virtual bool AsDictionary(const DictionaryValue** out) const;
  // A deep copy owned by the caller.
  virtual Value* Clone() const;
  virtual bool Equals(const Value* other) const;

 protected:
  explicit Value(Type type) : type_(type) {}

 private:
  Type type_;
};

// A boolean, an int32 or a double. A double that is not finite is kept as 0.0.
class FundamentalValue : public Value {
 public:
  explicit FundamentalValue(bool value);
  explicit FundamentalValue(int32_t value);
  explicit FundamentalValue(double value);

  bool AsBool(bool* out) const override;
  bool AsInt(int32_t* out) const override;
  bool AsDouble(double* out) const override;
  Value* Clone() const override;
  bool Equals(const Value* other) const override;

 private:
  union {
    bool boolean_value_;
    int32_t integer_value_;
    double double_value_;
  };
};

// UTF-8 text.
class StringValue : public Value {
 public:
  explicit StringValue(const std::string& value);

  const std::string& GetString() const { return value_; }

  bool AsStringValue(const StringValue** out) const override;
  bool AsString16(string16* out) const override;
  bool AsString(std::string* out) const override;
  Value* Clone() const override;
  bool Equals(const Value* other) const override;

 private:
  std::string value_;
};

// Keys ordered byte-wise. A path names nested dictionaries with "." between the keys; the Direct
// operations take the key as it is, dots included.
class DictionaryValue : public Value {
 public:
  // Walks the entries in key order.
  class Iterator {
   public:
    explicit Iterator(const DictionaryValue& target);

    bool IsAtEnd() const { return it_ == target_.dictionary_.end(); }
    void Advance() { ++it_; }
    const std::string& key() const { return it_->first; }
    const Value& value() const { return *it_->second; }

   private:
    const DictionaryValue& target_;
    std::map<std::string, std::unique_ptr<Value>>::const_iterator it_;
  };

  DictionaryValue();
  ~DictionaryValue() override;

  bool AsDictionary(DictionaryValue** out) override;
  bool AsDictionary(const DictionaryValue** out) const override;
  Value* Clone() const override;
  bool Equals(const Value* other) const override;

  size_t size() const { return dictionary_.size(); }
  bool empty() const { return dictionary_.empty(); }

  // Each Set takes ownership of the value and deletes what stood under the key before.
  void Set(const std::string& path, Value* value);
  void SetInt(const std::string& path, int32_t value);
  void SetString(const std::string& path, const std::string& value);
  void SetDirect(const std::string& key, Value* value);
  void SetBoolDirect(const std::string& key, bool value);
  void SetIntDirect(const std::string& key, int32_t value);
  void SetDoubleDirect(const std::string& key, double value);
  void SetStringDirect(const std::string& key, const std::string& value);

  // Lends the value under `path` (still owned by the dictionary).
  bool Get(const std::string& path, const Value** out) const;
  bool Get(const std::string& path, Value** out);

  // The Remove operations hand the removed value to `out` when given, else delete it.
  virtual bool Remove(const std::string& path, std::unique_ptr<Value>* out);
  virtual bool RemoveDirect(const std::string& key, std::unique_ptr<Value>* out);
  // As Remove, but a dictionary on the path left empty by the removal goes too.
  virtual bool RemovePath(const std::string& path, std::unique_ptr<Value>* out);
  virtual void Swap(DictionaryValue* other);

 private:
  std::map<std::string, std::unique_ptr<Value>> dictionary_;
};

class ListValue : public Value {
 public:
  ListValue();
  ~ListValue() override;

  bool AsList(ListValue** out) override;
  bool AsList(const ListValue** out) const override;
  Value* Clone() const override;
  bool Equals(const Value* other) const override;

  size_t GetSize() const { return list_.size(); }
  bool empty() const { return list_.empty(); }
  // Lends the element at `index`, null when out of range.
  const Value* Get(size_t index) const;

  void Append(Value* value);
  void AppendBool(bool value);
  void AppendInt(int32_t value);
  void AppendDouble(double value);
  void AppendString(const std::string& value);
  // Replaces the element at `index`; beyond the end the list is first padded with nulls. False
  // for a null value.
  bool Set(size_t index, Value* value);
  virtual bool Remove(size_t index, std::unique_ptr<Value>* out);
  virtual void Swap(ListValue* other);

 private:
  std::vector<std::unique_ptr<Value>> list_;
};

}  // namespace base
