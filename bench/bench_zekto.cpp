// Redraw and Find costs, each as a ratio to a baseline timed in the same run:
// a redraw against a memset of its window's area (the panel's buttons
// against one of the panel), a Find against glibc's
// memmem on the same literal bytes and against memchr's bandwidth, and the
// window driver's present path against a memcpy of the window's pixels.
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "driver.h"
#include "find.h"
#include "zekto.h"

namespace
{

std::vector<uint8_t> image;

void use_image(size_t n, uint32_t seed)
{
    std::mt19937 gen(seed);
    image.resize(n);
    for (auto &b : image)
        b = (uint8_t)gen();
    rom = image.data();
    romsize = (uint32_t)n;
}

// The mode and the editor's palette, which every mode change resets.
void set_mode()
{
    GrSetMode(GR_width_height_color_graphics, SCREEN_W, SCREEN_H, PAL_COUNT);
    initPal();
}

void set_up_screen()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    GrSetDriver("headless");
    set_mode();
    use_image(TILE_WIN_BYTES, 1);
    initData(); // the hex digit strip
}

// Writes the bytes of a 289 x 289 window whose left column is x0, row by row.
void clear_window(int32_t x0)
{
    GrContext *s = GrScreenContext();
    for (int32_t y = 0; y <= WIN_BOTTOM; y++)
        memset(s->pixels + y * s->pitch + x0, 0, 289);
    benchmark::ClobberMemory();
}

void BM_TilesShow(benchmark::State &state)
{
    set_up_screen();
    for (auto _ : state)
        TilesShow();
}
void BM_TilesShowBaseline(benchmark::State &state)
{
    set_up_screen();
    for (auto _ : state)
        clear_window(0);
}
void BM_DataShow(benchmark::State &state)
{
    set_up_screen();
    for (auto _ : state)
        DataShow();
}
void BM_DataShowBaseline(benchmark::State &state)
{
    set_up_screen();
    for (auto _ : state)
        clear_window(DATA_LEFT);
}

// An image of 17 bytes: one tile and 1,023 blank cells, the tile window an
// image shorter than itself shows (and most of what the image fuzzer draws).
void BM_TilesShowShortImage(benchmark::State &state)
{
    set_up_screen();
    uint32_t full = romsize;
    romsize = TILE_BYTES + 1;
    for (auto _ : state)
        TilesShow();
    romsize = full;
}

// The panel's 14 buttons and their labels, against a memset of the panel.
void BM_DrawButtons(benchmark::State &state)
{
    set_up_screen();
    static GrFont font; // every glyph row 0xA5, so that both colours are drawn
    memset(font.bits, 0xA5, sizeof font.bits);
    font.width = font.height = 8;
    txop.txo_font = &font;
    for (auto _ : state)
        drawButtons();
    txop.txo_font = nullptr;
}
void BM_DrawButtonsBaseline(benchmark::State &state)
{
    set_up_screen();
    GrContext *s = GrScreenContext();
    for (auto _ : state) {
        memset(s->pixels + PANEL_TOP * s->pitch, 0,
               (size_t)(PANEL_BOTTOM - PANEL_TOP + 1) * SCREEN_W);
        benchmark::ClobberMemory();
    }
}

// The Find table: patterns over 64 MiB images that are hard for one matcher
// or another, none of which holds a match. Each is timed against memmem on
// its literal bytes (the wildcards dropped) and against memchr's bandwidth
// over the same amount of memory.
const size_t kFindSize = 64u << 20;

enum FindImage { RANDOM, RANDOM_NO_FF, ZEROS_90, ZEROS, ALTERNATING, FIND_IMAGE_COUNT };

const std::vector<uint8_t> &find_image(FindImage which)
{
    static std::vector<uint8_t> images[FIND_IMAGE_COUNT];
    std::vector<uint8_t> &img = images[which];
    if (!img.empty())
        return img;
    img.resize(kFindSize);
    std::mt19937 gen(2);
    for (size_t i = 0; i < kFindSize; i++) {
        uint8_t r = (uint8_t)gen();
        switch (which) {
        case RANDOM:
            img[i] = r;
            break;
        case RANDOM_NO_FF:
            img[i] = r == 0xFF ? 0xFE : r;
            break;
        case ZEROS_90: // non-zero bytes other than FF, one in ten
            img[i] = gen() % 10 ? 0 : (uint8_t)(1 + r % 0xFE);
            break;
        case ZEROS:
            img[i] = 0;
            break;
        default:
            img[i] = (uint8_t)(i % 2);
        }
    }
    return img;
}

struct FindRow {
    const char *name;
    FindImage image;
    std::vector<int32_t> entries;
};

