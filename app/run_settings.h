// The program's one settings object: options, credentials, the open database
// connection, the mail store type and the totals over all servers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/driver_diagnostic.h"

class ADOConnectionItem;
class CommandLineParser;

class RunSettings {
 public:
  // The single instance; it lives until the process ends.
  static RunSettings& Instance();

  RunSettings();
  ~RunSettings();  // disconnects a connection that still validates
  RunSettings(const RunSettings&) = delete;
  RunSettings& operator=(const RunSettings&) = delete;

  // Fills the fields from a successfully parsed command line.
  void ApplyOptions(const CommandLineParser& parser);

  // Takes the connection text; true when an open connection is now held.
  // Refuses (false, nothing logged) a missing text or a second connection.
  bool OpenConnection(const char* connectionText);

  ADOConnectionItem* GetConnection() const { return connection_.get(); }
  // What the driver said of the last connect that OpenConnection saw fail.
  const DriverDiagnostic& GetLastDriverDiagnostic() const { return lastFailure_; }
  // Gives up the held connection without disconnecting it (tests).
  std::unique_ptr<ADOConnectionItem> TakeConnection();

  bool GetDbAuth() const { return dbAuth_; }
  void SetDbAuth(bool v) { dbAuth_ = v; }
  bool GetAllServers() const { return allServers_; }
  void SetAllServers(bool v) { allServers_ = v; }
  bool GetInvokeSync() const { return invokeSync_; }
  void SetInvokeSync(bool v) { invokeSync_ = v; }
  bool GetUseDb2() const { return useDb2_; }
  void SetUseDb2(bool v) { useDb2_ = v; }

  std::string GetDbServer() const { return dbServer_; }
  void SetDbServer(const std::string& v) { dbServer_ = v; }
  std::string GetDbName() const { return dbName_; }
  void SetDbName(const std::string& v) { dbName_ = v; }
  std::string GetDbLogin() const { return dbLogin_; }
  void SetDbLogin(const std::string& v) { dbLogin_ = v; }
  std::string GetDbPassword() const { return dbPassword_; }
  void SetDbPassword(const std::string& v);
  std::string GetServiceName() const { return serviceName_; }
  // The value of -b as typed, in UTF-16 (no character lost to a code page).
  const std::u16string& GetServiceNameText() const { return serviceNameText_; }
  // Sets the Unicode text too, from the ANSI code page.
  void SetServiceName(const std::string& v);
  std::string GetOutputDir() const { return outputDir_; }
  void SetOutputDir(const std::string& v) { outputDir_ = v; }
  std::string GetMailStoreType() const { return mailStoreType_; }
  void SetMailStoreType(const std::string& v) { mailStoreType_ = v; }
  std::string GetDb2Schema() const { return db2Schema_; }
  void SetDb2Schema(const std::string& v) { db2Schema_ = v; }

  int32_t GetTotalUsers() const { return totalUsers_; }
  void SetTotalUsers(int32_t v) { totalUsers_ = v; }
  int32_t GetTotalUpgraded() const { return totalUpgraded_; }
  void SetTotalUpgraded(int32_t v) { totalUpgraded_ = v; }
  int32_t GetTotalNotRequired() const { return totalNotRequired_; }
  void SetTotalNotRequired(int32_t v) { totalNotRequired_ = v; }
  int32_t GetTotalErrors() const { return totalErrors_; }
  void SetTotalErrors(int32_t v) { totalErrors_ = v; }
  // Synchronisation requests asked for and those that failed, over the run.
  int32_t GetSyncRequests() const { return syncRequests_; }
  int32_t GetFailedSyncRequests() const { return failedSyncRequests_; }
  void CountSyncRequest(bool filed) {
    ++syncRequests_;
    if (!filed) ++failedSyncRequests_;
  }
  // Set when a report could not be written in full.
  bool GetReportFailed() const { return reportFailed_; }
  void SetReportFailed(bool v) { reportFailed_ = v; }
  // Set when the last server's report could not even be created; taking it
  // clears it.
  void SetReportNotCreated() { reportNotCreated_ = true; }
  bool TakeReportNotCreated() {
    const bool was = reportNotCreated_;
    reportNotCreated_ = false;
    return was;
  }

  // Overwrites the held password; done once the connection is open.
  void WipeDbPassword();

  // Back to the initial values, dropping any connection (tests).
  void Reset();

 private:
  std::unique_ptr<ADOConnectionItem> connection_;
  DriverDiagnostic lastFailure_;
  bool dbAuth_ = false;
  bool allServers_ = false;
  bool invokeSync_ = false;
  bool useDb2_ = false;
  std::string dbServer_;
  std::string dbName_;
  std::string dbLogin_;
  std::string dbPassword_;
  std::string serviceName_;
  std::u16string serviceNameText_;
  std::string outputDir_;
  std::string mailStoreType_;
  std::string db2Schema_;
  int32_t totalUsers_ = 0;
  int32_t totalUpgraded_ = 0;
  int32_t totalNotRequired_ = 0;
  int32_t totalErrors_ = 0;
  int32_t syncRequests_ = 0;
  int32_t failedSyncRequests_ = 0;
  bool reportFailed_ = false;
  bool reportNotCreated_ = false;
};
