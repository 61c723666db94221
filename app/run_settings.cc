/*
 * Holds the process-wide settings and fills them from a parsed command line. ApplyOptions changes
 * a field only when its option is present, so an earlier value survives an absent option; the
 * database server is the exception and falls back to localhost. Destruction and Reset release the
 * connection through the same helper, and the password's old bytes are overwritten before it is
 * replaced or dropped.
 */
#include "app/run_settings.h"

#include <utility>
#include <vector>

#include "cmdline/command_line_parser.h"
#include "db/ado_connection_item.h"
#include "port/code_page.h"
#include "port/process_arguments.h"
#include "port/secure_memory.h"

namespace {

// Only A to Z change; other bytes are kept whatever the locale says.
std::string AsciiUpper(const char* text) {
  std::string s(text);
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// Only a connection that still validates is worth a disconnect; a broken
// one is just freed.
void ReleaseConnection(std::unique_ptr<ADOConnectionItem>& connection) {
  if (connection && connection->ValidateConnection()) connection->DisconnectFromDB();
  connection.reset();
}

}  // namespace

RunSettings& RunSettings::Instance() {
  static RunSettings settings;
  return settings;
}

RunSettings::RunSettings() = default;

RunSettings::~RunSettings() {
  ReleaseConnection(connection_);
  os::WipeString(dbPassword_);
}

// Leaves connection_ null, so neither Reset nor the destructor touches the connection afterwards;
// the caller owns it.
std::unique_ptr<ADOConnectionItem> RunSettings::TakeConnection() { return std::move(connection_); }

void RunSettings::SetDbPassword(const std::string& v) {
  os::WipeString(dbPassword_);
  dbPassword_ = v;
}

void RunSettings::SetServiceName(const std::string& v) {
  serviceName_ = v;
  serviceNameText_ = os::AnsiToUtf16(v);
}

void RunSettings::WipeDbPassword() { os::WipeString(dbPassword_); }

void RunSettings::ApplyOptions(const CommandLineParser& parser) {
  if (const char* b = parser.GetArgValue("b")) {
    serviceName_ = AsciiUpper(b);
    // The comparison follows the upper-casing, so "-b all" and "-b All" both select every server.
    // The flag is only ever raised here, not lowered.
    if (serviceName_ == "ALL") allServers_ = true;
    const std::vector<int> at = parser.GetArgValueIndexes("b");
    // Looks the argument up again by position, taking the last -b if it was repeated; -1 stands
    // for no known position.
    serviceNameText_ = os::ProcessArgumentText(at.empty() ? -1 : at.back(), b);
  }
  const char* n = parser.GetArgValue("n");
  dbServer_ = n != nullptr ? n : "localhost";
  if (const char* db = parser.GetArgValue("db")) dbName_ = db;
  // Login and password are read only together with -dbauth; without it -dbuser and -dbpass have no
  // effect.
  if (parser.IsFlagSet("dbauth")) {
    dbAuth_ = true;
    if (const char* user = parser.GetArgValue("dbuser")) dbLogin_ = user;
    if (const char* pass = parser.GetArgValue("dbpass")) SetDbPassword(pass);
  }
  if (const char* ol = parser.GetArgValue("OL")) outputDir_ = ol;
  if (parser.IsFlagSet("invokesync")) invokeSync_ = true;
}

void RunSettings::Reset() {
  ReleaseConnection(connection_);
  lastFailure_ = DriverDiagnostic();
  dbAuth_ = false;
  allServers_ = false;
  invokeSync_ = false;
  useDb2_ = false;
  dbServer_.clear();
  dbName_.clear();
  dbLogin_.clear();
  os::WipeString(dbPassword_);
  serviceName_.clear();
  serviceNameText_.clear();
  outputDir_.clear();
  mailStoreType_.clear();
  db2Schema_.clear();
  totalUsers_ = 0;
  totalUpgraded_ = 0;
  totalNotRequired_ = 0;
  totalErrors_ = 0;
  syncRequests_ = 0;
  failedSyncRequests_ = 0;
  reportFailed_ = false;
  reportNotCreated_ = false;
}
