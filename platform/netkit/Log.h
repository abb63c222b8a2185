// The kit's log. Lines go to a sink (stderr unless one is set); lines of a
// category that can be provoked from outside are throttled so a flood of bad
// packets cannot flood the log.
#pragma once

#include <functional>
#include <string>

namespace netkit {

using LogSink = std::function<void(const std::string& line)>;

// Replaces the sink; an empty function restores stderr. Thread-safe.
void SetLogSink(LogSink sink);
void Log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Logs the first lines of a category, then one in every 1000 with a count.
void LogLimited(const char* category, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // namespace netkit
