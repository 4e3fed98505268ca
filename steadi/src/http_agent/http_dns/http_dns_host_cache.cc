/*
 * Keeps the addresses of resolved hosts in memory, grades them by age on lookup and mirrors them
 * to a JSON file. Loading imports that file's members; a server answer is checked, its hosts are
 * inserted and the file is saved. Each insertion marks its host as changed, and a save makes new
 * text for the marked hosts before joining all the texts into one object. Lookups and insertions
 * need only the entry lock, so they go on while a save writes to disk.
 */
#include "http_agent/http_dns/http_dns_host_cache.h"

#include <cctype>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "http_agent/http_dns/http_dns_protocol.h"
#include "ov_base/json11_format.h"
#include "ov_base/json_text_limit.h"
#include "ov_base/log.h"
#include "ov_base/url_utils.h"
#include "platform/fsutil/atomic_file.h"

namespace ov_steadi {
namespace {

constexpr int64_t kMinLoadedTtlMs = 3000;
constexpr int64_t kMaxLoadedTtlMs = 300000;

// The valid addresses of the family among the strings of a JSON array, in canonical form.
std::vector<std::string> AddressList(const nlohmann::json& object, const char* name, int family) {
  std::vector<std::string> out;
  // A missing or malformed array gives an empty list, which InsertHostEntry takes as "keep the
  // addresses already known".
  if (!object.is_object() || !object.contains(name) || !object[name].is_array()) return out;
  for (const nlohmann::json& item : object[name]) {
    if (!item.is_string()) continue;
    const std::string address = CanonicalAddress(item.get<std::string>(), family);
    if (address.empty()) {
      STEADI_LOG(ov_base::LV_WAR) << "[http dns] Not an address of family " << family
                                  << ", ignored: " << item.get<std::string>();
      continue;
    }
    out.push_back(address);
  }
  return out;
}

int32_t ClampToInt32(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < 0) return 0;
  return static_cast<int32_t>(value);
}

// Whether the address text is written into JSON as it is: IP literals always are.
bool NeedsNoEscapes(const std::string& text) {
  for (char ch : text) {
    if (!std::isxdigit(static_cast<unsigned char>(ch)) && ch != '.' && ch != ':' && ch != '[' &&
        ch != ']') {
      return false;
    }
  }
  return true;
}

void AppendAddressArray(const std::vector<std::string>& addresses, std::string* out) {
  *out += '[';
  for (size_t i = 0; i < addresses.size(); ++i) {
    if (i) *out += ", ";
    if (NeedsNoEscapes(addresses[i])) {
      *out += '"';
      *out += addresses[i];
      *out += '"';
    } else {
      *out += ov_base::Json11Dump(addresses[i]);
    }
  }
  *out += ']';
}

// The entry as json11 writes {"cache_expired_time", "ipv4", "ipv6", "ttl"}, made without a
// document: a save after a restart makes one for every host.
std::string EntryText(const HttpDNSHostEntry& entry) {
  std::string text = "{\"cache_expired_time\": " + std::to_string(entry.expire_at) + ", \"ipv4\": ";
  AppendAddressArray(entry.ipv4, &text);
  text += ", \"ipv6\": ";
  AppendAddressArray(entry.ipv6, &text);
  text += ", \"ttl\": " + std::to_string(entry.ttl_ms) + "}";
  return text;
}

}  // namespace

std::string CanonicalAddress(const std::string& text, int family) {
  ov_base::NetAddress address;
  if (family == 2) {
    // Without a colon the text is refused before it is parsed, so a dotted IPv4 address never
    // passes as family 2.
    if (text.find(':') == std::string::npos ||
        !ov_base::ParseIPLiteral(BracketIPv6(text), address) || address.bytes.size() != 16) {
      return std::string();
    }
    return "[" + ov_base::AddressText(address) + "]";
  }
  // Only the dotted four-part form: "127.1" or hex parts mean other things to other parsers.
  int dots = 0;
  for (char ch : text) {
    if (ch == '.') {
      ++dots;
    } else if (ch < '0' || ch > '9') {
      return std::string();
    }
  }
  // "1.2.3" has two dots and stops here. A text that parses but prints differently is refused
  // below as well, so one address has one accepted spelling.
  if (dots != 3 || !ov_base::ParseIPLiteral(text, address) || address.bytes.size() != 4) {
    return std::string();
  }
  const std::string canonical = ov_base::AddressText(address);
  return canonical == text ? canonical : std::string();
}

