// The one process-wide logger. Each entry is "YYYY/MM/DD HH:MM:SS message",
// with a line break added unless the message ends with one. Entries go to
// stderr until a log file is opened; then to stdout and then the file.
// Logging never waits for the console: entries pass through a queue to one
// writer, the file gets every entry, and a console that does not take
// output misses entries and is told how many once it takes output again
// (see log_queue.hpp).
#pragma once

#include <chrono>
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

// Waits until everything logged so far is in the log file and on the
// console (as far as the console takes it), at most `limit`; false when the
// limit passed first. Call it before the process ends.
bool flushLog(std::chrono::milliseconds limit = std::chrono::seconds(2));

// For tests: send entries to these streams instead (file may be null).
// Entries logged before go to the streams set before, which the caller may
// close once this returns.
void setLogOutputs(std::FILE* console, std::FILE* file);

}  // namespace velmora
