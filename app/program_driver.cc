#include "app/program_driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/connection_setup.h"
#include "app/credential_prompt.h"
#include "app/fatal_exit.h"
#include "app/options.h"
#include "app/report_file.h"
#include "app/run_settings.h"
#include "app/run_summary.h"
#include "app/run_timings.h"
#include "app/server_catalogue.h"
#include "app/server_survey.h"
#include "app/string_resources.h"
#include "cmdline/command_line_parser.h"
#include "db/driver_connection_rules.h"
#include "db/statement_cancel.h"
#include "env/environment_report.h"
#include "log/debug_logger.h"
#include "log/log_message.h"
#include "platform/charset_table.h"
#include "port/clock.h"
#include "port/file_system.h"
#include "port/library_search.h"
#include "port/process_arguments.h"
#include "port/registry_store.h"
#include "port/secure_memory.h"
#include "port/stop_signals.h"
#include "log/escape.h"
#include "thread/symbol_context.h"

namespace {

const char kProductName[] = "2007 Quorlen";
const char kRightsNotice[] = "Copyright (c) 2007 Quorlen developers. All rights reserved.";
const char kModificationDate[] = "Modification date: Jul 16 2007";
const char kApplicationName[] = "Quorlen";
// How long a request to stop waits for the run to end by itself before the
// statement that keeps it is cancelled.
constexpr uint32_t kStatementCancelGraceMs = 3000;

void DeclareOptions(CommandLineParser& parser) {
  parser.AddValueArg("n");
  parser.AddValueArg("db");
  parser.AddValueArg("b");
  parser.AddFlagArg("dbauth");
  parser.AddValueArg("dbuser");
  parser.AddValueArg("dbpass");
  parser.AddValueArg("OL");
  parser.AddFlagArg("invokesync");
  parser.AddFlagArg("help");
  parser.AddFlagArg("?");
}

void StartLogging(os::NumberedFile logFile) {
  LoggerSettings settings;
  settings.DebugLogLevel = 4;
  settings.ConsoleLogLevel = 2;
  snprintf(settings.applicationName.get(), LoggerSettings::kNameSize, "%s", kApplicationName);
  snprintf(settings.DebugLogFile.get(), LoggerSettings::kNameSize, "%s", logFile.name.c_str());
  const std::string absolute = os::AbsolutePath(logFile.name);
  if (logFile.file && !absolute.empty()) {
    StartLogger(settings, std::move(logFile.file), absolute);
  } else {
    // No file was reserved: the logger tries the name and reports why it
    // cannot open it.
    StartLogger(settings);
  }
}

// Other local users can read a process's arguments: every password given
// there is blanked once the settings hold their copy.
void HidePasswordArguments(const CommandLineParser& parser, char** argv) {
  const std::vector<int> indexes = parser.GetArgValueIndexes("dbpass");
  for (int index : indexes) os::WipeMemory(argv[index], std::strlen(argv[index]));
  os::HideProcessArguments(indexes);
}

void PrepareOutputDirectory(const std::string& dir) {
  if (os::PathExists(dir)) return;
  int error = 0;
  if (!os::MakeDirectory(dir, &error)) {
    LogMessage(1, "Could not create output path '%s'", dir.c_str());
    LogFileErrorReason(dir, error);
    FatalExit();
  }
  LogMessage(2, "Created output directory '%s'", dir.c_str());
}

// The names as one line: "A, B, C".
std::string JoinNames(const std::vector<std::string>& names) {
  std::string line;
  for (const std::string& name : names) {
    if (!line.empty()) line += ", ";
    line += name;
  }
  return line;
}

// The SQLite driver takes an empty database name for a new file named after
// the whole connection text (the password with it): refused before the
// logger starts, like a missing option.
bool CheckDatabaseNameForDriver(const std::string& dbName) {
  if (!dbName.empty()) return true;
  if (!DriverConnectionRules(kDriverName).EmptyDatabaseMakesNewFile()) return true;
  fprintf(stderr,
          "Database name ('-db') is empty: the driver registered as '%s' would create a new database file "
          "named after the connection text. Name the database file with '-db'.\n",
          kDriverName);
  return false;
}

}  // namespace

std::string LogFileName(const os::SystemTime& start, int n) {
  char name[LoggerSettings::kNameSize];
  snprintf(name, sizeof name, "Quorlen_Log_%04d%02d%02d_%02d%02d_%d.txt", start.year, start.month, start.day,
           start.hour, start.minute, n);
  return name;
}

os::NumberedFile ReserveLogFile(const os::SystemTime& start) {
  return os::CreateNumberedFile(
      [&](int n, std::string* name) {
        *name = LogFileName(start, n);
        return true;
      },
      INT32_MAX, 0666);
}