void HttpDNSHostCache::InsertHostEntry(const std::string& host, int64_t now, int32_t ttl_ms,
                                       const std::vector<std::string>& ipv4,
                                       const std::vector<std::string>& ipv6, bool refresh_now) {
  // The times are always replaced, but an empty list leaves that family's earlier addresses in
  // place under the new times. With now = 0 and a ttl of 10000 the entry turns stale at 7500 and
  // missing at 9000; with refresh_now it is stale from the start.
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto inserted = entries_.try_emplace(host);
  HttpDNSHostEntry& entry = inserted.first->second;
  entry.host = host;
  entry.inserted_at = now;
  entry.ttl_ms = ttl_ms;
  entry.refresh_at = refresh_now ? now : now + static_cast<int64_t>(ttl_ms * 0.75);
  entry.expire_at = now + static_cast<int64_t>(ttl_ms * 0.9);
  if (!ipv4.empty()) entry.ipv4 = ipv4;
  if (!ipv6.empty()) entry.ipv6 = ipv6;
  // The pointer refers to the key inside the map node, which std::map does not move when other
  // hosts are inserted.
  changed_.push_back(&inserted.first->first);
}

HostLookupResult HttpDNSHostCache::LookupHost(int32_t family, const std::string& host,
                                              std::list<std::string>& out, int64_t now) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  auto found = entries_.find(host);
  if (found == entries_.end()) return Missing;
  const HttpDNSHostEntry& entry = found->second;
  if (family != 2) out.insert(out.end(), entry.ipv4.begin(), entry.ipv4.end());
  if (family != 1) out.insert(out.end(), entry.ipv6.begin(), entry.ipv6.end());
  // This tests the whole output list, so callers pass it in empty. An entry without addresses of
  // the wanted family counts as missing whatever its age.
  if (out.empty()) return Missing;
  // A clock set back before inserted_at matches neither range and gives Missing. The addresses
  // have been appended to out by then, so the caller must go by the result and not by the list.
  if (entry.inserted_at <= now && now < entry.refresh_at) return Fresh;
  if (entry.refresh_at <= now && now < entry.expire_at) return Stale;
  return Missing;
}

void HttpDNSHostCache::ImportEntry(const std::string& host, const std::string& text, int64_t now) {
  nlohmann::json object;
  if (!ov_base::Json11Parse(text, object) || !object.is_object()) {
    STEADI_LOG(ov_base::LV_WAR) << "[http dns] Damaged host cache entry of " << host;
    // A damaged entry goes on as an empty object: the host is inserted without addresses, and a
    // lookup reports it as missing.
    object = nlohmann::json::object();
  }
  const int64_t expired = JsonMemberAsInt64(object, "cache_expired_time", now);
  const int64_t remaining = expired < now ? -1 : expired - now;
  bool refresh_now = false;
  int64_t ttl = remaining;
  // The time left in the file becomes the new ttl, within limits. With 1000 ms left or already
  // expired, the entry gets 3000 ms and is stale at once, so its addresses still serve for 2700 ms
  // while a refresh is asked for. With 400000 ms left it gets 300000.
  if (remaining < kMinLoadedTtlMs) {
    ttl = kMinLoadedTtlMs;
    refresh_now = true;
  } else if (remaining > kMaxLoadedTtlMs) {
    ttl = kMaxLoadedTtlMs;
  }
  InsertHostEntry(host, now, static_cast<int32_t>(ttl), AddressList(object, "ipv4", 1),
                  AddressList(object, "ipv6", 2), refresh_now);
}

void HttpDNSHostCache::Load(ov_base::JsonCacheStore& store, int64_t now) {
  std::vector<std::pair<std::string, std::string>> members;
  store.ForEach([&members](const std::string& key, const ov_base::JsonCacheStore::Entry& entry) {
    const ov_base::OVAny& value = std::get<1>(entry);
    members.emplace_back(key, value.type() == typeid(std::string)
                                  ? ov_base::OVAnyCast<std::string>(value)
                                  : std::string());
  });
  // The import begins after the walk over the store has ended, and each entry takes the lock for
  // itself.
  for (const auto& member : members) ImportEntry(member.first, member.second, now);
}

