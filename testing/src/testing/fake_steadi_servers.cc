/*
 * Stands in for three web services on loopback HTTP servers. Each constructor registers a handler
 * on its own server_, which runs for each matching request, and the setters change the state that
 * the built-in answers are made from. That state is shared between the caller and the handlers, so
 * both sides take mutex_ around it. The domain, LBS and server-list handlers prefer a script when
 * one is set, and the statistics one answers with the set status. Requests are read back from the
 * server's own record, filtered by path.
 */
#include "testing/fake_steadi_servers.h"

#include <sstream>

namespace ov_testing {
namespace {

// Builds a JSON array of strings: {"a", "b"} gives ["a", "b"] and an empty vector gives []. Items
// go in unescaped, so they must hold no quotes, backslashes or control characters.
std::string JsonStrings(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? ", \"" : "\"") + items[i] + "\"";
  return out + "]";
}

// Splits with getline, which keeps an empty part between two separators but yields none after a
// final one: "a,,b" gives "a", "" and "b", while "a," gives just "a". Empty text gives no parts.
std::vector<std::string> SplitAt(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  std::string part;
  while (std::getline(stream, part, separator)) parts.push_back(part);
  return parts;
}

// Sets the type and body alone, so status, reason and timing keep the defaults of
// ScriptedHttpReply unless the caller changes them.
ScriptedHttpReply JsonReply(const std::string& body) {
  ScriptedHttpReply reply;
  reply.headers = {{"Content-Type", "application/json"}};
  reply.body = body;
  return reply;
}

}  // namespace

FakeHttpDNSServer::FakeHttpDNSServer(const LoopbackHttpServer::Options& options)
    : server_(options) {
  server_.Handle("/httpdns/v2/s", [this](const RecordedHttpRequest& request) {
    HttpHandler script;
    {
      // The script is copied under the lock and called after it is released. A script may
      // therefore call the setters, and ServerList() can take the same non-recursive mutex without
      // a deadlock.
      std::lock_guard<std::mutex> lock(mutex_);
      script = server_list_script_;
    }
    return script ? script(request) : ServerList();
  });
  server_.Handle("/httpdns/v2/d", [this](const RecordedHttpRequest& request) {
    HttpHandler script;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      script = domain_script_;
    }
    // An empty std::function tests false, which is how setting an empty handler brings the
    // built-in answer back.
    return script ? script(request) : Domain(request);
  });
}

void FakeHttpDNSServer::SetServerListTtl(int ttl_seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  ttl_seconds_ = ttl_seconds;
}

void FakeHttpDNSServer::ScriptServerList(HttpHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  server_list_script_ = std::move(handler);
}

void FakeHttpDNSServer::SetHost(const std::string& host, const HostAnswer& answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces the whole earlier answer for the host, addresses and ttl alike.
  hosts_[host] = answer;
}

void FakeHttpDNSServer::ScriptDomain(HttpHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  domain_script_ = std::move(handler);
}

std::vector<RecordedHttpRequest> FakeHttpDNSServer::RequestsTo(const std::string& path) {
  std::vector<RecordedHttpRequest> matching;
  // Compares with the path alone, the query already split off, so one path matches whatever was
  // asked of it. The loop walks a copy of the record.
  for (const RecordedHttpRequest& request : server_.Requests()) {
    if (request.path == path) matching.push_back(request);
  }
  return matching;
}

std::string FakeHttpDNSServer::ServerCacheText() const {
  // Here "ipv4" and "ipv6" are strings that themselves hold JSON, hence the doubled escaping, and
  // the numbers outside them are strings too. ServerList() gives the same address as plain nested
  // JSON.
  return "{\"expired_time\": \"0\", \"host\": \"localhost\", \"ipv4\": \"[{\\\"host\\\": "
         "\\\"127.0.0.1\\\", \\\"https\\\": false, \\\"port\\\": " +
         std::to_string(server_.port()) +
         "}]\", \"ipv6\": \"[]\", \"ttl\": \"3600000\", \"updated_at\": \"0\"}";
}

ScriptedHttpReply FakeHttpDNSServer::ServerList() {
  std::lock_guard<std::mutex> lock(mutex_);
  return JsonReply("{\"host\": \"localhost\", \"ipv4\": [{\"host\": \"127.0.0.1\", \"port\": " +
                   std::to_string(server_.port()) +
                   ", \"https\": false}], \"ttl\": " + std::to_string(ttl_seconds_) + "}");
}

