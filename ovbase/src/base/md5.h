#pragma once

// RFC 1321 MD5 under the base runtime's names; the one implementation lives in common.

#include "common/md5.h"

namespace base {

using common::MD5Context;
using common::MD5Digest;
using common::MD5DigestToBase16;
using common::MD5Final;
using common::MD5Init;
using common::MD5Sum;
using common::MD5Transform;
using common::MD5Update;

}  // namespace base
