// Builders of .x fixtures: the same content in text, binary and compressed
// form, so every reader test runs over the three encodings.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/mesh/XFile.h"

namespace fixtures {

// Both writers are little-endian: Put16(o, 0x0102) appends 0x02 and then 0x01, and Put32 does the
// same over four bytes, lowest first.
inline void Put16(std::vector<uint8_t>& o, uint16_t v) { o.push_back(v & 0xFF); o.push_back(v >> 8); }
inline void Put32(std::vector<uint8_t>& o, uint32_t v) { for (int i = 0; i < 4; ++i) o.push_back((v >> (8 * i)) & 0xFF); }

// Body of a text .x file (everything after the header) re-encoded as binary
// tokens: runs of numbers become integer or float lists, words names,
// quoted text strings.
inline std::vector<uint8_t> TextBodyToBinary(const std::string& t) {
    std::vector<uint8_t> o;
    // The number words of the current run, kept as text until flush converts them; runReal says
    // whether the run holds reals or integers.
    std::vector<std::string> run;
    bool runReal = false;
    // Writes the run as one list token: a tag picked by runReal, the count, then four bytes per
    // value. An empty run writes nothing, so every non-number token can call it first.
    auto flush = [&] {
        if (run.empty()) return;
        Put16(o, runReal ? 7 : 6);
        Put32(o, static_cast<uint32_t>(run.size()));
        for (const auto& n : run) {
            if (runReal) {
                // A real is stored as the bit pattern of its float, so "0.5" is parsed by stof and
                // its four bytes are copied unchanged.
                float f = std::stof(n);
                uint32_t b;
                std::memcpy(&b, &f, 4);
                Put32(o, b);
            } else {
                // An integer goes through stoll and is then cut to 32 bits.
                Put32(o, static_cast<uint32_t>(std::stoll(n)));
            }
        }
        run.clear();
    };
    size_t i = 0;
    while (i < t.size()) {
        const char c = t[i];
        // Separators carry no token in this encoding, so commas and semicolons are dropped just
        // like whitespace.
        if (std::isspace(static_cast<unsigned char>(c)) || c == ',' || c == ';') { ++i; continue; }
        // A line comment is skipped up to its newline; the newline itself is then dropped as
        // whitespace.
        if (c == '/' && i + 1 < t.size() && t[i + 1] == '/') { while (i < t.size() && t[i] != '\n') ++i; continue; }
        if (c == '{' || c == '}' || c == '[' || c == ']') {
            flush();
            Put16(o, c == '{' ? 10 : c == '}' ? 11 : c == '[' ? 14 : 15);
            ++i;
            continue;
        }
        // An angle-bracketed item becomes a tag followed by sixteen zero bytes, whatever text it
        // held.
        if (c == '<') {
            flush();
            while (i < t.size() && t[i] != '>') ++i;
            ++i;
            Put16(o, 5);
            for (int k = 0; k < 16; ++k) o.push_back(0);
            continue;
        }
        // A quoted string becomes a tag, its length, its bytes and then a second tag; i then moves
        // past the closing quote.
        if (c == '"') {
            flush();
            size_t e = t.find('"', i + 1);
            const std::string s = t.substr(i + 1, e - i - 1);
            Put16(o, 2);
            Put32(o, static_cast<uint32_t>(s.size()));
            o.insert(o.end(), s.begin(), s.end());
            Put16(o, 20);
            i = e + 1;
            continue;
        }
        size_t e = i;
        // Any other word runs until whitespace or one of the punctuation characters handled above.
        while (e < t.size() && !std::isspace(static_cast<unsigned char>(t[e])) &&
               std::strchr("{}[]<>\",;", t[e]) == nullptr)
            ++e;
        const std::string w = t.substr(i, e - i);
        i = e;
        // A word counts as a number if it starts with a digit, or with '-' or '.' followed by a
        // digit: "-1.0" and ".5" count, while "-" alone becomes a name.
        const bool number = std::isdigit(static_cast<unsigned char>(w[0])) ||
                            ((w[0] == '-' || w[0] == '.') && w.size() > 1 && std::isdigit(static_cast<unsigned char>(w[1])));
        if (number) {
            // A word is real if it contains '.', 'e' or 'E': "8.0" is real and "8" is an integer.
            // "4; 0, 1, 2, 3;" thus becomes a single integer list of five values.
            const bool real = w.find_first_of(".eE") != std::string::npos;
            // A change of kind ends the run: "3; 1.0" gives an integer list of one value and then
            // a float list.
            if (!run.empty() && real != runReal) flush();
            runReal = real;
            run.push_back(w);
            continue;
        }
        flush();
        // Four keywords get tags of their own; every other word becomes a name token holding its
        // length and bytes.
        if (w == "template") { Put16(o, 31); continue; }
        if (w == "DWORD") { Put16(o, 41); continue; }
        if (w == "FLOAT") { Put16(o, 42); continue; }
        if (w == "array") { Put16(o, 52); continue; }
        Put16(o, 1);
        Put32(o, static_cast<uint32_t>(w.size()));
        o.insert(o.end(), w.begin(), w.end());
    }
    // A body that ends in numbers still has its last run written.
    flush();
    return o;
}

enum class Enc { Text, Binary, CompressedText, CompressedBinary };
// These names become the test-name suffixes of the parameterized suites; the default case covers
// CompressedBinary.
inline const char* EncName(Enc e) {
    switch (e) {
        case Enc::Text: return "Text";
        case Enc::Binary: return "Binary";
        case Enc::CompressedText: return "CompressedText";
        default: return "CompressedBinary";
    }
}

// A whole file in the given encoding from a text body.
inline std::vector<uint8_t> Encode(const std::string& body, Enc e) {
    // The header is "xof 0303", four characters naming the encoding, then "0032". For example,
    // Enc::Text gives "xof 0303txt 0032".
    const char* fmt = e == Enc::Text ? "txt " : e == Enc::Binary ? "bin " : e == Enc::CompressedText ? "tzip" : "bzip";
    std::string header = std::string("xof 0303") + fmt + "0032";
    std::vector<uint8_t> out(header.begin(), header.end());
    std::vector<uint8_t> payload;
    if (e == Enc::Text || e == Enc::CompressedText) payload.assign(body.begin(), body.end());
    else payload = TextBodyToBinary(body);
    // Compression is applied after the binary conversion, so CompressedBinary deflates the token
    // stream. The header stays uncompressed.
    if (e == Enc::CompressedText || e == Enc::CompressedBinary) payload = plat::XDeflate(payload.data(), payload.size());
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

}  // namespace fixtures
