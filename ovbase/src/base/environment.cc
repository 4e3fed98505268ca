/*
 * Reads and changes environment variables through the C library, with each getenv, setenv and
 * unsetenv call made under one shared mutex. HasVar is a GetVar without a result, and GetVar takes
 * the lock separately for each of its lookups.
 */
#include "base/environment.h"

#include <cstdlib>
#include <mutex>

#include "base/strings/string_util.h"

namespace base {

namespace {

std::mutex& EnvironmentMutex() {
  // Never deleted, so code that runs during process exit can still lock it.
  static std::mutex* mutex = new std::mutex;
  return *mutex;
}

}  // namespace

Environment::~Environment() = default;

std::unique_ptr<Environment> Environment::Create() { return std::make_unique<EnvironmentImpl>(); }

bool Environment::HasVar(const char* variable_name) { return GetVar(variable_name, nullptr); }

bool EnvironmentImpl::GetVar(const char* variable_name, std::string* result) {
  std::string name = variable_name ? variable_name : "";
  if (GetVarImpl(name, result)) return true;
  if (name.empty()) return false;
  char first = name[0];
  // The first letter alone picks the case for the whole name: "Path" is retried as "path", not
  // "PATH".
  if (first >= 'a' && first <= 'z') return GetVarImpl(ToUpperASCII(name), result);
  if (first >= 'A' && first <= 'Z') return GetVarImpl(ToLowerASCII(name), result);
  return false;
}

bool EnvironmentImpl::GetVarImpl(const std::string& variable_name, std::string* result) {
  if (variable_name.empty()) return false;
  std::lock_guard<std::mutex> hold(EnvironmentMutex());
  const char* value = getenv(variable_name.c_str());
  if (!value) return false;
  // Copied while the lock is held, since a later setenv may invalidate the pointer from getenv.
  if (result) *result = value;
  return true;
}

bool EnvironmentImpl::SetVar(const char* variable_name, const std::string& new_value) {
  std::lock_guard<std::mutex> hold(EnvironmentMutex());
  return setenv(variable_name, new_value.c_str(), 1) == 0;
}

bool EnvironmentImpl::UnSetVar(const char* variable_name) {
  std::lock_guard<std::mutex> hold(EnvironmentMutex());
  return unsetenv(variable_name) == 0;
}

}  // namespace base
