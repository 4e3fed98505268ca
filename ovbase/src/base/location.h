#pragma once

namespace base {

// Where a task was posted from. The texts are static and not owned.
class Location {
 public:
  Location(const char* function_name, const char* file_name, int line, const void* program_counter);
  // "Unknown", "Unknown", -1, no program counter.
  Location();
  Location(const Location& other) = default;
  Location& operator=(const Location& other) = default;

  const char* function_name() const { return function_name_; }
  const char* file_name() const { return file_name_; }
  int line_number() const { return line_number_; }
  const void* program_counter() const { return program_counter_; }

 private:
  const char* function_name_;
  const char* file_name_;
  int line_number_;
  const void* program_counter_;
};

// An address inside the calling code (the return address of this call).
const void* GetProgramCounter();

}  // namespace base

#define FROM_HERE_WITH_EXPLICIT_FUNCTION(function_name) \
  ::base::Location(function_name, __FILE__, __LINE__, ::base::GetProgramCounter())

#define FROM_HERE FROM_HERE_WITH_EXPLICIT_FUNCTION(__func__)
