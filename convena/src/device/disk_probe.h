#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ovdev {

// The disk queries behind the disk serial reader. Drive N is the N-th whole disk of
// "<root>/sys/block" in name order (no loop, ram, zram, device-mapper, md or nbd devices, none
// marked removable). Tests replace the queries that need real devices.
class DiskProbe {
 public:
  explicit DiskProbe(std::string root);
  virtual ~DiskProbe();

  // ATA IDENTIFY DEVICE data (256 words, host order) through the drive's own identify ioctl.
  virtual bool SmartIdentify(int drive, uint16_t* words) const;
  // The SCSI miniport identify has no counterpart here: never answers.
  virtual bool ScsiMiniportIdentify(int controller, int target, uint16_t* words) const;
  // The serial text the storage stack reports for the drive (NVMe, virtio, SCSI VPD page 0x80),
  // at most 999 bytes. True when the drive exists, even without a serial.
  virtual bool QueryStorageSerial(int drive, std::string* text) const;
  // The media serial number query has no counterpart here: never answers.
  virtual bool QueryMediaSerial(int drive, std::string* text) const;
  // ATA IDENTIFY DEVICE through an ATA PASS-THROUGH(16) command.
  virtual bool SmartIdentifyPassThrough(int drive, uint16_t* words) const;

  std::vector<std::string> WholeDisks() const;

 protected:
  // The device node of drive N, or empty when there is none or the root is a fake tree.
  std::string DeviceNode(int drive) const;

  const std::string root_;
};

}  // namespace ovdev
