#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "device/disk_probe.h"

namespace ovdev {

// The reader fills a caller's buffer of this size with a NUL-terminated text of at most 259
// characters. It keeps no state of its own, so it may run on several threads at once.
constexpr size_t kDiskSerialBufferSize = 260;

// Tries the four methods in order; the first that answers (even without a serial) ends the
// search. Non-zero when one answered. The first form probes the machine below the settings'
// root.
int ReadDiskSerial(char* result);
int ReadDiskSerial(const DiskProbe& probe, char* result);

int ReadDiskSmartAdmin(const DiskProbe& probe, char* result);
int ReadDiskScsiMiniport(const DiskProbe& probe, char* result);
int ReadDiskStorageQuery(const DiskProbe& probe, char* result);
int ReadDiskSmartIdentify(const DiskProbe& probe, char* result);

// Takes the serial number (words 10 to 19) of one IDENTIFY reply into an empty result buffer.
void TakeIdentifySerial(const uint16_t* words, char* result);

// Each byte as two upper-case hexadecimal digits; a negative count means up to the first NUL.
std::string HexEncodeBytes(const uint8_t* bytes, int count);

// The text a storage query's serial T stands for: its hexadecimal decoding (pairs swapped) when
// that reads as letters, digits, spaces and hyphens, else T.
std::string DecodeStorageSerial(const std::string& text);

}  // namespace ovdev
