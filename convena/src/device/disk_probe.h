#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ovdev {

// The disk queries behind the disk serial reader. Drive N is the N-th whole disk of
// "<root>/sys/block" in name order (no loop, ram, zram, device-mapper, md or nbd devices, none
// marked removable); SCSI controller C, target T is the whole disk at SCSI address C:*:T:0. The
// device queries go through the SCSI generic interface (SG_IO) or the drive's own ioctl, need
// root or the disk group, and are issued only when the root is "/": a fake tree has no kernel
// behind it. Tests replace the queries, or only the SCSI command.
class DiskProbe {
 public:
  explicit DiskProbe(std::string root);
  virtual ~DiskProbe();

  // ATA IDENTIFY DEVICE data (256 words, host order) through the drive's own identify ioctl.
  virtual bool SmartIdentify(int drive, uint16_t* words) const;
  // ATA IDENTIFY DEVICE of the disk at a SCSI controller and target, through ATA PASS-THROUGH.
  virtual bool ScsiMiniportIdentify(int controller, int target, uint16_t* words) const;
  // The serial text the storage stack reports for the drive (NVMe, virtio, SCSI VPD page 0x80),
  // at most 999 bytes. True when the drive exists, even without a serial. Every user can read
  // these files.
  virtual bool QueryStorageSerial(int drive, std::string* text) const;
  // The serial of the medium in the drive (SCSI READ MEDIA SERIAL NUMBER), at most 999 bytes.
  virtual bool QueryMediaSerial(int drive, std::string* text) const;
  // ATA IDENTIFY DEVICE through an ATA PASS-THROUGH(16) command.
  virtual bool SmartIdentifyPassThrough(int drive, uint16_t* words) const;

  std::vector<std::string> WholeDisks() const;
  const std::string& root() const { return root_; }

 protected:
  // Runs one SCSI command that reads `length` bytes from the device node into `data` (SG_IO).
  // False when the node cannot be opened or the device, its driver or the host reports an error.
  virtual bool ScsiRead(const std::string& node, const uint8_t* cdb, size_t cdb_length,
                        uint8_t* data, size_t length) const;
  // The device node of drive N, or empty when there is none.
  std::string DeviceNode(int drive) const;

  const std::string root_;

 private:
  bool AtaIdentify(const std::string& node, uint16_t* words) const;
};

// The queries of `probe` that every user of the machine may make: the storage stack's serial
// files. The device queries, which answer only for root or the disk group, never answer here,
// so what is derived from the answers is the same whoever asks.
class EveryUserDiskProbe : public DiskProbe {
 public:
  explicit EveryUserDiskProbe(std::shared_ptr<const DiskProbe> probe);

  bool SmartIdentify(int drive, uint16_t* words) const override;
  bool ScsiMiniportIdentify(int controller, int target, uint16_t* words) const override;
  bool QueryStorageSerial(int drive, std::string* text) const override;
  bool QueryMediaSerial(int drive, std::string* text) const override;
  bool SmartIdentifyPassThrough(int drive, uint16_t* words) const override;

 private:
  std::shared_ptr<const DiskProbe> probe_;
};

}  // namespace ovdev