// Answers "domain=a.test,b.test" with one entry in "data" for each listed host that SetHost()
// knows. The names are matched as sent, with no percent-decoding.
ScriptedHttpReply FakeHttpDNSServer::Domain(const RecordedHttpRequest& request) {
  std::string asked = request.query;
  const std::string prefix = "domain=";
  // rfind with position 0 can match at the start alone, so this is a prefix test. A query without
  // the prefix is taken whole as the host list.
  if (asked.rfind(prefix, 0) == 0) asked = asked.substr(prefix.size());
  std::string data;
  std::lock_guard<std::mutex> lock(mutex_);
  for (const std::string& host : SplitAt(asked, ',')) {
    auto found = hosts_.find(host);
    // An unknown host is left out, and the answer keeps code 200 even when "data" ends up empty.
    if (found == hosts_.end()) continue;
    data += (data.empty() ? "\"" : ", \"") + host +
            "\": {\"ip\": " + JsonStrings(found->second.ipv4) +
            ", \"ipv6\": " + JsonStrings(found->second.ipv6) +
            ", \"ttl\": " + std::to_string(found->second.ttl_seconds) + "}";
  }
  return JsonReply("{\"code\": 200, \"data\": {" + data + "}}");
}

FakeStatisticsServer::FakeStatisticsServer(const LoopbackHttpServer::Options& options)
    : server_(options) {
  server_.Handle("/statics/report/im/api/error", [this](const RecordedHttpRequest&) {
    ScriptedHttpReply reply = JsonReply("{}");
    std::lock_guard<std::mutex> lock(mutex_);
    reply.status = status_;
    // Status 200 keeps the default reason phrase, and the other statuses share this one.
    if (status_ != 200) reply.reason = "Error";
    return reply;
  });
}

void FakeStatisticsServer::SetStatus(int status) {
  std::lock_guard<std::mutex> lock(mutex_);
  status_ = status;
}

std::vector<RecordedHttpRequest> FakeStatisticsServer::Reports() {
  std::vector<RecordedHttpRequest> reports;
  for (const RecordedHttpRequest& request : server_.Requests()) {
    if (request.path == "/statics/report/im/api/error") reports.push_back(request);
  }
  return reports;
}

FakeLBSServer::FakeLBSServer(const LoopbackHttpServer::Options& options) : server_(options) {
  server_.Handle("/lbs/conf.jsp", [this](const RecordedHttpRequest& request) {
    HttpHandler script;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      script = script_;
    }
    // Answer() locks mutex_ itself, so it must run after the block above has released it.
    return script ? script(request) : JsonReply(Answer());
  });
}

void FakeLBSServer::SetLinks(const std::vector<std::string>& links,
                             const std::vector<std::string>& defaults) {
  std::lock_guard<std::mutex> lock(mutex_);
  links_ = links;
  defaults_ = defaults;
}

void FakeLBSServer::SetReport(const std::string& host, int count, int time_ms, int min_delay_s) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The fragment ends in a comma because Answer() puts it before another member. While it is
  // unset, the empty string leaves the JSON valid as well.
  report_ = "\"report\": {\"host\": \"" + host +
            "\", \"apierror\": {\"on\": true, \"threshold\": {\"count\": " + std::to_string(count) +
            ", \"time\": " + std::to_string(time_ms) +
            ", \"min_delay\": " + std::to_string(min_delay_s) + "}}}, ";
}

void FakeLBSServer::SetName(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  name_ = name;
}

void FakeLBSServer::SetBackupUrl(const std::string& url) {
  std::lock_guard<std::mutex> lock(mutex_);
  backup_url_ = url;
}

void FakeLBSServer::Script(HttpHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  script_ = std::move(handler);
}

// Builds the configuration from the current settings under mutex_. BaseUrl() and Url() don't take
// that mutex, so they can be called while it is held.
std::string FakeLBSServer::Answer() {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string base = server_.BaseUrl();
  return "{\"common\": {\"depo\": [\"" + base + "/depo\"], \"depodl\": \"" + base +
         "/dl\", \"depodls\": [\"" + base + "/dl\"], \"desc\": \"loopback\", \"lbs\": \"" + Url() +
         "\", \"lbs.backup\": [\"" + (backup_url_.empty() ? Url() : backup_url_) +
         "\"], \"link\": " + JsonStrings(links_) + ", \"link.default\": " + JsonStrings(defaults_) +
         ", \"msg.stat.enable\": true, \"name\": \"" + name_ + "\", " + report_ + "\"x\": 0}}";
}

std::vector<RecordedHttpRequest> FakeLBSServer::Queries() {
  std::vector<RecordedHttpRequest> queries;
  for (const RecordedHttpRequest& request : server_.Requests()) {
    if (request.path == "/lbs/conf.jsp") queries.push_back(request);
  }
  return queries;
}

}  // namespace ov_testing
