/*
 * Refuses a command line without a database or service name and prints the help text, both on
 * stderr and before the logger starts.
 */
#include "app/options.h"

#include <cstdio>

#include "cmdline/command_line_parser.h"

namespace {

// Printed as it stands and not built from the parser's declarations, so an option added in
// DeclareOptions has to be written in here as well.
const char kUsage[] =
    "Usage: Quorlen.exe -db <db name> -b <service name> [-n <db server>][-dbauth][-dbuser <username>]"
    "[-dbpass <password>][-OL <path>][-help|-?]\n"
    "\n"
    "    -db <db name>        : Name of the Orvane Configuration Database\n"
    "    -b <service name>    : Orvane Enterprise Server service name\n"
    "                               - specify 'all' to query all servers\n"
    "    [-n <db server>]     : Hostname or IP address of the database server\n"
    "                           (Default: localhost)\n"
    "    [-dbauth]            : Allows the use of Database Authentication \n"
    "                           credentials to connect to the database server.\n"
    "                           (Default: Windows Authentication)\n"
    "    [-dbuser <username>] : Username (if using Database Authentication)\n"
    "    [-dbpass <password>] : User password (if using Database Authentication)\n"
    "    [-OL <path>]         : Directory to place output files\n"
    "    [-help | -?]         : Displays this help screen\n"
    "\n"
    "    Advanced options:\n"
    "    [-invokesync]        : Invoke sync request for users held in 'Awaiting\n"
    "                           Patch' or 'Error' state\n";

}  // namespace

// Only a null value counts as missing, and the first one found ends the check: with both absent,
// just -db is named. RunProgram tests for -help before this, so help needs neither option, and
// looks at an empty database name afterwards.
bool CheckRequiredOptions(const CommandLineParser& parser) {
  if (parser.GetArgValue("db") == nullptr) {
    fprintf(stderr, "Database name ('-%s') required. Use '-%s' for more information.\n", "db", "?");
    return false;
  }
  if (parser.GetArgValue("b") == nullptr) {
    fprintf(stderr, "Service Name ('-%s') required. Use '-%s' for more information.\n", "b", "?");
    return false;
  }
  return true;
}

void PrintUsage() { fputs(kUsage, stderr); }
