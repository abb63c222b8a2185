// Data-file paths as the game spells them: both separators alike, repeated
// separators collapsed, letter case ignored per component.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace plat {

// The path as it stands on disk when each component matches one entry of its
// directory ignoring case (an exact match wins); otherwise the normalised
// path, so that opening it fails as it would have.
std::string ResolvePath(std::string_view path);
// "\\" and "/" alike, runs of separators collapsed to one "/".
std::string NormalizeSeparators(std::string_view path);
// fopen through ResolvePath. Files that are written are created under the
// normalised name when they do not exist yet.
FILE* OpenFile(const char* path, const char* mode);
// Opens a data file for reading ("rb") through ResolvePath. Only a regular
// file opens: a directory, FIFO, device or socket in its place is refused
// with a log line, without waiting for a writer. Null when nothing opens.
FILE* OpenDataFile(const char* path);
// The readers' per-file log lines are left out while quiet (fuzzers feed
// them millions of inputs).
void SetQuietDataLog(bool quiet);
bool QuietDataLog();
// A reader's line about one file, on stderr unless quiet.
void DataLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Wide paths carry ASCII only; longer characters become '?'.
std::string WideToUtf8(const wchar_t* text);

}  // namespace plat
