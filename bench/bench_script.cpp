// dump-script and insert-script of 20,000 strings (about 1 MiB of script
// text) on a 4 MiB LoROM image, as a ratio to copying the image once, timed
// in the same run: the counter "x_copy" is the step's time over the copy's,
// and bytes_per_second is script text a second (the goal: 50 MB/s or more
// each way).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "script.h"
#include "table.h"

namespace
{

const size_t kImageSize = 4u << 20;
const size_t kStrings = 20000;
const uint32_t kPointers = 0x8000; // 3-byte pointers, bank 1
const uint32_t kText = 0x20000;    // strings from bank 4 on
const uint32_t kFree = 0x200000;   // the upper 2 MiB are free

struct Game {
    std::vector<uint8_t> image;
    zekto::Table table;
    zekto::Project project;
    std::string script;        // as dumped
    std::string longer_script; // every text a few characters longer
};

const Game &game()
{
    static Game g;
    if (!g.image.empty())
        return g;
    g.image.assign(kImageSize, 0xFF);
    std::string table = "/00=<end>\n*01\n";
    for (int c = 0x20; c < 0x7F; c++) {
        char line[8];
        snprintf(line, sizeof line, "%02X=%c\n", c, c);
        table += line;
    }
    g.table = std::move(*zekto::parseTable(table));
    const std::string words[] = {"the ",  "old ", "bridge ",  "is ",   "out, ",  "take ", "east ",
                                 "road ", "to ",  "village ", "hero ", "found ", "a ",    "key! "};
    uint32_t at = kText;
    for (size_t i = 0; i < kStrings; i++) {
        std::string s;
        for (size_t w = i; s.size() < 40 + i % 20; w = w * 7 + 3)
            s += words[w % std::size(words)];
        if (i % 3 == 0)
            s[s.size() / 2] = 0x01; // a line break
        if ((at & 0x7FFF) + s.size() + 1 > 0x8000)
            at = (at | 0x7FFF) + 1; // strings do not cross a bank
        const uint32_t address = 0x800000 | (at >> 15) << 16 | 0x8000 | (at & 0x7FFF);
        for (int k = 0; k < 3; k++)
            g.image[kPointers + 3 * i + k] = (uint8_t)(address >> (8 * k));
        memcpy(&g.image[at], s.data(), s.size());
        g.image[at + s.size()] = 0x00;
        at += (uint32_t)s.size() + 1;
    }
    const std::string project = "table = \"t.tbl\"\nfree = [[" + std::to_string(kFree) + ", " +
                                std::to_string(kImageSize - 1) +
                                "]]\n[[block]]\nname = \"dialog\"\nmap = \"lorom\"\n"
                                "pointers = " +
                                std::to_string(kPointers) +
                                "\ncount = " + std::to_string(kStrings) + "\nsize = 3\n";
    g.project = std::move(*zekto::parseProject(project, kImageSize));
    g.script = zekto::dumpScript(g.project, g.table, g.image.data(), g.image.size());
    for (size_t at = 0; at < g.script.size();) {
        size_t end = g.script.find("<end>", at);
        if (end == std::string::npos) {
            g.longer_script += g.script.substr(at);
            break;
        }
        g.longer_script += g.script.substr(at, end - at) + " (longer)<end>";
        at = end + 5;
    }
    return g;
}

double seconds_of(const std::chrono::steady_clock::time_point &start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds one copy of the image takes, the best of a few.
double copy_seconds()
{
    const Game &g = game();
    double best = 1e9;
    for (int i = 0; i < 5; i++) {
        auto start = std::chrono::steady_clock::now();
        std::vector<uint8_t> copy = g.image;
        benchmark::DoNotOptimize(copy.data());
        best = std::min(best, seconds_of(start));
    }
    return best;
}

void report(benchmark::State &state, double seconds, size_t text_bytes)
{
    const double per = seconds / (double)state.iterations();
    state.counters["x_copy"] = per / copy_seconds();
    state.SetBytesProcessed((int64_t)(text_bytes * state.iterations()));
}

void BM_DumpScript(benchmark::State &state)
{
    const Game &g = game();
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        std::string s = zekto::dumpScript(g.project, g.table, g.image.data(), g.image.size());
        benchmark::DoNotOptimize(s.data());
        seconds += seconds_of(start);
    }
    report(state, seconds, g.script.size());
}
BENCHMARK(BM_DumpScript)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument 0: the script as dumped (every string kept); 1: every string
// longer, so that all 20,000 move into the free space.
void BM_InsertScript(benchmark::State &state)
{
    const Game &g = game();
    const std::string &text = state.range(0) ? g.longer_script : g.script;
    double seconds = 0;
    for (auto _ : state) {
        std::vector<uint8_t> image = g.image;
        auto start = std::chrono::steady_clock::now();
        zekto::Result<zekto::Script> script = zekto::parseScript(text, g.project, g.table);
        zekto::Result<zekto::InsertReport> r =
            zekto::insertScript(g.project, g.table, *script, &image);
        benchmark::DoNotOptimize(image.data());
        seconds += seconds_of(start);
        if (!r || !r->fits)
            state.SkipWithError("the script did not go in");
    }
    report(state, seconds, text.size());
}
BENCHMARK(BM_InsertScript)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
