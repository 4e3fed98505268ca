// The kit's log record: KIT_LOG(level) << ... << ALOGEnd() writes a line of module "convena" that
// names its source file by the path below convena/ without the extension, e.g.
// "src/services/auth_service". The name is cut from __FILE__ at compile time, once per call site.
#pragma once

#include <cstddef>

#include "alog/alog_stream.h"

namespace ovroom {
namespace kit_log_internal {

template <std::size_t N>
struct SourceName {
  char text[N];
};

// The part of `path` below its last "convena/" folder (all of it without one), less the extension
// of its last component.
template <std::size_t N>
constexpr SourceName<N> MakeSourceName(const char (&path)[N]) {
  constexpr char kRoot[] = "convena/";
  constexpr std::size_t kRootLength = sizeof(kRoot) - 1;
  const std::size_t length = N - 1;
  std::size_t begin = 0;
  for (std::size_t i = 0; i + kRootLength <= length; ++i) {
    bool match = i == 0 || path[i - 1] == '/';
    for (std::size_t k = 0; match && k < kRootLength; ++k) match = path[i + k] == kRoot[k];
    if (match) begin = i + kRootLength;
  }
  std::size_t end = length;
  for (std::size_t i = begin; i < length; ++i) {
    if (path[i] == '/') end = length;
    if (path[i] == '.') end = i;
  }
  SourceName<N> name{};
  for (std::size_t i = begin; i < end; ++i) name.text[i - begin] = path[i];
  return name;
}

}  // namespace kit_log_internal
}  // namespace ovroom

#define KIT_LOG(level)                                            \
  ALogStream().Init(                                              \
      "convena",                                                  \
      [] {                                                        \
        static constexpr auto kit_log_source =                    \
            ::ovroom::kit_log_internal::MakeSourceName(__FILE__); \
        return kit_log_source.text;                               \
      }(),                                                        \
      __LINE__, nullptr, (level))