std::vector<int32_t> entries(std::vector<int32_t> head, int32_t fill, size_t count,
                             std::vector<int32_t> tail)
{
    head.insert(head.end(), count, fill);
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

const std::vector<FindRow> &find_rows()
{
    static const std::vector<FindRow> kRows = [] {
        std::mt19937 gen(7);
        std::vector<int32_t> absent8, literal64;
        for (int32_t k = 0; k < 8; k++)
            absent8.push_back((int32_t)(gen() & 0xFF));
        for (int32_t k = 0; k < 64; k++)
            literal64.push_back((int32_t)(gen() & 0xFF));
        return std::vector<FindRow>{
            {"8 absent literal bytes / random", RANDOM, absent8},
            {"63 wildcards then FF / random without FF", RANDOM_NO_FF,
             entries({}, WILDCARD, 63, {0xFF})},
            {"00 00 00 00 ? FF / 90% zeros", ZEROS_90, {0, 0, 0, 0, WILDCARD, 0xFF}},
            {"62 x 00, ?, 01 / all zeros", ZEROS, entries({}, 0, 62, {WILDCARD, 1})},
            {"? only / random", RANDOM, {WILDCARD}},
            {"64 literal bytes / random", RANDOM, literal64},
            {"00 ? 00 00 / alternating 00 01", ALTERNATING, {0, WILDCARD, 0, 0}},
        };
    }();
    return kRows;
}

void BM_Find(benchmark::State &state)
{
    const FindRow &row = find_rows()[(size_t)state.range(0)];
    const std::vector<uint8_t> &img = find_image(row.image);
    state.SetLabel(row.name);
    std::optional<uint32_t> at;
    for (auto _ : state) {
        at = zekto::findPattern(row.entries.data(), row.entries.size(), WILDCARD, img.data(),
                                (uint32_t)img.size(), 0);
        benchmark::DoNotOptimize(at);
    }
    if (at && row.entries != std::vector<int32_t>{WILDCARD})
        state.SkipWithError("the pattern was found");
}
void BM_FindMemmem(benchmark::State &state)
{
    const FindRow &row = find_rows()[(size_t)state.range(0)];
    const std::vector<uint8_t> &img = find_image(row.image);
    std::vector<uint8_t> lit;
    for (int32_t e : row.entries)
        if (e != WILDCARD)
            lit.push_back((uint8_t)e);
    for (auto _ : state)
        benchmark::DoNotOptimize(memmem(img.data(), img.size(), lit.data(), lit.size()));
}
// memchr's bandwidth: the whole of 64 MiB read for a byte that is not there.
void BM_Memchr(benchmark::State &state)
{
    const std::vector<uint8_t> &img = find_image(ZEROS);
    for (auto _ : state)
        benchmark::DoNotOptimize(memchr(img.data(), 0xFF, img.size()));
}

// Presenting a frame in which the tile window scrolled (and the status line
// with it), through the window driver on SDL's offscreen video driver at the
// scale given, against a memcpy of the window's pixels at that scale. It
// runs last: it leaves the window driver in place of the headless one.
void BM_Present(benchmark::State &state)
{
    const int32_t scale = (int32_t)state.range(0);
    set_up_screen();
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    if (!GrSetDriver(("sdl scale=" + std::to_string(scale)).c_str())) {
        state.SkipWithError("SDL has no offscreen video driver here");
        return;
    }
    set_mode();
    GrMouseInitN(128);
    GrMouseDisplayCursor();
    grx_mouse_feed(0, 300, 150); // in the gap between the windows, as a user leaves it
    gpos = 0;
    TilesShow();
    DataShow();
    grx_show(); // the first frame is shown whole
    for (auto _ : state) {
        gpos = gpos ? 0 : 512;
        TilesShow();
        auto t0 = std::chrono::steady_clock::now();
        grx_show();
        auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    gpos = 0;
}
void BM_PresentBaseline(benchmark::State &state)
{
    const size_t bytes = (size_t)640 * 350 * 4 * (size_t)(state.range(0) * state.range(0));
    std::vector<uint8_t> from(bytes, 1), to(bytes, 2);
    for (auto _ : state) {
        memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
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
            size_t manual = base.find("/manual_time");
            if (manual != std::string::npos)
                base.erase(manual);
            size_t cut = base.find('/');
            base.insert(cut == std::string::npos ? base.size() : cut, "Baseline");
            auto it = times.find(base);
            if (name.find("Baseline") == std::string::npos && it != times.end())
                printf("  %-20s %8.2f x %s\n", name.c_str(), t / it->second, it->first.c_str());
        }
        print_find_table();
    }

  private:
    std::map<std::string, double> times;

    // Each Find row as a ratio to memmem on its literal bytes and as a share
    // of memchr's bandwidth over as many bytes.
    void print_find_table()
    {
        auto chr = times.find("BM_Memchr");
        if (chr == times.end())
            return;
        printf("\nFind over 64 MiB (memchr %.2f ms, %.1f GB/s):\n", chr->second,
               kFindSize / chr->second / 1e6);
        printf("  %-42s %10s %12s %12s\n", "pattern / image", "Find ms", "x memmem", "of memchr");
        for (size_t i = 0; i < find_rows().size(); i++) {
            auto find = times.find("BM_Find/" + std::to_string(i));
            auto mem = times.find("BM_FindMemmem/" + std::to_string(i));
            if (find == times.end() || mem == times.end())
                continue;
            printf("  %-42s %10.3f %12.2f %12.4f\n", find_rows()[i].name, find->second,
                   find->second / mem->second, chr->second / find->second);
        }
    }
};

} // namespace

BENCHMARK(BM_TilesShow);
BENCHMARK(BM_TilesShowBaseline);
BENCHMARK(BM_DataShow);
BENCHMARK(BM_DataShowBaseline);
BENCHMARK(BM_TilesShowShortImage);
BENCHMARK(BM_DrawButtons);
BENCHMARK(BM_DrawButtonsBaseline);
BENCHMARK(BM_Find)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindMemmem)->DenseRange(0, 6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memchr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentBaseline)->Arg(1)->Arg(3)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Present)->Arg(1)->Arg(3)->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
