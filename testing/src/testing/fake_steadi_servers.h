#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "testing/loopback_http_server.h"

namespace ov_testing {

// A fake HTTP-DNS service: "/httpdns/v2/s" hands out a server list naming itself, and
// "/httpdns/v2/d?domain=..." answers the hosts it was given. Either can be scripted instead.
class FakeHttpDNSServer {
 public:
  struct HostAnswer {
    std::vector<std::string> ipv4;
    std::vector<std::string> ipv6;
    int ttl_seconds = 60;
  };

  explicit FakeHttpDNSServer(const LoopbackHttpServer::Options& options = {});

  // The server list's "ttl" in seconds (the list names this server, plain http on its port).
  void SetServerListTtl(int ttl_seconds);
  // Replaces the server-list answer; an empty handler restores the default.
  void ScriptServerList(HttpHandler handler);
  void SetHost(const std::string& host, const HostAnswer& answer);
  // Replaces the domain answer; an empty handler restores the default.
  void ScriptDomain(HttpHandler handler);

  // The requests seen on one path.
  std::vector<RecordedHttpRequest> RequestsTo(const std::string& path);
  LoopbackHttpServer& server() { return server_; }
  // The server cache file text that makes a starting steadi ask this server at once.
  std::string ServerCacheText() const;

 private:
  ScriptedHttpReply ServerList();
  ScriptedHttpReply Domain(const RecordedHttpRequest& request);

  LoopbackHttpServer server_;
  std::mutex mutex_;
  int ttl_seconds_ = 3600;
  HttpHandler server_list_script_;
  HttpHandler domain_script_;
  std::map<std::string, HostAnswer> hosts_;
};

// A fake statistics service: answers POST "/statics/report/im/api/error" with a set status and
// keeps the bodies.
class FakeStatisticsServer {
 public:
  explicit FakeStatisticsServer(const LoopbackHttpServer::Options& options = {});

  void SetStatus(int status);
  std::vector<RecordedHttpRequest> Reports();
  LoopbackHttpServer& server() { return server_; }

 private:
  LoopbackHttpServer server_;
  std::mutex mutex_;
  int status_ = 200;
};

// A fake LBS service: "/lbs/conf.jsp" answers with its own URL as the next LBS address, the set
// links and, when set, a report section pointing at a statistics server.
class FakeLBSServer {
 public:
  explicit FakeLBSServer(const LoopbackHttpServer::Options& options = {});

  void SetLinks(const std::vector<std::string>& links, const std::vector<std::string>& defaults);
  // "report": {"host": host, "apierror": {"on": true, "threshold": {count, time, min_delay}}}.
  void SetReport(const std::string& host, int count, int time_ms, int min_delay_s);
  // "name" of the answer and the "lbs.backup" URL (its own URL unless set).
  void SetName(const std::string& name);
  void SetBackupUrl(const std::string& url);
  // Replaces the answer; an empty handler restores the default.
  void Script(HttpHandler handler);

  // The answer it gives now.
  std::string Answer();
  std::string Url() const { return server_.BaseUrl() + "/lbs/conf.jsp"; }
  std::vector<RecordedHttpRequest> Queries();
  LoopbackHttpServer& server() { return server_; }

 private:
  LoopbackHttpServer server_;
  std::mutex mutex_;
  std::vector<std::string> links_ = {"127.0.0.1:9000", "[::1]:9000"};
  std::vector<std::string> defaults_ = {"127.0.0.1:9001"};
  std::string report_;
  std::string name_ = "fake lbs";
  std::string backup_url_;
  HttpHandler script_;
};

}  // namespace ov_testing