int RunProgram(int argc, char** argv) {
  RunTimings::Instance();  // the run's whole time counts from here
  // Before any library is loaded by name, the driver manager among them.
  os::RestrictLibrarySearch();
  // From the start, so that a request to stop never leaves the terminal
  // without echo or a report cut short under its final name.
  os::CatchStopRequests();
  // A console or pipe that goes away is a lost console, not the end of the
  // run: the sink notes it and the exit code says so.
  os::IgnoreBrokenPipe();
  // A statement the database holds on to must not keep a request to stop
  // waiting: it is cancelled a few seconds after the first request.
  CancelStatementsOnStopRequest(kStatementCancelGraceMs);
  // Process-wide objects that the rest of the run relies on; building them
  // here rather than in static initialisation lets a caller point the
  // registry store elsewhere first.
  ProcessSymbolContext();
  ProcessCharsetTable();
  // Its start time is the process's; every log file opens with its lines.
  static EnvironmentReport environment;
  SetLogFileHead(&environment);

  char version[128];
  LoadStringResource(kVersionStringId, version, sizeof version);
  char title[sizeof kProductName + sizeof version + 16];
  snprintf(title, sizeof title, "%s Version %s", kProductName, version);
  fprintf(stderr, "%s\n%s\n%s\n\n", title, kRightsNotice, kModificationDate);

  const os::SystemTime startTime = os::LocalTime();

  if (argc <= 1) {
    PrintUsage();
    return 1;
  }

  CommandLineParser parser;
  DeclareOptions(parser);
  if (!parser.Parse(argc, argv)) {
    fprintf(stderr, "%s\n", EscapeControls(parser.GetErrorText()).c_str());
    HidePasswordArguments(parser, argv);
    return kExitCommandLine;
  }
  RunSettings& settings = RunSettings::Instance();
  settings.ApplyOptions(parser);
  HidePasswordArguments(parser, argv);
  if (settings.GetDbAuth() || parser.GetArgValue("dbpass") != nullptr) os::KeepMemoryPrivate();

  if (parser.IsFlagSet("help") || parser.IsFlagSet("?")) {
    PrintUsage();
    return kExitCommandLine;
  }
  if (!CheckRequiredOptions(parser)) return kExitCommandLine;
  if (!CheckDatabaseNameForDriver(settings.GetDbName())) return kExitCommandLine;

  StartLogging(ReserveLogFile(startTime));
  // Read before the logger started (the character-set table): said now.
  const std::string refusal = os::RegistryStoreRefusal();
  if (!refusal.empty()) LogMessage(1, "%s; the run goes on without it", refusal.c_str());
  LogMessage(4, "%s", kProductName);
  LogMessage(4, "%s", title);
  LogMessage(4, "%s", kModificationDate);

  if (settings.GetDbAuth() && (settings.GetDbLogin().empty() || settings.GetDbPassword().empty())) {
    PromptForCredentials();
  }
  EndRunIfStopRequested();

  const std::string outputDir = settings.GetOutputDir();
  if (!outputDir.empty()) PrepareOutputDirectory(outputDir);

  bool connected;
  {
    RunTimings::Span span(RunTimings::kConnect);
    connected = SetupDatabaseConnection();
  }
  if (!connected) {
    EndRunIfStopRequested();
    FatalExit();
  }
  EndRunIfStopRequested();

  LogMessage(2, "Servers to process: %s", settings.GetServiceName().c_str());

  ServerCatalogue catalogue;
  std::vector<std::string> knownServers;
  if (!LoadServers(catalogue, &knownServers)) {
    // A statement cancelled by a request to stop is that request's end.
    EndRunIfStopRequested();
    if (settings.GetAllServers()) {
      LogMessage(1, "Error loading servers");
    } else {
      LogMessage(1, "Could not load server information for '%s'", settings.GetServiceName().c_str());
      if (!knownServers.empty()) LogMessage(1, "Known servers: %s", JoinNames(knownServers).c_str());
    }
    FatalExit();
  }

  if (!outputDir.empty()) {
    LogMessage(2, "Output directory: '%s'", outputDir.c_str());
    if (!os::ChangeDirectory(outputDir)) {
      LogMessage(1, "Unable to open directory '%s'", outputDir.c_str());
      FatalExit();
    }
  }

  // A run that ends early (FatalExit) leaves no summary page: only a
  // finished run has counts that match its log's summary lines.
  RunSummary summary = RunSummary::FromRunSettings(startTime);
  RunSummary::Collecting collecting(&summary);
  for (const auto& [serverId, serviceName] : catalogue) {
    EndRunIfStopRequested();
    SurveyServer(serverId, serviceName, startTime);
  }
  EndRunIfStopRequested();

  LogFinalSummary();
  // A page cut short or missing is output lost, like a report.
  if (!summary.Write() || settings.GetReportFailed()) EndRun(kExitOutputFailed);
  EndRun(settings.GetFailedSyncRequests() > 0 ? kExitSyncFailed : kExitDone);
}