bool HttpDNSHostCache::ParseQueryResponse(const std::string& body,
                                          const std::set<std::string>& asked,
                                          const std::string& file_path, int64_t now) {
  // The hosts not asked for are read past without being built: an answer of a million of them
  // costs one pass over its text and one log line.
  size_t not_asked = 0;
  std::string first_not_asked;
  const auto wanted = [&](int depth, const std::string& name) {
    // Depth 0 holds the answer's own members, depth 1 the host names under "data"; anything deeper
    // belongs to a host that was kept and is read whole.
    if (depth == 0) return name == "code" || name == "data";
    if (depth > 1 || asked.count(name)) return true;
    if (not_asked++ == 0) first_not_asked = name;
    return false;
  };
  nlohmann::json answer;
  if (!ov_base::Json11Parse(body, answer, wanted) || !answer.is_object() ||
      !answer.contains("code") || !answer["code"].is_number() ||
      answer["code"].get<double>() != 200 || !answer.contains("data")) {
    return false;
  }
  if (not_asked > 0) {
    STEADI_LOG(ov_base::LV_WAR) << "[http dns] Answer for hosts not asked, ignored: " << not_asked
                                << " hosts, the first " << first_not_asked;
  }
  const nlohmann::json& data = answer["data"];
  if (data.is_object()) {
    for (auto it = data.begin(); it != data.end(); ++it) {
      const int64_t ttl_s = JsonMemberAsInt64(it.value(), "ttl", 3600);
      // The limit is tested before multiplying, so a huge ttl cannot overflow: up to 2147483 s is
      // converted, more becomes INT32_MAX. Zero or less gives 0, and such an entry is missing from
      // the moment it is inserted.
      const int64_t ttl_ms = ttl_s <= 0 ? 0 : ttl_s > INT32_MAX / 1000 ? INT32_MAX : ttl_s * 1000;
      InsertHostEntry(it.key(), now, ClampToInt32(ttl_ms), AddressList(it.value(), "ip", 1),
                      AddressList(it.value(), "ipv6", 2), false);
    }
  }
  // The result of the save is not passed on: true means that the answer was accepted, not that the
  // file was written.
  Save(file_path);
  return true;
}

void HttpDNSHostCache::RefreshMemberTexts() {
  // The entry lock is held just while the texts are made, not during the file write that follows
  // in Save.
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (member_texts_.empty()) {
    // None kept yet (or forgotten): every entry needs its text.
    changed_.clear();
    for (const auto& entry : entries_) changed_.push_back(&entry.first);
  }
  for (const std::string* host : changed_) {
    // The store's file: each member's value is the entry's JSON text as a JSON string.
    std::string member =
        ov_base::Json11Dump(*host) + ": " + ov_base::Json11Dump(EntryText(entries_.at(*host)));
    std::string& kept = member_texts_[*host];
    // The sum is unsigned, and a shorter text still comes out right through wrap-around: a total
    // of 100 with a member going from 40 to 30 bytes becomes 90. For a new host kept is empty, so
    // the full size is added.
    member_bytes_ += member.size() - kept.size();
    kept = std::move(member);
  }
  changed_.clear();
}

void HttpDNSHostCache::ForgetMemberTexts() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  changed_.clear();
  member_texts_.clear();
  member_bytes_ = 0;
  // Swapping with a temporary gives the buffer's memory back, which clear() need not do. The
  // entries stay, so a later save with a path can rebuild every text.
  std::string().swap(file_text_);
}

bool HttpDNSHostCache::Save(const std::string& file_path) {
  std::lock_guard<std::mutex> save_lock(save_mutex_);
  if (file_path.empty()) {
    // No data folder: the cache lives in memory only, and no member text is worth keeping.
    ForgetMemberTexts();
    return false;
  }
  RefreshMemberTexts();
  file_text_.clear();
  // Room for the members, a ", " for each and the two braces: three members of 90 bytes together
  // reserve 98 and use 96.
  file_text_.reserve(member_bytes_ + 2 * member_texts_.size() + 2);
  file_text_ += '{';
  for (const auto& member : member_texts_) {
    if (file_text_.size() > 1) file_text_ += ", ";
    file_text_ += member.second;
  }
  file_text_ += '}';
  if (file_text_.size() > ov_base::kMaxJsonTextBytes) {
    STEADI_LOG(ov_base::LV_WAR) << "[http dns] Host cache not saved: " << file_text_.size()
                                << " bytes, above " << ov_base::kMaxJsonTextBytes;
    // The member texts stay kept after a refused or failed write, so the next save includes these
    // changes without making their texts again.
    return false;
  }
  // A cache that the next answers rebuild: no wait for the disk on the querying road.
  if (!platform::ReplaceRebuildableFile(file_path, file_text_, 0644)) {
    STEADI_LOG(ov_base::LV_WAR) << "[http dns] Host cache not saved to " << file_path;
    return false;
  }
  return true;
}

size_t HttpDNSHostCache::size() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return entries_.size();
}

}  // namespace ov_steadi
