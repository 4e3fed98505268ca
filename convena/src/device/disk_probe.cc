/*
 * Answers serial number and identify queries about the machine's disks, from sysfs files or from
 * commands sent to device nodes. A drive number is a position in WholeDisks, which is listed anew
 * for each query, so it keeps its meaning only while the set of disks stays the same. The
 * pass-through and media queries end in ScsiRead, which sends one SG_IO command, while
 * SmartIdentify issues its own ioctl. QueryStorageSerial reads files alone and therefore also
 * works below a fake root. EveryUserDiskProbe wraps another probe and lets only that file query
 * through.
 */
#include "device/disk_probe.h"

#include <fcntl.h>
#include <linux/hdreg.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/file_read.h"
#include "common/scoped_fd.h"
#include "device/sysfs_reader.h"

namespace ovdev {
namespace {

constexpr size_t kMaxSerialText = 999;

// Compares prefixes, so "md" also drops "md0" and "md127". "zram" needs its own entry because
// "ram" matches only at the start of a name.
bool IsWholeDiskName(const std::string& name) {
  static const char* const kSkipped[] = {"loop", "ram", "zram", "dm-", "md", "nbd"};
  for (const char* prefix : kSkipped) {
    if (name.compare(0, std::strlen(prefix), prefix) == 0) return false;
  }
  return true;
}

// Identify data arrives with the low byte of each word first: bytes 0x34 0x12 become 0x1234 on any
// host. Needs 512 bytes in and room for 256 words out.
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
  // The four header bytes must be there, or substr(4) could throw. The page length in bytes 2 and
  // 3 is big-endian and is clipped to what was really read, so a page cut short gives a shorter
  // serial.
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
    // A disk is left out only when the attribute can be read and says "1"; one without a readable
    // attribute stays in the list.
    if (ReadAttribute(block + "/" + name + "/removable", &removable) && removable == "1") continue;
    disks.push_back(name);
  }
  return disks;
}

std::string DiskProbe::DeviceNode(int drive) const {
  std::vector<std::string> disks = WholeDisks();
  // The sign is tested first, because a negative drive cast to size_t would become a huge number.
  if (drive < 0 || static_cast<size_t>(drive) >= disks.size()) return std::string();
  return UnderRoot(root_, "dev/" + disks[drive]);
}

bool DiskProbe::SmartIdentify(int drive, uint16_t* words) const {
  if (root_ != "/") return false;
  common::ScopedFd fd = OpenDevice(DeviceNode(drive));
  if (fd.get() < 0) return false;
  uint8_t identify[512] = {};
  if (::ioctl(fd.get(), HDIO_GET_IDENTITY, identify) != 0) return false;
  WordsFromBytes(identify, words);
  return true;
}

bool DiskProbe::ScsiMiniportIdentify(int controller, int target, uint16_t* words) const {
  // The disk whose SCSI address ("host:channel:target:lun", the name of its device link) is on
  // that controller, at that target, unit 0.
  const std::string block = UnderRoot(root_, "sys/block");
  for (const std::string& disk : WholeDisks()) {
    const std::string address = LinkTargetName(block + "/" + disk + "/device");
    unsigned host = 0, channel = 0, id = 0, lun = 0;
    char end = 0;
    // The trailing %c detects leftover text: "2:0:1:0" converts four fields and is accepted,
    // "2:0:1:0x" converts five and is skipped. The channel is parsed but not compared, so disks on
    // different channels can match the same controller and target.
    if (std::sscanf(address.c_str(), "%u:%u:%u:%u%c", &host, &channel, &id, &lun, &end) != 4 ||
        host != static_cast<unsigned>(controller) || id != static_cast<unsigned>(target) ||
        lun != 0) {
      continue;
    }
    // The first disk that matches decides the answer; if its command fails, no later disk is
    // tried.
    return AtaIdentify(UnderRoot(root_, "dev/" + disk), words);
  }
  return false;
}

bool DiskProbe::QueryStorageSerial(int drive, std::string* text) const {
  std::vector<std::string> disks = WholeDisks();
  if (drive < 0 || static_cast<size_t>(drive) >= disks.size()) return false;
  const std::string base = UnderRoot(root_, "sys/block/" + disks[drive]);
  std::string serial;
  // The sources are tried in order, and the second attribute is read only if the first cannot be.
  // An attribute that reads as empty still counts as read, so the VPD page is not consulted then.
  if (!ReadAttribute(base + "/device/serial", &serial) &&
      !ReadAttribute(base + "/serial", &serial)) {
    std::string page;
    // Four header bytes plus the largest length a 16-bit field can state, so a full page fits.
    if (common::ReadFilePrefix(base + "/device/vpd_pg80", 4 + 0xFFFF, &page))
      serial = VpdSerial(page);
  }
  serial = serial.substr(0, serial.find('\0'));
  if (serial.size() > kMaxSerialText) serial.resize(kMaxSerialText);
  *text = serial;
  return true;
}

