// Making BPS patches between the images a translation produces, as a ratio
// to copying both images, timed in the same run (counter "x_copy"), with
// the size of the patch made ("bytes") and of the linear one ("linear").
// The cases:
//   shift:     4 MiB of random bytes; 37 new bytes at 1 MiB push the rest,
//              cut back to 4 MiB.
//   grown:     one byte changed, then 1 MiB of new random bytes, then FF up
//              to 8 MiB.
//   scattered: 20,000 runs of 1 to 4 changed bytes over 4 MiB.
//   script:    a 2 MiB image whose 256 KiB run of text grows by 20% in
//              place (new text at 500 places), pushing what follows.
// With --images=DIR the pairs are written there as CASE.orig and CASE.edit
// (for timing zekto-tool itself, e.g. its memory with /usr/bin/time -v),
// and nothing is timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bps.h"

namespace
{

using Bytes = std::vector<uint8_t>;

struct Pair {
    const char *name;
    Bytes original, edited;
};

Bytes random_bytes(std::mt19937 &rng, size_t n)
{
    Bytes b(n);
    for (uint8_t &x : b)
        x = (uint8_t)rng();
    return b;
}

// Letters, spaces and a 0 after each line, as a script's text.
Bytes text_bytes(std::mt19937 &rng, size_t n)
{
    static const char kLetters[] = "etaoinshrdlucmfwypvbgkjqxz  ,.!?ETAOINSHR";
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = rng() % 40 == 0 ? 0 : (uint8_t)kLetters[rng() % (sizeof kLetters - 1)];
    return b;
}

Pair make_case(int which)
{
    std::mt19937 rng(1234 + which);
    const size_t mib = 1 << 20;
    Pair p{"", {}, {}};
    switch (which) {
    case 0: {
        p.name = "shift";
        p.original = random_bytes(rng, 4 * mib);
        p.edited.assign(p.original.begin(), p.original.begin() + mib);
        Bytes add = random_bytes(rng, 37);
        p.edited.insert(p.edited.end(), add.begin(), add.end());
        p.edited.insert(p.edited.end(), p.original.begin() + mib, p.original.end());
        p.edited.resize(4 * mib);
        break;
    }
    case 1: {
        p.name = "grown";
        p.original = random_bytes(rng, 4 * mib);
        p.edited = p.original;
        p.edited[0x1234] ^= 0x55;
        Bytes add = random_bytes(rng, mib);
        p.edited.insert(p.edited.end(), add.begin(), add.end());
        p.edited.resize(8 * mib, 0xFF);
        break;
    }
    case 2: {
        p.name = "scattered";
        p.original = random_bytes(rng, 4 * mib);
        p.edited = p.original;
        for (int k = 0; k < 20000; k++) {
            size_t at = rng() % (4 * mib - 4), n = 1 + rng() % 4;
            for (size_t i = at; i < at + n; i++)
                p.edited[i] = (uint8_t)(p.original[i] + 1 + rng() % 255);
        }
        break;
    }
    default: {
        p.name = "script";
        const size_t at = mib / 2, length = 256 * 1024;
        p.original = random_bytes(rng, 2 * mib);
        Bytes text = text_bytes(rng, length);
        std::copy(text.begin(), text.end(), p.original.begin() + at);
        // 20% more text, at 500 places in order.
        std::vector<size_t> places(500);
        for (size_t &x : places)
            x = rng() % length;
        std::sort(places.begin(), places.end());
        p.edited.assign(p.original.begin(), p.original.begin() + at);
        size_t from = 0, added = length / 5;
        for (size_t k = 0; k < places.size(); k++) {
            p.edited.insert(p.edited.end(), text.begin() + from, text.begin() + places[k]);
            from = places[k];
            Bytes more = text_bytes(rng, added / places.size() + (k < added % places.size()));
            p.edited.insert(p.edited.end(), more.begin(), more.end());
        }
        p.edited.insert(p.edited.end(), text.begin() + from, text.end());
        p.edited.insert(p.edited.end(), p.original.begin() + at + length, p.original.end());
        break;
    }
    }
    return p;
}

const Pair &pair_of(int which)
{
    static Pair pairs[4];
    if (pairs[which].original.empty())
        pairs[which] = make_case(which);
    return pairs[which];
}

double seconds_of(const std::chrono::steady_clock::time_point &start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Seconds a copy of both images takes, the best of a few.
double copy_seconds(const Pair &p)
{
    Bytes to(p.original.size() + p.edited.size());
    double best = 1e9;
    for (int i = 0; i < 5; i++) {
        auto start = std::chrono::steady_clock::now();
        memcpy(to.data(), p.original.data(), p.original.size());
        memcpy(to.data() + p.original.size(), p.edited.data(), p.edited.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        best = std::min(best, seconds_of(start));
    }
    return best;
}

void BM_MakeBps(benchmark::State &state)
{
    const Pair &p = pair_of((int)state.range(0));
    state.SetLabel(p.name);
    size_t bytes = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        bytes =
            zekto::makeBps(p.original.data(), p.original.size(), p.edited.data(), p.edited.size())
                .size();
    double each = seconds_of(start) / (double)state.iterations();
    state.counters["x_copy"] = each / copy_seconds(p);
    state.counters["bytes"] = (double)bytes;
    state.counters["linear"] =
        (double)zekto::makeBps(p.original.data(), p.original.size(), p.edited.data(),
                               p.edited.size(), zekto::BPS_LINEAR)
            .size();
}

bool write_file(const std::string &path, const Bytes &b)
{
    FILE *f = fopen(path.c_str(), "wb");
    bool ok = f && fwrite(b.data(), 1, b.size(), f) == b.size();
    return f && fclose(f) == 0 && ok;
}

} // namespace

BENCHMARK(BM_MakeBps)->DenseRange(0, 3)->ArgName("case")->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    const std::string flag = "--images=";
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (arg.compare(0, flag.size(), flag) != 0)
            continue;
        std::string dir = arg.substr(flag.size());
        for (int k = 0; k < 4; k++) {
            const Pair &p = pair_of(k);
            if (!write_file(dir + "/" + p.name + ".orig", p.original) ||
                !write_file(dir + "/" + p.name + ".edit", p.edited)) {
                fprintf(stderr, "bench_patch: cannot write into %s\n", dir.c_str());
                return 2;
            }
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
