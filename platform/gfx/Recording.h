// The recording backend for unit tests: every device call appends one line
// to a log, and any call can be made to fail by the start of its line.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/gfx/Gfx.h"

namespace plat::gfx::recording {

// Installs the recording system as the factory of CreateSystem, clears the
// log and every injected failure. Uninstall restores the OpenGL factory.
void Install();
void Uninstall();

// The log of every device, system, buffer, font and sprite call, one line each.
std::vector<std::string>& Log();
void ClearLog();
// Lines of the log that start with prefix.
std::vector<std::string> LinesStartingWith(const std::string& prefix);
int CountLinesStartingWith(const std::string& prefix);

// The next `times` calls whose log line starts with prefix fail (-1: every
// one). "CreateSystem" makes CreateSystem return null.
void FailCalls(const std::string& prefix, int times = -1);
void ClearFailures();
// The largest texture side the recording devices report (4096 after Install).
void SetMaxTextureSize(int size);

// The bytes of a recording vertex buffer as last unlocked.
const std::vector<uint8_t>* BufferContents(const VertexBuffer* buffer);

}  // namespace plat::gfx::recording
