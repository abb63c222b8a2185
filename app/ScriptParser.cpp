#include "ScriptParser.h"

#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "MemoryTracker.h"
#include "platform/os/Paths.h"

namespace {

const char kSeparators[] = " \t\n";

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

CScriptParser::CScriptParser() { m_szToken[0] = '\0'; }

char* CScriptParser::LoadFile(const char* path) {
    FILE* file = path ? plat::OpenFile(path, "rb") : nullptr;
    if (!file) return NewTrackedText(0, __LINE__);

    // A directory opens too, and reports an enormous size: only a regular
    // file has text to read.
    struct stat info {};
    long size = 0;
    if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode) && std::fseek(file, 0, SEEK_END) == 0) {
        size = std::ftell(file);
        if (size < 0 || std::fseek(file, 0, SEEK_SET) != 0) size = 0;
    }

    char* text = NewTrackedText(size, __LINE__);
    size_t read = size > 0 ? std::fread(text, 1, static_cast<size_t>(size), file) : 0;
    read = DropCarriageReturns(text, read);
    text[read] = '\0';
    std::fclose(file);
    return text;
}

// The next run of characters outside separators, ended in place with a NUL;
// nullptr at the end of the text.
char* CScriptParser::TakeWord(const char* separators) {
    char* p = m_pNext + std::strspn(m_pNext, separators);
    if (*p == '\0') {
        m_pNext = p;
        return nullptr;
    }
    char* end = p + std::strcspn(p, separators);
    if (*end != '\0') {
        *end = '\0';
        m_pNext = end + 1;
    } else {
        m_pNext = end;
    }
    return p;
}

bool CScriptParser::NextToken() {
    if (!m_bStarted) {
        if (!m_pText) return false;
        m_pNext = m_pText;
        m_bStarted = true;
    }
    char* word = TakeWord(kSeparators);
    // A comment drops the rest of its line; when nothing but at most one blank
    // follows it there, the next non-empty line goes instead. The data files
    // are written against exactly this.
    while (word) {
        char* comment = std::strstr(word, "//");
        if (!comment) break;
        TakeWord("\n");
        if (comment != word) {
            *comment = '\0';
            break;
        }
        word = TakeWord(kSeparators);
    }
    if (!word) return false;

    size_t length = std::strlen(word);
    if (length >= kTokenSize) {
        std::fprintf(stderr, "ScriptParser: a word of %zu characters is cut to its first %u\n", length,
                     kTokenSize - 1);
        length = kTokenSize - 1;
    }
    std::memset(m_szToken, 0, sizeof(m_szToken));
    std::memcpy(m_szToken, word, length);
    return true;
}

unsigned int CScriptParser::GetToken(char* dest, unsigned int n) const {
    std::strncpy(dest, m_szToken, n);
    return static_cast<unsigned int>(strnlen(dest, n));
}
