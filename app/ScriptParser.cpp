#include "app/ScriptParser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/MemoryTracker.h"
#include "platform/os/Paths.h"

namespace {

char* NewTrackedText(long size, int line) {
    char* text = new char[size + 1];
    text[0] = '\0';
    if (g_pMemoryTracker) g_pMemoryTracker->Register(text, static_cast<int>(size + 1), __FILE__, line);
    return text;
}

// The files come from Windows editors too: a CR before an LF goes, any other
// CR stays part of its word. Returns the new length.
size_t DropCarriageReturns(char* text, size_t length) {
    size_t out = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '\r' && i + 1 < length && text[i + 1] == '\n') continue;
        text[out++] = text[i];
    }
    return out;
}

}  // namespace

CScriptParser::CScriptParser() { std::memset(m_szToken, 0, sizeof(m_szToken)); }

char* CScriptParser::LoadFile(const char* path) {
    // Only a regular file opens: a FIFO or directory in its place reads as
    // empty instead of blocking or reporting an enormous size.
    FILE* file = path ? plat::OpenDataFile(path) : nullptr;
    if (!file) {
        plat::DataLog("ScriptParser: cannot open \"%s\"; reading it as empty\n", path ? path : "");
        return NewTrackedText(0, __LINE__);
    }

    long size = 0;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        size = std::ftell(file);
        if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) size = 0;
    }

    char* text = nullptr;
    try {
        text = NewTrackedText(size, __LINE__);
    } catch (...) {
        std::fclose(file);  // a file too large for memory is not left open
        throw;
    }
    size_t read = size > 0 ? std::fread(text, 1, static_cast<size_t>(size), file) : 0;
    read = DropCarriageReturns(text, read);
    text[read] = '\0';
    std::fclose(file);
    return text;
}

// The next run of characters up to a separator (space, tab and line feed for
// a word, the line feed alone for a line), ended in place with a NUL; nullptr
// at the end of the text. For a word, *comment gets its first "//", or nullptr.
char* CScriptParser::TakeWord(bool wholeLine, size_t* length, char** comment) {
    auto separates = [wholeLine](char c) { return c == '\n' || (!wholeLine && (c == ' ' || c == '\t')); };
    char* p = m_pNext;
    while (separates(*p)) ++p;
    if (*p == '\0') {
        m_pNext = p;
        return nullptr;
    }
    char* end = p;
    if (comment) *comment = nullptr;
    for (; *end != '\0' && !separates(*end); ++end)
        if (comment && *end == '/' && end[1] == '/' && !*comment) *comment = end;
    if (*end != '\0') {
        *end = '\0';
        m_pNext = end + 1;
    } else {
        m_pNext = end;
    }
    if (length) *length = static_cast<size_t>(end - p);
    return p;
}

bool CScriptParser::NextToken() {
    if (!m_bStarted) {
        if (!m_pText) return false;
        m_pNext = m_pText;
        m_bStarted = true;
    }
    size_t length = 0;
    char* comment = nullptr;
    char* word = TakeWord(false, &length, &comment);
    // A comment drops the rest of its line; when nothing but at most one blank
    // follows it there, the next non-empty line goes instead. The data files
    // are written against exactly this.
    while (word && comment) {
        TakeWord(true, nullptr, nullptr);
        if (comment != word) {
            *comment = '\0';
            length = static_cast<size_t>(comment - word);
            break;
        }
        word = TakeWord(false, &length, &comment);
    }
    if (!word) return false;

    if (length >= kTokenSize) {
        plat::DataLog("ScriptParser: a word of %zu characters is cut to its first %u\n", length,
                     kTokenSize - 1);
        length = kTokenSize - 1;
    }
    // The token stays zero past its word; only what the last word used needs clearing.
    if (m_nTokenLength > length) std::memset(m_szToken + length, 0, m_nTokenLength - length);
    std::copy(word, word + length, m_szToken);
    m_nTokenLength = length;
    return true;
}

unsigned int CScriptParser::GetToken(char* dest, unsigned int n) const {
    std::strncpy(dest, m_szToken, n);
    return static_cast<unsigned int>(strnlen(dest, n));
}
