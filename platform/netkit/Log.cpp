/*
 * Formats printf-style lines and hands them to the installed sink, or to stderr when none is set;
 * one mutex guards both the sink and the per-category counters. LogLimited counts each call per
 * category before formatting, lets the first 20 through and then every thousandth with a running
 * count. SetLogSink also resets those counts.
 */
#include "platform/netkit/Log.h"

#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <string_view>

namespace netkit {
namespace {
std::mutex g_logMutex;
LogSink g_sink;
// Keyed by category text; std::less<> lets LogLimited look up with a string_view without building
// a string first.
std::map<std::string, unsigned long, std::less<>> g_categoryCounts;
constexpr unsigned long kUnthrottledLines = 20;

void Emit(const std::string& line) {
    // Called with g_logMutex held.
    if (g_sink)
        g_sink(line);
    else
        std::fprintf(stderr, "netkit: %s\n", line.c_str());
}

std::string Format(const char* fmt, va_list ap) {
    char buf[512];
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    // Output longer than 511 characters is cut off, because vsnprintf stops at the buffer size.
    return buf;
}
}  // namespace

void SetLogSink(LogSink sink) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_sink = std::move(sink);
    g_categoryCounts.clear();
}

void Log(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::string line = Format(fmt, ap);
    va_end(ap);
    std::lock_guard<std::mutex> lock(g_logMutex);
    Emit(line);
}

void LogLimited(const char* category, const char* fmt, ...) {
    // Decided before formatting: a flood of throttled lines costs a lookup
    // each, not a formatted line.
    unsigned long n;
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        auto it = g_categoryCounts.find(std::string_view(category));
        if (it == g_categoryCounts.end()) it = g_categoryCounts.emplace(category, 0).first;
        n = ++it->second;
    }
    // With kUnthrottledLines at 20, calls 1 to 20 print, and after that only calls 1000, 2000 and
    // so on.
    if (n > kUnthrottledLines && n % 1000 != 0) return;
    va_list ap;
    va_start(ap, fmt);
    std::string line = Format(fmt, ap);
    va_end(ap);
    if (n > kUnthrottledLines) line += " (" + std::to_string(n) + " such lines so far)";
    std::lock_guard<std::mutex> lock(g_logMutex);
    Emit(line);
}

}  // namespace netkit
