#pragma once

#include <memory>
#include <string>

namespace base {

// The process environment. Names and values are UTF-8.
class Environment {
 public:
  virtual ~Environment();

  static std::unique_ptr<Environment> Create();

  // `result` may be null (presence only). A name that is not found is retried once in the other
  // ASCII case (upper case when it starts with a-z, lower case when it starts with A-Z).
  virtual bool GetVar(const char* variable_name, std::string* result) = 0;
  virtual bool HasVar(const char* variable_name);
  virtual bool SetVar(const char* variable_name, const std::string& new_value) = 0;
  virtual bool UnSetVar(const char* variable_name) = 0;
};

// The only implementation: the process's own environment, every access under one process-wide
// lock (the C library's environment functions are not thread-safe).
class EnvironmentImpl : public Environment {
 public:
  bool GetVar(const char* variable_name, std::string* result) override;
  bool SetVar(const char* variable_name, const std::string& new_value) override;
  bool UnSetVar(const char* variable_name) override;

 private:
  bool GetVarImpl(const std::string& variable_name, std::string* result);
};

}  // namespace base
