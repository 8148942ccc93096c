// Relative search over 64 MiB, as a ratio to memchr scanning the same bytes
// for a value they do not hold, timed in the same run: the counter
// "x_memchr" is the search's time over memchr's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "relsearch.h"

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

} // namespace

BENCHMARK(BM_FindText)
    ->ArgsProduct({{0, 1}, {1, 2}})
    ->ArgNames({"image", "width"})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
