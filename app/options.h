// The checks and help text of the program's command line.
#pragma once

class CommandLineParser;

// True when both the database name and the service name were given;
// otherwise the complaint about the first missing one is on stderr.
bool CheckRequiredOptions(const CommandLineParser& parser);

// Writes the usage text to stderr.
void PrintUsage();
