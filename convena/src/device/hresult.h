#pragma once

#include <cstdint>

namespace ovdev {

// Status values of the device identity, kept in their Windows form because callers test
// `>= 0` for success and compare the failure values.
using HRESULT = int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

inline bool Succeeded(HRESULT status) { return status >= 0; }

}  // namespace ovdev
