/*
 * Tests CScriptParser, whose tokenizer reads a char buffer given by SetBuffer and is stepped with
 * NextToken and read with GetToken. Its static LoadFile reads a file into a new array registered
 * with the global memory tracker. Tokenize drives the parser the way data-file readers do, copying
 * each token into a kTokenSize buffer, and TokenizeFile loads, tokenizes and frees. Loaded text
 * must go through FreeText, which unregisters it before delete[]. File tests write into a
 * temporary directory and recreate the global objects first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/MemoryTracker.h"
#include "app/ScriptParser.h"
#include "app/WinMain.h"
#include "tests/support/ScratchDir.h"
#include "tests/support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

using Tokens = std::vector<std::string>;

// Every token of a text, read the way the data-file readers do.
Tokens Tokenize(char* text) {
    // NextToken advances and GetToken copies the current token, so the loop keeps one GetToken per
    // successful NextToken.
    CScriptParser parser;
    parser.SetBuffer(text);
    Tokens tokens;
    char token[CScriptParser::kTokenSize];
    while (parser.NextToken()) {
        parser.GetToken(token, sizeof(token));
        tokens.emplace_back(token);
    }
    return tokens;
}

// Takes the text by value so the parser gets a writable char* into a copy, and the caller's string
// is left as it was.
Tokens Tokenize(std::string text) { return Tokenize(text.data()); }

// Unregistering before delete[] leaves the tracker with no record of freed memory; the
// registration test checks that no record remains.
void FreeText(char* text) {
    g_pMemoryTracker->Unregister(text);
    delete[] text;
}

Tokens TokenizeFile(const fs::path& path) {
    char* text = CScriptParser::LoadFile(path.c_str());
    Tokens tokens = Tokenize(text);
    FreeText(text);
    return tokens;
}

class ScriptParserFile : public ::testing::Test {
protected:
    // The loader registers its text with the tracker, which an earlier test's
    // stop may have released.
    void SetUp() override { CreateGlobalObjects(); }
    fs::path Write(const std::string& name, const std::string& bytes) {
        fs::path path = m_dir / name;
        testfiles::WriteFile(path, bytes);
        return path;
    }

    TempDir m_temp;
    // Initialised from m_temp, which is declared first, so the directory exists by the time m_dir
    // reads its path.
    const fs::path m_dir = m_temp.Path();
};

struct TextCase {
    const char* name;
    std::string text;
    Tokens expected;
};

// Only space, tab and line feed separate words. A word starting with "//" drops the rest of its
// line, and a word containing "//" keeps what comes before it. If the line end follows the comment
// word directly or after a single blank, the next non-blank line is dropped too.
TEST(ScriptParser, SeparatorsAndComments) {
    const TextCase cases[] = {
        {"three separators", "a b\tc\nd", {"a", "b", "c", "d"}},
        {"runs of separators", "  \t\n a \n\n\t b  \n", {"a", "b"}},
        {"other blanks belong to words", "a\rb c\vd\fe", {"a\rb", "c\vd\fe"}},
        {"single slashes are words", "/ a/b /c", {"/", "a/b", "/c"}},
        {"empty text", "", {}},
        {"separators only", " \n\t\n", {}},
        {"no final line end", "a b", {"a", "b"}},
        {"comment drops the rest of its line", "a // x y\nb c", {"a", "b", "c"}},
        {"comment at line start", "// x y\nb", {"b"}},
        {"comment word with text attached", "//x y\nb\nc", {"b", "c"}},
        {"comment ending its line drops the next line", "a //\nx y\nz", {"a", "z"}},
        {"blank lines before the dropped line", "a //\n\n\nx y\nz", {"a", "z"}},
        {"one blank before the line end counts as ending it", "a // \nx y\nz", {"a", "z"}},
        {"a tab likewise", "a //\t\nx y\nz", {"a", "z"}},
        {"two blanks before the line end keep the next line", "a //  \nx y\nz", {"a", "x", "y", "z"}},
        {"lone comment word ends its line", "//x\ny\nz", {"z"}},
        {"cut word keeps what precedes the slashes", "ab//cd ef\ng", {"ab", "g"}},
        {"cut word ending its line drops the next line", "ab//cd\nx y\nz", {"ab", "z"}},
        {"cut at the first pair", "a///b c\nd", {"a", "d"}},
        {"comments in a row", "// a\n// b\n  // c d\ne", {"e"}},
        {"a dropped comment line has no effect of its own", "//\n// a\nb\nc", {"b", "c"}},
        {"text ends inside a comment", "a // b", {"a"}},
        {"text ends right after a comment", "a //", {"a"}},
        {"text ends with the skipped line", "a //\nb c", {"a"}},
        {"only a comment", "//", {}},
    };
    for (const TextCase& c : cases) EXPECT_EQ(Tokenize(c.text), c.expected) << c.name;
}

// GetToken behaves like strncpy: it copies at most n bytes, pads the rest with NUL and returns the
// token's copied length. For "abc", n 4 writes "abc" and a NUL, n 3 writes "abc" with no
// terminator, n 2 writes "ab", and n 0 writes nothing.
TEST(ScriptParser, GetTokenCopiesLikeStrncpy) {
    std::string text = "abc";
    CScriptParser parser;
    parser.SetBuffer(text.data());
    ASSERT_TRUE(parser.NextToken());

    struct Case {
        unsigned int n;
        unsigned int length;
    };
    for (const Case c : {Case{1024, 3}, Case{4, 3}, Case{3, 3}, Case{2, 2}, Case{0, 0}}) {
        // One guard byte '#' past n shows any write beyond the limit.
        std::vector<char> dest(c.n + 1, '#');
        EXPECT_EQ(parser.GetToken(dest.data(), c.n), c.length) << "n " << c.n;
        EXPECT_EQ(std::string(dest.data(), c.length), std::string("abc", c.length)) << "n " << c.n;
        for (unsigned int i = c.length; i < c.n; ++i) EXPECT_EQ(dest[i], '\0') << "n " << c.n << " byte " << i;
        EXPECT_EQ(dest[c.n], '#') << "n " << c.n << ": written past n";
    }
}

// After the text ends, NextToken keeps returning false, and GetToken keeps giving "last", because
// the trailing comment makes no token.
TEST(ScriptParser, EndOfTextKeepsTheLastToken) {
    std::string text = "first last // trailing";
    CScriptParser parser;
    char token[CScriptParser::kTokenSize];
    // A fresh parser has an empty token to hand out.
    EXPECT_EQ(parser.GetToken(token, sizeof(token)), 0u);
    parser.SetBuffer(text.data());
    ASSERT_TRUE(parser.NextToken());
    ASSERT_TRUE(parser.NextToken());
    for (int call = 0; call < 3; ++call) {
        EXPECT_FALSE(parser.NextToken());
        EXPECT_EQ(parser.GetToken(token, sizeof(token)), 4u);
        EXPECT_STREQ(token, "last");
    }
}

TEST(ScriptParser, NoTextGivesNoToken) {
    CScriptParser parser;
    EXPECT_FALSE(parser.NextToken());
}

// A token holds at most 1023 characters. The rest of a longer word is skipped rather than returned
// as a new token, yet a "//" beyond the cut still starts a comment, so y goes with its line.
TEST(ScriptParser, LongWords) {
    const std::string w1023(1023, 'a'), w1024(1024, 'b'), w5000(5000, 'c');
    const std::string cut = std::string(1500, 'd') + "//" + std::string(10, 'e');
    const TextCase cases[] = {
        {"longest whole word", w1023 + " x", {w1023, "x"}},
        {"one more is cut and the rest skipped", w1024 + " x", {w1024.substr(0, 1023), "x"}},
        {"far longer at the end of the text", "x\n" + w5000, {"x", w5000.substr(0, 1023)}},
        {"comment inside a long word", cut + " y\nz", {cut.substr(0, 1023), "z"}},
    };
    for (const TextCase& c : cases) EXPECT_EQ(Tokenize(c.text), c.expected) << c.name;
}

TEST_F(ScriptParserFile, WindowsLineEndsTokenizeLikeLineFeeds) {
    const char* texts[] = {
        "a b\nc\n",
        "a //\nx y\nz\n",
        "a // x\n\nb\n",
        "//\n\n\nx\ny",
        "ab//c\nd e\nf",
    };
    for (const char* lf : texts) {
        std::string crlf;
        // Each LF becomes CR LF. The LF-only text tokenized directly is the expected result, so
        // LoadFile's carriage-return removal must restore it exactly.
        for (const char* p = lf; *p; ++p) crlf += *p == '\n' ? "\r\n" : std::string(1, *p);
        EXPECT_EQ(TokenizeFile(Write("crlf.txt", crlf)), Tokenize(lf)) << lf;
    }
}

// Only a CR directly before an LF is removed. For example, "\r\r\n\r" loses just its second CR,
// and lone CRs stay in the text.
TEST_F(ScriptParserFile, LoadFileDropsOnlyCarriageReturnsBeforeLineFeeds) {
    const struct {
        std::string bytes, text;
    } cases[] = {
        {"a\r\nb\r\n", "a\nb\n"},
        {"a\rb\r", "a\rb\r"},
        {"\r\r\n\r", "\r\n\r"},
        {"\n\r\r\r\n", "\n\r\r\n"},
        {"no line end", "no line end"},
        {"", ""},
    };
    for (const auto& c : cases) {
        char* text = CScriptParser::LoadFile(Write("t.txt", c.bytes).c_str());
        EXPECT_EQ(std::string(text), c.text);
        FreeText(text);
    }
    // The loaded text is "a\rb\r\nc\r", so the remaining CRs end up inside the words "a\rb\r" and
    // "c\r".
    EXPECT_EQ(TokenizeFile(Write("t.txt", "a\rb\r\r\nc\r")), (Tokens{"a\rb\r", "c\r"}));
}

TEST_F(ScriptParserFile, UnreadableFilesGiveAnEmptyText) {
    fs::create_directories(m_dir / "folder");
    // A missing file, an empty file and a directory all give a non-null empty string, which still
    // has to be freed through FreeText.
    const fs::path paths[] = {m_dir / "missing.txt", Write("empty.txt", ""), m_dir / "folder"};
    for (const fs::path& path : paths) {
        char* text = CScriptParser::LoadFile(path.c_str());
        ASSERT_NE(text, nullptr) << path;
        EXPECT_EQ(text[0], '\0') << path;
        CScriptParser parser;
        parser.SetBuffer(text);
        EXPECT_FALSE(parser.NextToken()) << path;
        FreeText(text);
    }
}

TEST_F(ScriptParserFile, LoadFileResolvesPathsAndRegistersTheText) {
    Write("Levels/Arena.txt", "x y\r\n");
    g_pMemoryTracker->SetRecording(true);
    // The path differs in case and uses doubled backslashes, yet LoadFile still finds
    // Levels/Arena.txt.
    const std::string spelled = (m_dir / "LEVELS\\\\arena.TXT").string();
    char* text = CScriptParser::LoadFile(spelled.c_str());
    EXPECT_STREQ(text, "x y\n");
    const auto& records = g_pMemoryTracker->GetRecords();
    const auto found = std::find_if(records.begin(), records.end(), [&](AllocRecord* r) { return r->address == text; });
    ASSERT_NE(found, records.end());
    // "x y\r\n" is five bytes plus the NUL. The allocation keeps that size although the dropped CR
    // makes the text one byte shorter.
    EXPECT_EQ((*found)->size, 6);  // the file's bytes and the NUL
    EXPECT_STREQ((*found)->file, "ScriptParser.cpp");
    FreeText(text);
    EXPECT_TRUE(std::none_of(records.begin(), records.end(), [&](AllocRecord* r) { return r->address == text; }));
    g_pMemoryTracker->SetRecording(false);
}

}  // namespace
