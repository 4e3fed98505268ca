/*
 * Stores the source position and code address that the FROM_HERE macros capture.
 */
#include "base/location.h"

namespace base {

Location::Location(const char* function_name, const char* file_name, int line,
                   const void* program_counter)
    : function_name_(function_name),
      file_name_(file_name),
      line_number_(line),
      program_counter_(program_counter) {}

Location::Location()
    : function_name_("Unknown"),
      file_name_("Unknown"),
      line_number_(-1),
      program_counter_(nullptr) {}

// Inlined, this would return the caller's own return address, not one inside the caller.
__attribute__((noinline)) const void* GetProgramCounter() { return __builtin_return_address(0); }

}  // namespace base
