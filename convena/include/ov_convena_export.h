// Marks the functions the kit library exports to its hosts.
#pragma once

#define OV_CONVENA_EXPORT __attribute__((visibility("default")))
