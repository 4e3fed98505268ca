#include "device/disk_probe.h"

#include <fcntl.h>
#include <linux/hdreg.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

#include "common/scoped_fd.h"
#include "device/sysfs_reader.h"

namespace ovdev {
namespace {

constexpr size_t kMaxSerialText = 999;

bool IsWholeDiskName(const std::string& name) {
  static const char* const kSkipped[] = {"loop", "ram", "zram", "dm-", "md", "nbd"};
  for (const char* prefix : kSkipped) {
    if (name.compare(0, std::strlen(prefix), prefix) == 0) return false;
  }
  return true;
}

void WordsFromBytes(const uint8_t* bytes, uint16_t* words) {
  for (int i = 0; i < 256; ++i) {
    words[i] = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
}

// A read-only, non-blocking descriptor of a device node; none for an empty node name.
common::ScopedFd OpenDevice(const std::string& node) {
  return common::ScopedFd(node.empty() ? -1
                                       : ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
}

// The VPD unit serial number page: the text at bytes 4 to 4 + page length.
std::string VpdSerial(const std::string& page) {
  if (page.size() < 4) return std::string();
  size_t length = (static_cast<uint8_t>(page[2]) << 8) | static_cast<uint8_t>(page[3]);
  std::string text = page.substr(4, std::min(length, page.size() - 4));
  return text.substr(0, text.find('\0'));
}

}  // namespace

DiskProbe::DiskProbe(std::string root) : root_(std::move(root)) {}

DiskProbe::~DiskProbe() = default;

std::vector<std::string> DiskProbe::WholeDisks() const {
  std::vector<std::string> disks;
  const std::string block = UnderRoot(root_, "sys/block");
  for (const std::string& name : ListFolder(block)) {
    if (!IsWholeDiskName(name)) continue;
    std::string removable;
    if (ReadAttribute(block + "/" + name + "/removable", &removable) && removable == "1") continue;
    disks.push_back(name);
  }
  return disks;
}

std::string DiskProbe::DeviceNode(int drive) const {
  if (root_ != "/") return std::string();
  std::vector<std::string> disks = WholeDisks();
  if (drive < 0 || static_cast<size_t>(drive) >= disks.size()) return std::string();
  return "/dev/" + disks[drive];
}

bool DiskProbe::SmartIdentify(int drive, uint16_t* words) const {
  common::ScopedFd fd = OpenDevice(DeviceNode(drive));
  if (fd.get() < 0) return false;
  uint8_t identify[512] = {};
  if (::ioctl(fd.get(), HDIO_GET_IDENTITY, identify) != 0) return false;
  WordsFromBytes(identify, words);
  return true;
}

bool DiskProbe::ScsiMiniportIdentify(int, int, uint16_t*) const { return false; }

bool DiskProbe::QueryStorageSerial(int drive, std::string* text) const {
  std::vector<std::string> disks = WholeDisks();
  if (drive < 0 || static_cast<size_t>(drive) >= disks.size()) return false;
  const std::string base = UnderRoot(root_, "sys/block/" + disks[drive]);
  std::string serial;
  if (!ReadAttribute(base + "/device/serial", &serial) &&
      !ReadAttribute(base + "/serial", &serial)) {
    std::string page;
    if (ReadSmallFile(base + "/device/vpd_pg80", 4 + 0xFFFF, &page)) serial = VpdSerial(page);
  }
  serial = serial.substr(0, serial.find('\0'));
  if (serial.size() > kMaxSerialText) serial.resize(kMaxSerialText);
  *text = serial;
  return true;
}

bool DiskProbe::QueryMediaSerial(int, std::string*) const { return false; }

bool DiskProbe::SmartIdentifyPassThrough(int drive, uint16_t* words) const {
  common::ScopedFd fd = OpenDevice(DeviceNode(drive));
  if (fd.get() < 0) return false;
  uint8_t cdb[16] = {};
  cdb[0] = 0x85;    // ATA PASS-THROUGH(16)
  cdb[1] = 4 << 1;  // PIO data-in
  cdb[2] = 0x0E;    // to the host, length in blocks, taken from the sector count
  cdb[6] = 1;       // one sector
  cdb[14] = 0xEC;   // IDENTIFY DEVICE
  uint8_t identify[512] = {};
  uint8_t sense[32] = {};
  sg_io_hdr_t header;
  std::memset(&header, 0, sizeof(header));
  header.interface_id = 'S';
  header.dxfer_direction = SG_DXFER_FROM_DEV;
  header.cmd_len = sizeof(cdb);
  header.mx_sb_len = sizeof(sense);
  header.dxfer_len = sizeof(identify);
  header.dxferp = identify;
  header.cmdp = cdb;
  header.sbp = sense;
  header.timeout = 10000;
  if (::ioctl(fd.get(), SG_IO, &header) != 0) return false;
  if ((header.info & SG_INFO_OK_MASK) != SG_INFO_OK) return false;
  WordsFromBytes(identify, words);
  return true;
}

}  // namespace ovdev
