// The Find matcher against the plain rule it must keep: try every offset
// from the start, compare all entries, and take the first run that lies
// wholly in the image. The images and patterns are the ones that trip fast
// matchers: runs of padding, near misses at every byte, wildcards at either
// end, and matches at the very first and very last byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "find.h"

namespace
{

typedef std::vector<uint8_t> Bytes;
typedef std::vector<int32_t> Entries;

const int32_t kWild = 300; // the wildcard entry

// Every offset a from start while a run of max(n, 1) bytes fits, the first
// one at which each entry is the wildcard or equals its byte.
std::optional<uint32_t> reference(const Entries &p, const Bytes &img, uint32_t start)
{
    size_t need = p.empty() ? 1 : p.size();
    for (size_t a = start; a + need <= img.size(); a++) {
        bool all = true;
        for (size_t k = 0; k < p.size(); k++)
            if (p[k] != kWild && p[k] != img[a + k])
                all = false;
        if (all)
            return (uint32_t)a;
    }
    return std::nullopt;
}

std::optional<uint32_t> find_in(const Entries &p, const Bytes &img, uint32_t start)
{
    return zekto::findPattern(p.data(), p.size(), kWild, img.data(), (uint32_t)img.size(), start);
}

Entries repeat(int32_t v, size_t count, Entries tail = {})
{
    Entries e(count, v);
    e.insert(e.end(), tail.begin(), tail.end());
    return e;
}

Bytes filled(size_t size, uint8_t v)
{
    return Bytes(size, v);
}

// size bytes, each zero but for a share of random non-zero ones.
Bytes mostly_zero(size_t size, double non_zero, uint32_t seed)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0, 1);
    Bytes b(size);
    for (auto &x : b)
        x = u(gen) < non_zero ? (uint8_t)(1 + gen() % 255) : 0;
    return b;
}

Bytes with(Bytes b, size_t at, const Bytes &run)
{
    for (size_t k = 0; k < run.size(); k++)
        b[at + k] = run[k];
    return b;
}

// The starts worth trying: the first few matches one after another, as Find
// and Find Next would, and the starts around the last offset that fits.
std::vector<uint32_t> starts(const Entries &p, const Bytes &img)
{
    std::vector<uint32_t> s = {0, 1};
    uint32_t at = 0;
    for (int i = 0; i < 4; i++) {
        auto r = reference(p, img, at);
        if (!r)
            break;
        s.push_back(*r + 1);
        at = *r + 1;
    }
    uint32_t size = (uint32_t)img.size(), n = (uint32_t)p.size();
    for (uint32_t back : {n + 1, n, n - 1, 1u, 0u})
        if (back <= size)
            s.push_back(size - back);
    return s;
}

