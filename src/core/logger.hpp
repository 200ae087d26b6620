// The one process-wide logger. Each entry is "YYYY/MM/DD HH:MM:SS message",
// with a line break added unless the message ends with one. Entries go to
// stderr until a log file is opened; then to stdout and then the file.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace velmora {

void logLine(std::string_view message);

// Opens (appends to, creates 0666) the log file. On success further entries
// go to stdout and the file; on failure returns the system's text and
// nothing changes.
bool openLogFile(const std::string& fileName, std::string* error);

// From now on entries go to the log file only (a service has no console).
void logToFileOnly();

// For tests: send entries to these streams instead (file may be null).
void setLogOutputs(std::FILE* console, std::FILE* file);

}  // namespace velmora
