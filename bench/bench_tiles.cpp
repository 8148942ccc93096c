// Export and import of 65,536 tiles in each format, each as a ratio to a
// zlib compress of the same sheet's pixel bytes timed in the same run: the
// counter "x_zlib" is the command's work (tiles to PNG, or PNG to tiles)
// over that compress. The goal is at most 1.5.
#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <vector>
#include <zlib.h>

#include "palfile.h"
#include "pngio.h"
#include "tiles.h"

using namespace zekto;

namespace
{

const uint32_t kTiles = 65536, kColumns = 16;

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Tiles of format f made of random bytes, the same for every run.
std::vector<uint8_t> tiles_of(TileFormat f)
{
    std::mt19937 gen(20 + (unsigned)f);
    std::vector<uint8_t> t((size_t)kTiles * tileFormatInfo(f).bytes);
    for (auto &b : t)
        b = (uint8_t)gen();
    return t;
}

// The baseline: zlib's compress, at its default level as libpng's, of the
// sheet's pixel bytes.
double zlib_seconds(const TileSheet &sheet)
{
    std::vector<uint8_t> out(compressBound((uLong)sheet.px.size()));
    auto start = std::chrono::steady_clock::now();
    uLongf n = (uLongf)out.size();
    compress2(out.data(), &n, sheet.px.data(), (uLong)sheet.px.size(), Z_DEFAULT_COMPRESSION);
    benchmark::DoNotOptimize(out.data());
    return seconds_since(start);
}

void BM_Export(benchmark::State &state)
{
    const TileFormat f = (TileFormat)state.range(0);
    const std::vector<uint8_t> tiles = tiles_of(f);
    const std::vector<PngColour> palette = defaultPalette(f);
    double work = 0, base = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        TileSheet sheet = drawTileSheet(f, tiles.data(), kTiles, kColumns);
        Result<std::vector<uint8_t>> png = writeIndexedPng(sheet, palette, {{"zekto", "note"}});
        benchmark::DoNotOptimize(png.ok());
        work += seconds_since(start);
        base += zlib_seconds(sheet);
    }
    state.counters["x_zlib"] = work / base;
    state.SetLabel(tileFormatInfo(f).name);
}

void BM_Import(benchmark::State &state)
{
    const TileFormat f = (TileFormat)state.range(0);
    const std::vector<uint8_t> tiles = tiles_of(f);
    const TileSheet drawn = drawTileSheet(f, tiles.data(), kTiles, kColumns);
    const std::vector<uint8_t> png = *writeIndexedPng(drawn, defaultPalette(f));
    PngIndexing how;
    how.palette = defaultPalette(f);
    std::vector<uint8_t> out(tiles.size());
    double work = 0, base = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        Result<TileSheet> sheet = readPngSheet(png.data(), png.size(), how);
        encodeTileSheet(f, *sheet, kTiles, out.data());
        benchmark::DoNotOptimize(out.data());
        work += seconds_since(start);
        base += zlib_seconds(drawn);
    }
    if (out != tiles)
        state.SkipWithError("the tiles did not come back");
    state.counters["x_zlib"] = work / base;
    state.SetLabel(tileFormatInfo(f).name);
}

BENCHMARK(BM_Export)->DenseRange(0, TF_COUNT - 1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Import)->DenseRange(0, TF_COUNT - 1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
