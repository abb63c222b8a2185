// Tokenizer throughput on a level-like text of about 20 MB, beside a plain
// scan of the same bytes for separators: the most a pass over the text can do.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>

#include "app/ScriptParser.h"

namespace {

// Vertex, polygon and material lines with a comment now and then, CR-free as
// LoadFile hands it out.
const std::string& LevelText() {
    static const std::string text = [] {
        std::string s;
        s.reserve(21 << 20);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> coord(-55.0f, 55.0f);
        std::uniform_int_distribution<int> index(0, 60000);
        char line[128];
        s += "// generated level\nNUMBER_OF_OBJECTS 1\nOBJECT_START arena\n";
        for (int i = 0; s.size() < (20u << 20); ++i) {
            if (i % 3 == 0)
                std::snprintf(line, sizeof(line), "p %d %d %d n %d %d %d\n", index(rng), index(rng), index(rng),
                              index(rng), index(rng), index(rng));
            else
                std::snprintf(line, sizeof(line), "%.5f\t%.5f\t%.5f\n", coord(rng), coord(rng), coord(rng));
            s += line;
            if (i % 50 == 0) s += "// wall segment\n";
        }
        s += "OBJECT_END\n";
        return s;
    }();
    return text;
}

void BM_SeparatorScan(benchmark::State& state) {
    const std::string& text = LevelText();
    for (auto _ : state) {
        size_t separators = 0;
        for (const unsigned char c : text) separators += (c == ' ') | (c == '\t') | (c == '\n');
        benchmark::DoNotOptimize(separators);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

template <bool kCopyOut>
void BM_Tokenize(benchmark::State& state) {
    const std::string& source = LevelText();
    std::string text;
    char token[CScriptParser::kTokenSize];
    size_t tokens = 0;
    for (auto _ : state) {
        state.PauseTiming();
        text = source;  // tokenizing writes into the text
        state.ResumeTiming();
        CScriptParser parser;
        parser.SetBuffer(text.data());
        while (parser.NextToken()) {
            if constexpr (kCopyOut) parser.GetToken(token, sizeof(token));
            ++tokens;
        }
        benchmark::DoNotOptimize(token);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
    state.counters["tokens"] = static_cast<double>(tokens / state.iterations());
}

BENCHMARK(BM_SeparatorScan)->Unit(benchmark::kMillisecond);
// NextToken alone, and NextToken with GetToken into a 1024-byte buffer as the readers do.
BENCHMARK(BM_Tokenize<false>)->Name("BM_NextToken")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tokenize<true>)->Name("BM_NextTokenGetToken")->Unit(benchmark::kMillisecond);

}  // namespace
