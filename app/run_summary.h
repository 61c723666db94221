// The run summary page: one self-contained HTML file written beside the
// reports at the end of a run, with the counts of every server, a bar for
// each, the users who need action and the synchronisation requests filed.
// The survey feeds the page while it runs, one thread at a time: the main
// thread, and while a server's rows are read the survey's helper, which
// alone adds the users.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/user_survey.h"
#include "port/clock.h"

// `text` (narrow, in the ANSI code page) as UTF-8 HTML text that can stand in
// element content and in quoted attribute values: & < > " ' become entities.
// Every value that comes from the database passes through here.
std::string HtmlEscape(const std::string& text);

class RunSummary {
 public:
  // A server lists at most this many users who need action; the rest are
  // only counted, and the report file holds them all.
  static constexpr size_t kMaxActionUsers = 1000;

  struct ActionUser {
    std::string displayName;
    std::string account;
    std::string status;
    std::string lastErrorCode;
    std::string lastHttpResponse;
  };

  struct Server {
    std::string serviceName;
    std::string reportFile;  // relative to the page
    SurveyCounters counts;
    bool counted = false;  // the survey of this server finished
    std::vector<ActionUser> actionUsers;
    int64_t unlistedActionUsers = 0;
    int32_t syncFiled = 0;
    int32_t syncFailed = 0;
  };

  // `database` and `dbServer` as given on the command line (never a login or
  // a password), `serversAsked` the service name asked for.
  RunSummary(const os::SystemTime& start, std::string database, std::string dbServer, std::string serversAsked,
             bool invokeSync);
  // The same from the Run settings.
  static RunSummary FromRunSettings(const os::SystemTime& start);

  // The page that the survey currently feeds, or null when no run collects
  // one (the survey's own tests, for instance).
  static RunSummary* Current();

  // Makes a page the current one for its lifetime.
  class Collecting {
   public:
    explicit Collecting(RunSummary* page);
    ~Collecting();
    Collecting(const Collecting&) = delete;
    Collecting& operator=(const Collecting&) = delete;

   private:
    RunSummary* previous_;
  };

  // The survey's feed, in this order per server: BeginServer once its report
  // file exists, AddUser for every row, EndServer with the counters that the
  // log's count lines show, then AddSyncResult for every request.
  void BeginServer(const std::string& serviceName, const std::string& reportFile);
  void AddUser(const UserReportValues& values);
  void EndServer(const SurveyCounters& counts);
  void AddSyncResult(bool filed);

  const std::vector<Server>& servers() const { return servers_; }

  // The whole page.
  std::string Render() const;

  // The page's file name for counter `n`.
  std::string FileName(int n) const;

  // Reserves the first free "Quorlen_Summary_<date>_<time>_<N>.html" in the
  // current directory exclusively, writes the page under a temporary name,
  // gives it the final name once it is on disk and logs that name at level
  // 2. Does nothing and returns true when no server was surveyed. A failure
  // is logged at level 1 (with the full path and the reason), leaves no page
  // under the final name and gives false; the caller ends the run.
  bool Write() const;

 private:
  os::SystemTime start_;
  std::string database_;
  std::string dbServer_;
  std::string serversAsked_;
  bool invokeSync_;
  std::vector<Server> servers_;
};
