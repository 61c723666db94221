// Opens the run's one database connection from the Run settings.
#pragma once

// The name the ODBC driver is registered under, as the connection text's
// Driver keyword names it.
inline constexpr char kDriverName[] = "SQL Server";

// Builds the connection text, logs server, database and kind of
// authentication, and hands the open connection to the Run settings. On
// failure it has logged "Failed to open database connection" and returns
// false; the driver then ends the run.
bool SetupDatabaseConnection();
