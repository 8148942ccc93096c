#include "relsearch.h"

#include <algorithm>
#include <utility>

#include "number.h"
#include "utf8.h"

namespace zekto
{

namespace
{

const char32_t kAlphabetFirst[ALPHABET_COUNT] = {U'A', U'a', U'0'};
const uint32_t kAlphabetSize[ALPHABET_COUNT] = {26, 26, 10};
const int kOther = ALPHABET_COUNT;

int alphabetOf(char32_t c)
{
    for (int a = 0; a < ALPHABET_COUNT; a++)
        if (c >= kAlphabetFirst[a] && c - kAlphabetFirst[a] < kAlphabetSize[a])
            return a;
    return kOther;
}

// One character of the text: its alphabet and distance from the alphabet's
// first member, or kOther and its index among the other characters.
struct Slot {
    int group;
    uint32_t value;
};

struct Pattern {
    std::vector<Slot> slots;
    std::vector<size_t> distinct; // a position of each different character
    // Two positions in one alphabet (of different members where there are
    // any) and the difference of their codes: the cheap test every match
    // must pass.
    size_t p = 0, q = 0;
    int32_t delta = 0;
};

Pattern compile(std::u32string_view text)
{
    Pattern pat;
    std::u32string others = otherCharacters(text);
    std::u32string seen;
    bool anchored = false;
    for (size_t i = 0; i < text.size(); i++) {
        char32_t c = text[i];
        int a = alphabetOf(c);
        Slot s{a, 0};
        if (a == kOther)
            s.value = (uint32_t)others.find(c);
        else
            s.value = (uint32_t)(c - kAlphabetFirst[a]);
        if (seen.find(c) == std::u32string::npos) {
            seen.push_back(c);
            pat.distinct.push_back(i);
        }
        pat.slots.push_back(s);
    }
    for (size_t i = 0; i < text.size() && !anchored; i++)
        for (size_t j = i + 1; j < text.size() && !anchored; j++)
            if (pat.slots[i].group != kOther && pat.slots[i].group == pat.slots[j].group &&
                pat.slots[i].value != pat.slots[j].value) {
                pat.p = i;
                pat.q = j;
                pat.delta = (int32_t)pat.slots[j].value - (int32_t)pat.slots[i].value;
                anchored = true;
            }
    // Only one member of each alphabet used ("AA"): two of its positions
    // still tie the codes there together, with a difference of 0.
    for (size_t i = 0; i < text.size() && !anchored; i++)
        for (size_t j = i + 1; j < text.size() && !anchored; j++)
            if (pat.slots[i].group != kOther && pat.slots[i].group == pat.slots[j].group) {
                pat.p = i;
                pat.q = j;
                anchored = true;
            }
    return pat;
}

// The search for one code width and byte order.
template <int W, bool BE> struct Searcher {
    const uint8_t *image;
    const Pattern &pat;
    std::vector<uint32_t> codes; // scratch: the candidate's codes of different characters
    TextMatch m;

    static constexpr uint32_t kMaxCode = W == 1 ? 0xFF : 0xFFFF;

    uint32_t code(size_t at) const
    {
        if (W == 1)
            return image[at];
        return BE ? (uint32_t)image[at] << 8 | image[at + 1]
                  : (uint32_t)image[at] | (uint32_t)image[at + 1] << 8;
    }

    // Fills m when the text can be stored at offset o.
    bool matchesAt(size_t o)
    {
        int64_t first[ALPHABET_COUNT] = {-1, -1, -1};
        m.others.clear();
        for (size_t i = 0; i < pat.slots.size(); i++) {
            const Slot &s = pat.slots[i];
            uint32_t c = code(o + i * W);
            if (s.group == kOther) {
                if (s.value == m.others.size())
                    m.others.push_back(c);
                else if (m.others[s.value] != c)
                    return false;
                continue;
            }
            int64_t base = (int64_t)c - (int64_t)s.value;
            if (first[s.group] < 0) {
                if (base < 0 || base + kAlphabetSize[s.group] - 1 > kMaxCode)
                    return false;
                first[s.group] = base;
            } else if (base != first[s.group]) {
                return false;
            }
        }
        codes.clear();
        for (size_t i : pat.distinct)
            codes.push_back(code(o + i * W));
        std::sort(codes.begin(), codes.end());
        if (std::adjacent_find(codes.begin(), codes.end()) != codes.end())
            return false;
        m.offset = o;
        for (int a = 0; a < ALPHABET_COUNT; a++)
            m.first[a] = (int32_t)first[a];
        return true;
    }

    void found(size_t o, const FindTextOptions &opt, FindTextResult &r)
    {
        if (!matchesAt(o))
            return;
        if (r.matches.size() < opt.maxMatches)
            r.matches.push_back(m);
        r.total++;
    }

    void run(size_t size, const FindTextOptions &opt, FindTextResult &r)
    {
        size_t span = pat.slots.size() * W;
        size_t end = size - span + 1; // offsets below end leave room for the text
        size_t pp = pat.p * W, qq = pat.q * W;
        size_t o = 0;
        if (W == 1) {
            // Blocks of offsets tested without a branch, so that the compiler
            // can vectorise the common case of no candidate at all.
            const uint8_t *a = image + pp, *b = image + qq;
            uint8_t d = (uint8_t)pat.delta;
            const size_t kBlock = 32;
            for (; end - o >= kBlock; o += kBlock) {
                unsigned hit = 0;
                for (size_t k = 0; k < kBlock; k++)
                    hit |= (uint8_t)(b[o + k] - a[o + k]) == d;
                if (hit)
                    for (size_t k = 0; k < kBlock; k++)
                        if ((uint8_t)(b[o + k] - a[o + k]) == d)
                            found(o + k, opt, r);
            }
        }
        for (; o < end; o++)
            if ((int64_t)code(o + qq) - (int64_t)code(o + pp) == pat.delta)
                found(o, opt, r);
    }
};

template <int W, bool BE>
void search(const uint8_t *image, size_t size, const Pattern &pat, const FindTextOptions &opt,
            FindTextResult &r)
{
    Searcher<W, BE> s{image, pat, {}, {}};
    s.run(size, opt, r);
}

std::string quoted(char32_t c)
{
    return "'" + encodeUtf8(std::u32string(1, c)) + "'";
}

} // namespace

std::string searchTextProblem(std::u32string_view text)
{
    Pattern pat = compile(text);
    if (pat.p == pat.q)
        return "TEXT must hold two capitals, two small letters or two digits";
    return "";
}

std::u32string otherCharacters(std::u32string_view text)
{
    std::u32string others;
    for (char32_t c : text)
        if (alphabetOf(c) == kOther && others.find(c) == std::u32string::npos)
            others.push_back(c);
    return others;
}

FindTextResult findText(const uint8_t *image, size_t size, std::u32string_view text,
                        const FindTextOptions &opt)
{
    FindTextResult r;
    Pattern pat = compile(text);
    size_t w = opt.width == 2 ? 2 : 1;
    if (pat.p == pat.q || text.size() > size / w)
        return r;
    if (w == 1)
        search<1, false>(image, size, pat, opt, r);
    else if (opt.bigEndian)
        search<2, true>(image, size, pat, opt, r);
    else
        search<2, false>(image, size, pat, opt, r);
    return r;
}

std::string matchLine(const TextMatch &m, std::u32string_view text, int width)
{
    int digits = width == 2 ? 4 : 2;
    std::string line = hexUpper(m.offset, 6);
    for (int a = 0; a < ALPHABET_COUNT; a++)
        if (m.first[a] >= 0)
            line += " " + encodeUtf8(std::u32string(1, kAlphabetFirst[a])) + "=" +
                    hexUpper((uint32_t)m.first[a], digits);
    std::u32string others = otherCharacters(text);
    for (size_t i = 0; i < others.size() && i < m.others.size(); i++)
        line += " " + quoted(others[i]) + "=" + hexUpper(m.others[i], digits);
    return line;
}

std::string matchTable(const TextMatch &m, std::u32string_view text, const FindTextOptions &opt)
{
    std::vector<std::pair<uint32_t, char32_t>> entries;
    auto taken = [&](uint32_t code) {
        for (const auto &e : entries)
            if (e.first == code)
                return true;
        return false;
    };
    auto add = [&](uint32_t code, char32_t c) {
        if (c != U'\n' && c != U'\r' && !taken(code))
            entries.emplace_back(code, c);
    };
    // The characters of the text first: their codes are what the match saw.
    std::u32string others = otherCharacters(text);
    for (char32_t c : text) {
        int a = alphabetOf(c);
        if (a != kOther && m.first[a] >= 0)
            add((uint32_t)m.first[a] + (uint32_t)(c - kAlphabetFirst[a]), c);
    }
    for (size_t i = 0; i < others.size() && i < m.others.size(); i++)
        add(m.others[i], others[i]);
    for (int a = 0; a < ALPHABET_COUNT; a++)
        if (m.first[a] >= 0)
            for (uint32_t k = 0; k < kAlphabetSize[a]; k++)
                add((uint32_t)m.first[a] + k, kAlphabetFirst[a] + k);
    std::sort(entries.begin(), entries.end());

    std::string out;
    for (const auto &e : entries) {
        uint32_t c = e.first;
        if (opt.width != 2)
            out += hexUpper(c, 2);
        else if (opt.bigEndian)
            out += hexUpper(c >> 8, 2) + hexUpper(c & 0xFF, 2);
        else
            out += hexUpper(c & 0xFF, 2) + hexUpper(c >> 8, 2);
        out += "=" + encodeUtf8(std::u32string(1, e.second)) + "\n";
    }
    return out;
}

} // namespace zekto
