// The survey of one server from report file to synchronisation requests, and
// the summary over all servers at the end of the run.
#pragma once

#include <cstdint>
#include <string>

#include "port/clock.h"

class ConnectionItem;

// Surveys one server on the Run settings' connection and adds its counts to
// the totals. A report that could not be created is logged and returns
// false; the run goes on and ends with kExitOutputFailed. Any other failure
// has been logged and ends the run: after a request to stop with 128 + its
// signal, after a report that could not be written with kExitOutputFailed,
// otherwise through FatalExit.
bool SurveyServer(int32_t serverId, const std::string& serviceName, const os::SystemTime& startTime);

// The same on a given connection; returns false after logging a failure
// instead of ending the run. Report files go to the current directory.
bool RunServerSurvey(ConnectionItem& connection, int32_t serverId, const std::string& serviceName,
                     const os::SystemTime& startTime);

// The summary lines over all servers, with the restart note after
// -invokesync; when synchronisation requests failed, their count at level 1
// instead of the restart note.
void LogFinalSummary();
