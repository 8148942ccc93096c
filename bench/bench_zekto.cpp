// Redraw and Find costs, each as a ratio to a baseline timed in the same run:
// a redraw against a memset of its window's area, a Find against glibc's
// memmem on the same literal bytes.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "zekto.h"

namespace
{

std::vector<uint8_t> image;

void useImage(size_t n, uint32_t seed)
{
    std::mt19937 gen(seed);
    image.resize(n);
    for (auto &b : image)
        b = (uint8_t)gen();
    rom = image.data();
    romsize = (uint32_t)n;
}

void setUpScreen()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    GrSetDriver("headless");
    GrSetMode(GR_width_height_color_graphics, 640, 350, 16);
    GrFreeColor(GrBlack());
    GrFreeColor(GrWhite());
    for (int32_t i = 0; i < 16; i++)
        pal[i] = GrAllocColor(i == 4 || i == 15 ? 255 : 0, i == 2 || i == 3 || i == 15 ? 255 : 0,
                              i == 1 || i == 3 || i == 15 ? 255 : 0);
    useImage(TILE_WIN_BYTES, 1);
    initData(); // the hex digit strip
}

// Writes the bytes of a 289 x 289 window whose left column is x0, row by row.
void clearWindow(int32_t x0)
{
    GrContext *s = GrScreenContext();
    for (int32_t y = 0; y <= WIN_BOTTOM; y++)
        memset(s->pixels + y * s->pitch + x0, 0, 289);
    benchmark::ClobberMemory();
}

void BM_TilesShow(benchmark::State &state)
{
    setUpScreen();
    for (auto _ : state)
        TilesShow();
}
void BM_TilesShowBaseline(benchmark::State &state)
{
    setUpScreen();
    for (auto _ : state)
        clearWindow(0);
}
void BM_DataShow(benchmark::State &state)
{
    setUpScreen();
    for (auto _ : state)
        DataShow();
}
void BM_DataShowBaseline(benchmark::State &state)
{
    setUpScreen();
    for (auto _ : state)
        clearWindow(DATA_LEFT);
}

// Find over 64 MiB of random bytes for a pattern that is absent.
const size_t findSize = 64u << 20;
struct Pattern {
    int32_t wildcards; // leading wildcard entries
    int32_t literal;   // literal entries after them
};
const Pattern patterns[] = {{0, 8}, {0, 64}, {4, 8}};

void setPattern(const Pattern &p, std::vector<uint8_t> *lit)
{
    std::mt19937 gen(7);
    spos[0] = p.wildcards + p.literal;
    lit->clear();
    for (int32_t k = 0; k < spos[0]; k++) {
        if (k < p.wildcards) {
            srch[0][k] = WILDCARD;
        } else {
            srch[0][k] = (int32_t)(gen() & 0xFF);
            lit->push_back((uint8_t)srch[0][k]);
        }
    }
}

void useFindImage()
{
    if (romsize != findSize)
        useImage(findSize, 2);
}

void BM_Find(benchmark::State &state)
{
    setUpScreen();
    useFindImage();
    std::vector<uint8_t> lit;
    setPattern(patterns[state.range(0)], &lit);
    dstart = NO_SELECTION;
    for (auto _ : state) {
        doFind(0);
        benchmark::DoNotOptimize(dstart);
    }
    if (dstart != NO_SELECTION)
        state.SkipWithError("the pattern was found");
}
void BM_FindBaseline(benchmark::State &state)
{
    setUpScreen();
    useFindImage();
    std::vector<uint8_t> lit;
    setPattern(patterns[state.range(0)], &lit);
    for (auto _ : state)
        benchmark::DoNotOptimize(memmem(rom, romsize, lit.data(), lit.size()));
}

// Keeps each run's time and prints every benchmark's ratio to its baseline.
class RatioReporter : public benchmark::ConsoleReporter
{
  public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs)
            times[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        printf("\nRatios to the baselines of the same run:\n");
        for (const auto &[name, t] : times) {
            std::string base = name;
            size_t cut = base.find('/');
            base.insert(cut == std::string::npos ? base.size() : cut, "Baseline");
            auto it = times.find(base);
            if (name.find("Baseline") == std::string::npos && it != times.end())
                printf("  %-20s %8.2f x %s\n", name.c_str(), t / it->second, it->first.c_str());
        }
    }

  private:
    std::map<std::string, double> times;
};

} // namespace

BENCHMARK(BM_TilesShow);
BENCHMARK(BM_TilesShowBaseline);
BENCHMARK(BM_DataShow);
BENCHMARK(BM_DataShowBaseline);
BENCHMARK(BM_Find)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindBaseline)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
