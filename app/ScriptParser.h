// Splits a data file's text into words for the level, part-list and
// animation-database readers. Separators are space, tab and line feed only;
// "//" starts a comment whose effect on the following line is part of those
// file formats (see NextToken). Tokenizing works in place: the text is
// written to and is not usable as a whole afterwards.
#pragma once

#include <cstddef>

class CScriptParser {
public:
    static constexpr unsigned int kTokenSize = 1024;  // longest token: kTokenSize - 1 characters

    CScriptParser();

    // Reads the whole file into a new NUL-terminated buffer (new[], registered
    // with the tracking allocator); the caller unregisters and delete[]s it.
    // Carriage returns right before a line feed are dropped. A file that does
    // not open yields an empty text.
    static char* LoadFile(const char* path);

    // The text to tokenize. Once scanning has started it goes on where it was.
    void SetBuffer(char* text) { m_pText = text; }

    // True with the next word in the token; false at the end of the text,
    // leaving the token as it was. A longer word than the token holds is cut
    // to its first kTokenSize - 1 characters.
    bool NextToken();

    // strncpy of the current token into dest (rest up to n filled with NULs);
    // returns the length of what dest holds, at most n.
    unsigned int GetToken(char* dest, unsigned int n) const;

    // Where the next word is looked for (the start of the text before the
    // first NextToken): readers bound their counts by what is left.
    const char* GetPosition() const { return m_bStarted ? m_pNext : m_pText; }

private:
    char* TakeWord(bool wholeLine, size_t* length, char** comment);

    char m_szToken[kTokenSize];
    char* m_pText = nullptr;
    bool m_bStarted = false;
    char* m_pNext = nullptr;  // where the next word is looked for
    size_t m_nTokenLength = 0;
};