bool DiskProbe::QueryMediaSerial(int drive, std::string* text) const {
  const std::string node = DeviceNode(drive);
  if (node.empty()) return false;
  // READ MEDIA SERIAL NUMBER: SERVICE ACTION IN(12), service action 01h; the reply is a 4-byte
  // big-endian length followed by the serial.
  uint8_t reply[4 + kMaxSerialText + 1] = {};
  uint8_t cdb[12] = {};
  cdb[0] = 0xAB;
  cdb[1] = 0x01;
  // Low half of the big-endian allocation length: the reply buffer is 4 + 999 + 1 = 1004 bytes,
  // 0x03EC, so byte 8 is 0x03 and byte 9 is 0xEC.
  cdb[8] = static_cast<uint8_t>(sizeof(reply) >> 8);
  cdb[9] = static_cast<uint8_t>(sizeof(reply) & 0xFF);
  if (!ScsiRead(node, cdb, sizeof(cdb), reply, sizeof(reply))) return false;
  const size_t length =
      (static_cast<size_t>(reply[0]) << 24) | (reply[1] << 16) | (reply[2] << 8) | reply[3];
  // The length comes from the device, so it is limited to the 1000 bytes behind the length field
  // before the text is built. The cut to 999 bytes follows after the first NUL has ended the text.
  std::string serial(reinterpret_cast<const char*>(reply + 4), std::min(length, sizeof(reply) - 4));
  serial = serial.substr(0, serial.find('\0'));
  if (serial.size() > kMaxSerialText) serial.resize(kMaxSerialText);
  *text = serial;
  return true;
}

bool DiskProbe::SmartIdentifyPassThrough(int drive, uint16_t* words) const {
  const std::string node = DeviceNode(drive);
  return !node.empty() && AtaIdentify(node, words);
}

// Shared by ScsiMiniportIdentify and SmartIdentifyPassThrough, which differ only in how they find
// the node. `words` is written only when the command succeeds.
bool DiskProbe::AtaIdentify(const std::string& node, uint16_t* words) const {
  uint8_t cdb[16] = {};
  cdb[0] = 0x85;    // ATA PASS-THROUGH(16)
  cdb[1] = 4 << 1;  // PIO data-in
  cdb[2] = 0x0E;    // to the host, length in blocks, taken from the sector count
  cdb[6] = 1;       // one sector
  cdb[14] = 0xEC;   // IDENTIFY DEVICE
  uint8_t identify[512] = {};
  if (!ScsiRead(node, cdb, sizeof(cdb), identify, sizeof(identify))) return false;
  WordsFromBytes(identify, words);
  return true;
}

// `data` must hold `length` bytes, and may have been partly filled even when the result is false.
bool DiskProbe::ScsiRead(const std::string& node, const uint8_t* cdb, size_t cdb_length,
                         uint8_t* data, size_t length) const {
  if (root_ != "/") return false;
  common::ScopedFd fd = OpenDevice(node);
  if (fd.get() < 0) return false;
  uint8_t sense[32] = {};
  sg_io_hdr_t header;
  std::memset(&header, 0, sizeof(header));
  header.interface_id = 'S';
  header.dxfer_direction = SG_DXFER_FROM_DEV;
  header.cmd_len = static_cast<unsigned char>(cdb_length);
  header.mx_sb_len = sizeof(sense);
  header.dxfer_len = static_cast<unsigned int>(length);
  header.dxferp = data;
  header.cmdp = const_cast<uint8_t*>(cdb);
  header.sbp = sense;
  // In milliseconds, so one unresponsive drive can hold the caller for about ten seconds.
  header.timeout = 10000;
  if (::ioctl(fd.get(), SG_IO, &header) != 0) return false;
  // A successful ioctl only means that the request was carried out; errors of the device, host or
  // driver show up in the info bits.
  return (header.info & SG_INFO_OK_MASK) == SG_INFO_OK;
}

// `probe` must not be null. The base class is initialized first, so root() is read before the
// pointer is moved into probe_.
EveryUserDiskProbe::EveryUserDiskProbe(std::shared_ptr<const DiskProbe> probe)
    : DiskProbe(probe->root()), probe_(std::move(probe)) {}

// Answering false here and in the other device queries makes ReadDiskSerial pass over those
// methods and rely on QueryStorageSerial.
bool EveryUserDiskProbe::SmartIdentify(int, uint16_t*) const { return false; }

bool EveryUserDiskProbe::ScsiMiniportIdentify(int, int, uint16_t*) const { return false; }

bool EveryUserDiskProbe::QueryStorageSerial(int drive, std::string* text) const {
  // Goes to the wrapped probe and not to the base class, so an override in that probe still takes
  // effect.
  return probe_->QueryStorageSerial(drive, text);
}

bool EveryUserDiskProbe::QueryMediaSerial(int, std::string*) const { return false; }

bool EveryUserDiskProbe::SmartIdentifyPassThrough(int, uint16_t*) const { return false; }

}  // namespace ovdev
