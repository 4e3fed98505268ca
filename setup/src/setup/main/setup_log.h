#pragma once

// Log calls of the installer application: the record is only formatted when its level passes.

#include "setup_base/log/log.h"

#define SETUP_LOG(level, ...)                                                         \
  do {                                                                                \
    if (static_cast<uint32_t>(level) <= ::obase::Log_Impl::GetInstance()->GetLevel()) \
      ::obase::LogWriter{(level), __LINE__, __FILE__}.PrintA(__VA_ARGS__);            \
  } while (0)

#define SETUP_LOG_APP(...) SETUP_LOG(::obase::LV_APP, __VA_ARGS__)
#define SETUP_LOG_ERR(...) SETUP_LOG(::obase::LV_ERR, __VA_ARGS__)
