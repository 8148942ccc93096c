// Relative search over 64 MiB, as a ratio to memchr scanning the same bytes
// for a value they do not hold, timed in the same run: the counter
// "x_memchr" is the search's time over memchr's. And table lookups with one
// very long entry, as a ratio to the same table without it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "relsearch.h"
#include "table.h"

namespace
{

const size_t kSize = 64u << 20;

// Image 0: random bytes (no 0x00, so memchr runs to the end). Image 1:
// English prose in ASCII, where letters often stand at the distance the
// search looks for first.
const std::vector<uint8_t> &image(int which)
{
    static std::vector<uint8_t> images[2];
    std::vector<uint8_t> &img = images[which];
    if (img.empty()) {
        img.resize(kSize);
        if (which == 0) {
            std::mt19937 gen(7);
            for (auto &b : img)
                b = (uint8_t)(gen() % 255 + 1);
        } else {
            const std::string prose = "It was a bright cold day in April, and the clocks were "
                                      "striking thirteen. Press the button to start. ";
            for (size_t i = 0; i < kSize; i++)
                img[i] = (uint8_t)prose[i % prose.size()];
        }
    }
    return img;
}

double seconds_of(const std::chrono::steady_clock::time_point &start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds a memchr over the whole image takes, the best of a few runs.
double memchr_seconds(const std::vector<uint8_t> &img)
{
    double best = 1e9;
    for (int i = 0; i < 5; i++) {
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(memchr(img.data(), 0, img.size()));
        best = std::min(best, seconds_of(start));
    }
    return best;
}

// Arguments: the image, and the code width.
void BM_FindText(benchmark::State &state)
{
    const std::vector<uint8_t> &img = image((int)state.range(0));
    zekto::FindTextOptions opt;
    opt.width = (int)state.range(1);
    opt.maxMatches = 50;
    const std::u32string text = U"PRESS START";
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(zekto::findText(img.data(), img.size(), text, opt).total);
    double each = seconds_of(start) / (double)state.iterations();
    state.counters["x_memchr"] = each / memchr_seconds(img);
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)img.size());
}

// A table of one entry a byte value, and the same with one entry of
// longBytes bytes (and as many characters) beside them: with lookups that
// cost what they read, the long entry changes nothing.
zekto::Table byte_table(size_t long_bytes)
{
    std::string t;
    for (int v = 0; v < 256; v++) {
        char line[16];
        snprintf(line, sizeof line, "%02X=%c\n", v, v < 0x80 && v >= 0x20 && v != '=' ? v : 'x');
        if (v >= 0x20 && v < 0x7F && v != '\\')
            t += line;
    }
    if (long_bytes > 0) {
        std::string hex, text;
        for (size_t i = 0; i < long_bytes; i++) {
            hex += "41";
            text += "A";
        }
        t += hex + "=" + text + "B\n"; // starts as the image's text does, ends apart
    }
    return *zekto::parseTable(t);
}

// Arguments: the long entry's bytes (0: none). Counter "x_no_long": the
// time over that of the table without it, decoded in the same run.
void BM_DecodeWithALongEntry(benchmark::State &state)
{
    const size_t n = 1u << 20;
    std::vector<uint8_t> img(n);
    std::mt19937 gen(3);
    for (auto &b : img)
        b = (uint8_t)(0x20 + gen() % 0x5F);
    const zekto::Table plain = byte_table(0), with = byte_table((size_t)state.range(0));
    auto decode_all = [&](const zekto::Table &t) {
        size_t chars = 0;
        for (size_t at = 0; at < n;) {
            zekto::DecodedString s = zekto::decodeString(t, img.data() + at, n - at, at);
            chars += s.text.size();
            at += s.size;
        }
        return chars;
    };
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(decode_all(with));
    double each = seconds_of(start) / (double)state.iterations();
    double best = 1e9;
    for (int i = 0; i < 3; i++) {
        auto s = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(decode_all(plain));
        best = std::min(best, seconds_of(s));
    }
    state.counters["x_no_long"] = each / best;
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)n);
}

// A text of 16,000 characters, encoded likewise with and without the long
// entry.
void BM_EncodeWithALongEntry(benchmark::State &state)
{
    std::u32string text;
    std::mt19937 gen(4);
    for (int i = 0; i < 16000; i++)
        text.push_back((char32_t)(U'A' + gen() % 26));
    const zekto::Table plain = byte_table(0), with = byte_table((size_t)state.range(0));
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(zekto::encodeText(with, text).ok());
    double each = seconds_of(start) / (double)state.iterations();
    double best = 1e9;
    for (int i = 0; i < 3; i++) {
        auto s = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(zekto::encodeText(plain, text).ok());
        best = std::min(best, seconds_of(s));
    }
    state.counters["x_no_long"] = each / best;
}

} // namespace

BENCHMARK(BM_DecodeWithALongEntry)->Arg(1024)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeWithALongEntry)->Arg(1024)->Arg(16000)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_FindText)
    ->ArgsProduct({{0, 1}, {1, 2}})
    ->ArgNames({"image", "width"})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
