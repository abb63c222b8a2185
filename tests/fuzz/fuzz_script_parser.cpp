// Any text tokenizes without reading or writing outside it, ends, and hands
// out only words that a data file could hold.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/ScriptParser.h"
#include "platform/os/Paths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::SetQuietDataLog(true);  // no line per long word
    std::vector<char> text(data, data + size);
    text.push_back('\0');

    CScriptParser parser;
    parser.SetBuffer(text.data());
    char token[CScriptParser::kTokenSize];
    char previous[CScriptParser::kTokenSize] = "";
    size_t calls = 0;
    while (parser.NextToken()) {
        // Every word uses up at least one character of the text.
        if (++calls > size) std::abort();
        const unsigned int length = parser.GetToken(token, sizeof(token));
        if (length == 0 || length >= sizeof(token) || token[length] != '\0') std::abort();
        if (std::strpbrk(token, " \t\n") || std::strstr(token, "//")) std::abort();
        std::memcpy(previous, token, sizeof(token));
    }
    parser.GetToken(token, sizeof(token));
    if (std::strcmp(token, previous) != 0) std::abort();
    if (parser.NextToken()) std::abort();
    return 0;
}