TEST(FindPattern, MatchesThePlainRuleOnAdversarialImages)
{
    const size_t big = 300 << 10; // past the matcher's first stretches
    Bytes alternating(4096), alt_big(big), half_alt(big, 0);
    for (size_t i = 0; i < alternating.size(); i++)
        alternating[i] = (uint8_t)(i % 2);
    for (size_t i = 0; i < big; i++)
        alt_big[i] = (uint8_t)(i % 2);
    for (size_t i = 0; i < big / 2; i++)
        half_alt[i] = (uint8_t)(i % 2);
    std::mt19937 gen(5);
    Bytes random(70000);
    for (auto &x : random)
        x = (uint8_t)gen();
    const Bytes zeros62 = Bytes(62, 0);
    Bytes run62 = zeros62;
    run62.insert(run62.end(), {7, 1});

    struct Image {
        const char *name;
        Bytes bytes;
    };
    const std::vector<Image> images = {
        {"all zeros", filled(big, 0)},
        {"all zeros, 01 as the last byte", with(filled(big, 0), big - 1, {1})},
        {"all zeros, 01 as the first byte", with(filled(big, 0), 0, {1})},
        {"all zeros, FF 00 at both ends", with(with(filled(big, 0), 0, {0xFF}), big - 2, {0xFF})},
        {"all zeros, a 62-zero run then 07 01 at the end", with(filled(big, 0), big - 64, run62)},
        {"all zeros, that run far in", with(filled(big, 0), 200000, run62)},
        {"all FF, 00 00 00 00 07 FF at the end",
         with(filled(big, 0xFF), big - 6, {0, 0, 0, 0, 7, 0xFF})},
        {"alternating 00 01", alternating},
        {"alternating 00 01, 00 00 00 00 at the end", with(alt_big, big - 4, {0, 0, 0, 0})},
        {"alternating 00 01, 00 00 00 00 far in", with(alt_big, 200001, {0, 0, 0, 0})},
        {"alternating 00 01, 00 00 00 00 twice far apart",
         with(with(alt_big, 100000, {0, 0, 0, 0}), 180001, {0, 0, 0, 0})},
        {"alternating 00 01 for half, then zeros ending in 01 01", with(half_alt, big - 2, {1, 1})},
        {"90% zeros", mostly_zero(big, 0.1, 1)},
        {"99.9% zeros", mostly_zero(big, 0.001, 2)},
        {"random", random},
        {"one byte", {0}},
        {"two bytes", {0, 1}},
    };

    Entries alt64;
    for (int32_t k = 0; k < 64; k++)
        alt64.push_back(k % 2);
    Entries alt63w = alt64;
    alt63w.back() = kWild;
    struct Pattern {
        const char *name;
        Entries entries;
    };
    const std::vector<Pattern> patterns = {
        {"empty", {}},
        {"? only", {kWild}},
        {"64 x ?", repeat(kWild, 64)},
        {"00", {0}},
        {"01", {1}},
        {"FF", {0xFF}},
        {"62 x 00, ?, 01", repeat(0, 62, {kWild, 1})},
        {"00 00 00 00 ? FF", {0, 0, 0, 0, kWild, 0xFF}},
        {"63 x ?, FF", repeat(kWild, 63, {0xFF})},
        {"63 x ?, 01", repeat(kWild, 63, {1})},
        {"01, 63 x ?", {1, kWild, kWild, kWild}},
        {"? 01 (a wildcard first)", {kWild, 1}},
        {"01 ? (a wildcard last)", {1, kWild}},
        {"00 ? 00 (only near misses)", {0, kWild, 0}},
        {"64 x 00", repeat(0, 64)},
        {"63 x 00, 01", repeat(0, 63, {1})},
        {"01, 63 x 00", {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"00 01 alternating, 64 entries", alt64},
        {"00 01 alternating, ? last", alt63w},
        {"00 01 00", {0, 1, 0}},
        {"00 ? 00 00 (every literal common)", {0, kWild, 0, 0}},
        {"01 ? 01 01", {1, kWild, 1, 1}},
        {"00 ? 01 01", {0, kWild, 1, 1}},
        {"70 entries: 69 x 00, 01", repeat(0, 69, {1})},
        {"70 entries: 68 x 00, ?, 01", repeat(0, 68, {kWild, 1})},
        {"an entry no byte equals", {0, 256}},
    };

    for (const Image &im : images) {
        for (const Pattern &p : patterns) {
            SCOPED_TRACE(std::string(im.name) + " / " + p.name);
            for (uint32_t start : starts(p.entries, im.bytes)) {
                SCOPED_TRACE("from " + std::to_string(start));
                EXPECT_EQ(find_in(p.entries, im.bytes, start),
                          reference(p.entries, im.bytes, start));
            }
        }
    }
}

TEST(FindPattern, TheLastOffsetTriedIsTheRunEndingOnTheLastByte)
{
    const Bytes img = {0, 0, 7, 8, 9};
    EXPECT_EQ(find_in({7, 8, 9}, img, 0), std::optional<uint32_t>(2));
    EXPECT_EQ(find_in({7, 8, 9}, img, 2), std::optional<uint32_t>(2));
    EXPECT_EQ(find_in({7, 8, 9}, img, 3), std::nullopt);
    EXPECT_EQ(find_in({kWild, kWild, kWild}, img, 2), std::optional<uint32_t>(2));
    EXPECT_EQ(find_in({kWild, kWild, kWild}, img, 3), std::nullopt);
    EXPECT_EQ(find_in({0, 0, 7, 8, 9}, img, 0), std::optional<uint32_t>(0));
    EXPECT_EQ(find_in({0, 0, 7, 8, 9, 0}, img, 0), std::nullopt); // longer than the image
    // An empty pattern matches at any start inside the image, never at its end.
    EXPECT_EQ(find_in({}, img, 4), std::optional<uint32_t>(4));
    EXPECT_EQ(find_in({}, img, 5), std::nullopt);
    EXPECT_EQ(find_in({}, img, 0xFFFFFFFF), std::nullopt);
    EXPECT_EQ(find_in({9}, img, 0xFFFFFFFF), std::nullopt);
}

} // namespace
