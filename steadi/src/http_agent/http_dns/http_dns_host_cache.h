#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ov_base/json_cache_store.h"

namespace ov_steadi {

struct HttpDNSHostEntry {
  std::string host;
  std::vector<std::string> ipv4;
  // In square brackets.
  std::vector<std::string> ipv6;
  int32_t ttl_ms = 0;
  int64_t inserted_at = 0;
  int64_t refresh_at = 0;
  int64_t expire_at = 0;
};

enum HostLookupResult { Fresh = 1, Stale = 2, Missing = 3 };

using HostAddressMap = std::map<std::string, std::list<std::string>>;

// Canonical text of an address of the family (1 IPv4, 2 IPv6 in brackets), or empty when the
// text is no IP literal of that family: peers never put names or paths into our URLs.
std::string CanonicalAddress(const std::string& text, int family);

// Resolved hosts with their times to live: fresh until 0.75 of the ttl, stale until 0.9, then
// missing. Safe from any thread.
class HttpDNSHostCache {
 public:
  void InsertHostEntry(const std::string& host, int64_t now, int32_t ttl_ms,
                       const std::vector<std::string>& ipv4, const std::vector<std::string>& ipv6,
                       bool refresh_now);
  // Family 1 IPv4, 2 IPv6, else both (IPv4 first).
  HostLookupResult LookupHost(int32_t family, const std::string& host, std::list<std::string>& out,
                              int64_t now);

  // Imports every member of the host cache file (the store is opened by the caller).
  void Load(ov_base::JsonCacheStore& store, int64_t now);
  // Stores the hosts of a domain answer that were asked for, then writes the file at
  // `file_path`. False when the answer is not a success (nothing changes then).
  bool ParseQueryResponse(const std::string& body, const std::set<std::string>& asked,
                          const std::string& file_path, int64_t now);
  // Writes every entry to the file at `file_path` in the cache store's format. Each entry's
  // member text is kept from the last save and made anew only when the entry changed, so a save
  // costs about one write of the file's bytes. False when the file is not written: above the
  // JSON size limit (it could not be read back), or the write failed. An empty path (no data
  // folder) writes nothing: the cache stays in memory.
  bool Save(const std::string& file_path);

  size_t size();

 private:
  void ImportEntry(const std::string& host, const std::string& text, int64_t now);
  // Brings the kept member texts up to date (all of them when none are kept); called with
  // save_mutex_ held.
  void RefreshMemberTexts();
  // Drops the kept member texts and the pending changes; called with save_mutex_ held.
  void ForgetMemberTexts();

  std::recursive_mutex mutex_;
  std::map<std::string, HttpDNSHostEntry> entries_;
  // Hosts inserted since their member text was last made (keys of entries_, which are never
  // removed; a host may be listed twice); under mutex_.
  std::vector<const std::string*> changed_;

  // Taken before mutex_, so saves write the file one after another, the latest last.
  std::mutex save_mutex_;
  // '"host": "<entry JSON, escaped>"' per host, in host order, and their total size; under
  // save_mutex_.
  std::map<std::string, std::string> member_texts_;
  size_t member_bytes_ = 0;
  // The file's text, its capacity kept from one save to the next.
  std::string file_text_;
};

}  // namespace ov_steadi
