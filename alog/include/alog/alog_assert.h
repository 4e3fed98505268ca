// Failed assertions become fatal log lines; they never stop the program.
#pragma once

#include <cstdint>

extern "C" {
// Exported from convena under this plain name for the host and the log writer itself.
__attribute__((visibility("default"))) int32_t __ASSERT(const char* file, int32_t line,
                                                        const char* function,
                                                        const char* expression);
}

// As __ASSERT, with a printf-style message after the expression.
int32_t __ASSERT_PRINTF(const char* file, int32_t line, const char* function,
                        const char* expression, const char* pattern, ...)
    __attribute__((format(printf, 5, 6)));

// Records `text` as the failed expression when `cond` is false.
#define ALOG_CHECK(file, line, cond, text) ((cond) ? 0 : __ASSERT((file), (line), __func__, (text)))
