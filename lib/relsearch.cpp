#include "relsearch.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "number.h"
#include "utf8.h"

namespace zekto
{

const char *const kAlphabetNames = "latin, hiragana, katakana, hiragana-unicode, katakana-unicode";

namespace
{

const int kOther = -1; // a character in no alphabet
const int kWild = -2;  // the wildcard

std::u32string run(char32_t first, char32_t last)
{
    std::u32string s;
    for (char32_t c = first; c <= last; c++)
        s.push_back(c);
    return s;
}

// One character of the text: the alphabet it belongs to (an index into the
// pattern's alphabets used) and its distance from the alphabet's first
// member; or kOther and its index among the other characters; or kWild.
struct Slot {
    int group;
    uint32_t value;
};

// Two positions whose codes differ by delta in every match.
struct Tie {
    size_t p = 0, q = 0;
    int32_t delta = 0;
};

struct Pattern {
    std::vector<Slot> slots;
    std::vector<size_t> used;     // the alphabets used, as indices into the options'
    std::vector<uint32_t> size;   // members of each alphabet used
    std::vector<size_t> distinct; // a position of each different character, wildcards apart
    bool searchable = false;
    // The cheap tests every match must pass: tie, and second where the text
    // has a second tie to offer.
    Tie tie, second;
    bool hasSecond = false;
};

Pattern compile(std::u32string_view text, const FindTextOptions &opt)
{
    Pattern pat;
    std::u32string others = otherCharacters(text, opt);
    std::unordered_map<char32_t, Slot> slotOf;
    std::unordered_map<size_t, int> localOf; // alphabet index -> index into used
    for (size_t i = 0; i < text.size(); i++) {
        char32_t c = text[i];
        auto known = slotOf.find(c);
        if (known == slotOf.end()) {
            Slot s{kOther, 0};
            if (opt.wildcard && c == *opt.wildcard) {
                s.group = kWild;
            } else {
                for (size_t a = 0; a < opt.alphabets.size() && s.group == kOther; a++) {
                    size_t at = opt.alphabets[a].find(c);
                    if (at == std::u32string::npos)
                        continue;
                    auto local = localOf.emplace(a, (int)pat.used.size());
                    if (local.second) {
                        pat.used.push_back(a);
                        pat.size.push_back((uint32_t)opt.alphabets[a].size());
                    }
                    s = {local.first->second, (uint32_t)at};
                }
                if (s.group == kOther)
                    s.value = (uint32_t)others.find(c);
                pat.distinct.push_back(i);
            }
            known = slotOf.emplace(c, s).first;
        }
        pat.slots.push_back(known->second);
    }

    // The first tie: two positions of one alphabet, of different members
    // where there are any ("AA" still ties its two codes, with 0).
    auto tieAt = [&](bool differentMembers, Tie *tie) {
        for (size_t i = 0; i < text.size(); i++)
            for (size_t j = i + 1; j < text.size(); j++) {
                const Slot &a = pat.slots[i], &b = pat.slots[j];
                if (a.group >= 0 && a.group == b.group &&
                    (!differentMembers || a.value != b.value)) {
                    *tie = {i, j, (int32_t)b.value - (int32_t)a.value};
                    return true;
                }
            }
        return false;
    };
    pat.searchable = tieAt(true, &pat.tie) || tieAt(false, &pat.tie);
    // A second tie for the filter: another pair of one alphabet, or one other
    // character twice; the nearest to the first tie's start keeps the test
    // in the same cache lines.
    for (size_t i = 0; i < text.size() && !pat.hasSecond; i++)
        for (size_t j = i + 1; j < text.size() && !pat.hasSecond; j++) {
            const Slot &a = pat.slots[i], &b = pat.slots[j];
            if (a.group == kWild || a.group != b.group || (i == pat.tie.p && j == pat.tie.q))
                continue;
            if (a.group == kOther && a.value != b.value)
                continue;
            pat.second = {i, j, (int32_t)b.value - (int32_t)a.value};
            pat.hasSecond = true;
        }
    return pat;
}

// Sixteen lanes of bytes, or eight of 16-bit codes, in one register: the
// filter tests sixteen offsets at once without a branch.
typedef uint8_t V8 __attribute__((vector_size(16)));
typedef uint16_t V16 __attribute__((vector_size(16)));

template <typename V> V load(const uint8_t *p)
{
    V v;
    memcpy(&v, p, sizeof v);
    return v;
}

template <typename V> bool any(V v)
{
    uint64_t half[2];
    memcpy(half, &v, sizeof half);
    return (half[0] | half[1]) != 0;
}

// The search for one code width and byte order.
template <int W, bool BE> struct Searcher {
    const uint8_t *image;
    const Pattern &pat;
    const FindTextOptions &opt;
    FindTextResult &r;
    std::vector<int64_t> base;   // scratch: each alphabet's first code in the candidate
    std::vector<uint32_t> codes; // scratch: the candidate's codes of different characters
    TextMatch m;

    static constexpr int64_t kMaxCode = W == 1 ? 0xFF : 0xFFFF;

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
        base.assign(pat.used.size(), -1);
        m.others.clear();
        for (size_t i = 0; i < pat.slots.size(); i++) {
            const Slot &s = pat.slots[i];
            if (s.group == kWild)
                continue;
            uint32_t c = code(o + i * W);
            if (s.group == kOther) {
                if (s.value == m.others.size())
                    m.others.push_back(c);
                else if (m.others[s.value] != c)
                    return false;
                continue;
            }
            int64_t b = (int64_t)c - (int64_t)s.value;
            int64_t &known = base[(size_t)s.group];
            if (known < 0) {
                if (b < 0 || b + pat.size[(size_t)s.group] - 1 > kMaxCode)
                    return false;
                known = b;
            } else if (b != known) {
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
        m.first.assign(opt.alphabets.size(), -1);
        for (size_t k = 0; k < pat.used.size(); k++)
            m.first[pat.used[k]] = (int32_t)base[k];
        return true;
    }

    void found(size_t o)
    {
        if (!matchesAt(o))
            return;
        if (r.matches.size() < opt.maxMatches)
            r.matches.push_back(m);
        r.total++;
    }

    bool tied(size_t o, const Tie &t) const
    {
        return (int64_t)code(o + t.q * W) - (int64_t)code(o + t.p * W) == t.delta;
    }

    // Offsets from o on, 32 (8-bit) or 16 (16-bit) at a time, through the
    // filter of the ties; returns where the blocks stopped.
    size_t filtered(size_t o, size_t end)
    {
        const Tie &t = pat.tie;
        const Tie &u = pat.hasSecond ? pat.second : pat.tie;
        if (W == 1) {
            const uint8_t *a = image + t.p, *b = image + t.q, *c = image + u.p, *d = image + u.q;
            const V8 d1 = (uint8_t)t.delta - V8{}, d2 = (uint8_t)u.delta - V8{};
            for (; end - o >= 32; o += 32) {
                V8 m0 = (V8)(load<V8>(b + o) - load<V8>(a + o) == d1) &
                        (V8)(load<V8>(d + o) - load<V8>(c + o) == d2);
                V8 m1 = (V8)(load<V8>(b + o + 16) - load<V8>(a + o + 16) == d1) &
                        (V8)(load<V8>(d + o + 16) - load<V8>(c + o + 16) == d2);
                if (!any(m0 | m1))
                    continue;
                for (size_t k = 0; k < 16; k++)
                    if (m0[k])
                        found(o + k);
                for (size_t k = 0; k < 16; k++)
                    if (m1[k])
                        found(o + 16 + k);
            }
            return o;
        }
        // 16-bit codes at every offset: the even offsets of a block in one
        // register, the odd ones in another; differences taken modulo 2^16,
        // which every true difference passes.
        const uint8_t *a = image + t.p * 2, *b = image + t.q * 2, *c = image + u.p * 2,
                      *d = image + u.q * 2;
        const V16 d1 = (uint16_t)t.delta - V16{}, d2 = (uint16_t)u.delta - V16{};
        auto codes16 = [](const uint8_t *p) {
            V16 v = load<V16>(p);
            return BE ? (V16)(v << 8 | v >> 8) : v;
        };
        for (; end - o > 17; o += 16) {
            V16 even = (V16)(codes16(b + o) - codes16(a + o) == d1) &
                       (V16)(codes16(d + o) - codes16(c + o) == d2);
            V16 odd = (V16)(codes16(b + o + 1) - codes16(a + o + 1) == d1) &
                      (V16)(codes16(d + o + 1) - codes16(c + o + 1) == d2);
            if (!any(even | odd))
                continue;
            for (size_t k = 0; k < 8; k++) {
                if (even[k])
                    found(o + 2 * k);
                if (odd[k])
                    found(o + 2 * k + 1);
            }
        }
        return o;
    }

    void run(size_t size)
    {
        size_t span = pat.slots.size() * W;
        size_t end = size - span + 1; // offsets below end leave room for the text
        size_t o = filtered(0, end);
        for (; o < end; o++)
            if (tied(o, pat.tie) && (!pat.hasSecond || tied(o, pat.second)))
                found(o);
    }
};

template <int W, bool BE>
void search(const uint8_t *image, size_t size, const Pattern &pat, const FindTextOptions &opt,
            FindTextResult &r)
{
    Searcher<W, BE> s{image, pat, opt, r, {}, {}, {}};
    s.run(size);
}

std::string quoted(char32_t c)
{
    return "'" + encodeUtf8(std::u32string(1, c)) + "'";
}

std::string codeHex(uint32_t code, const FindTextOptions &opt)
{
    if (opt.width != 2)
        return hexUpper(code, 2);
    if (opt.bigEndian)
        return hexUpper(code >> 8, 2) + hexUpper(code & 0xFF, 2);
    return hexUpper(code & 0xFF, 2) + hexUpper(code >> 8, 2);
}

} // namespace

std::optional<std::vector<std::u32string>> builtinAlphabets(std::string_view name)
{
    if (name == "latin")
        return std::vector<std::u32string>{run(U'A', U'Z'), run(U'a', U'z'), run(U'0', U'9')};
    if (name == "hiragana")
        return std::vector<std::u32string>{
            U"あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほ"
            U"まみむめもやゆよらりるれろわをん"};
    if (name == "katakana")
        return std::vector<std::u32string>{
            U"アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホ"
            U"マミムメモヤユヨラリルレロワヲン"};
    if (name == "hiragana-unicode")
        return std::vector<std::u32string>{run(U'\u3041', U'\u3093')};
    if (name == "katakana-unicode")
        return std::vector<std::u32string>{run(U'\u30A1', U'\u30F6')};
    return std::nullopt;
}

Result<std::vector<std::u32string>> parseAlphabets(std::string_view content)
{
    std::vector<std::u32string> alphabets;
    size_t number = 0;
    while (!content.empty()) {
        std::string_view line = takeLine(&content, &number);
        if (line.empty())
            continue;
        Result<std::u32string> chars = decodeUtf8(line);
        if (!chars)
            return fail("the line is not UTF-8", number);
        std::unordered_set<char32_t> seen;
        for (char32_t c : *chars)
            if (!seen.insert(c).second)
                return fail(quotedForMessage(encodeUtf8(std::u32string(1, c))) +
                                " is twice in one alphabet",
                            number);
        alphabets.push_back(std::move(*chars));
    }
    if (alphabets.empty())
        return fail("no alphabet in the file", 0);
    return alphabets;
}

Status checkSearchText(std::u32string_view text, const FindTextOptions &opt)
{
    if (compile(text, opt).searchable)
        return Done{};
    if (opt.alphabets == *builtinAlphabets("latin"))
        return fail("TEXT must hold two capitals, two small letters or two digits");
    return fail("TEXT must hold two characters of one alphabet");
}

std::u32string otherCharacters(std::u32string_view text, const FindTextOptions &opt)
{
    std::u32string others;
    for (char32_t c : text) {
        if ((opt.wildcard && c == *opt.wildcard) || others.find(c) != std::u32string::npos)
            continue;
        bool inAlphabet = false;
        for (const std::u32string &a : opt.alphabets)
            inAlphabet = inAlphabet || a.find(c) != std::u32string::npos;
        if (!inAlphabet)
            others.push_back(c);
    }
    return others;
}

FindTextResult findText(const uint8_t *image, size_t size, std::u32string_view text,
                        const FindTextOptions &opt)
{
    FindTextResult r;
    Pattern pat = compile(text, opt);
    size_t w = opt.width == 2 ? 2 : 1;
    if (!pat.searchable || text.size() > size / w)
        return r;
    if (w == 1)
        search<1, false>(image, size, pat, opt, r);
    else if (opt.bigEndian)
        search<2, true>(image, size, pat, opt, r);
    else
        search<2, false>(image, size, pat, opt, r);
    return r;
}

std::string matchLine(const TextMatch &m, std::u32string_view text, const FindTextOptions &opt)
{
    int digits = opt.width == 2 ? 4 : 2;
    std::string line = hexUpper(m.offset, 6);
    for (size_t a = 0; a < m.first.size() && a < opt.alphabets.size(); a++)
        if (m.first[a] >= 0 && !opt.alphabets[a].empty())
            line += " " + encodeUtf8(opt.alphabets[a].substr(0, 1)) + "=" +
                    hexUpper((uint32_t)m.first[a], digits);
    std::u32string others = otherCharacters(text, opt);
    for (size_t i = 0; i < others.size() && i < m.others.size(); i++)
        line += " " + quoted(others[i]) + "=" + hexUpper(m.others[i], digits);
    return line;
}

std::string matchTable(const TextMatch &m, std::u32string_view text, const FindTextOptions &opt)
{
    std::vector<std::pair<uint32_t, char32_t>> entries;
    std::unordered_set<uint32_t> taken;
    std::unordered_set<char32_t> written;
    auto add = [&](uint32_t code, char32_t c) {
        if (c == U'\n' || c == U'\r' || written.count(c) || !taken.insert(code).second)
            return;
        written.insert(c);
        entries.emplace_back(code, c);
    };
    std::u32string others = otherCharacters(text, opt);
    // The characters of the text first: their codes are what the match saw.
    // Each alphabet member is looked up in the first alphabet holding it,
    // as the search did.
    auto alphabetOf = [&](char32_t c, size_t *at) -> int {
        if (opt.wildcard && c == *opt.wildcard)
            return kWild;
        for (size_t a = 0; a < opt.alphabets.size(); a++)
            if ((*at = opt.alphabets[a].find(c)) != std::u32string::npos)
                return (int)a;
        return kOther;
    };
    for (char32_t c : text) {
        size_t at = 0;
        int a = alphabetOf(c, &at);
        if (a >= 0 && (size_t)a < m.first.size() && m.first[(size_t)a] >= 0)
            add((uint32_t)m.first[(size_t)a] + (uint32_t)at, c);
    }
    for (size_t i = 0; i < others.size() && i < m.others.size(); i++)
        add(m.others[i], others[i]);
    for (size_t a = 0; a < m.first.size() && a < opt.alphabets.size(); a++)
        if (m.first[a] >= 0)
            for (size_t k = 0; k < opt.alphabets[a].size(); k++)
                add((uint32_t)m.first[a] + (uint32_t)k, opt.alphabets[a][k]);
    std::sort(entries.begin(), entries.end());

    std::string out;
    for (const auto &e : entries)
        out += codeHex(e.first, opt) + "=" + encodeUtf8(std::u32string(1, e.second)) + "\n";
    return out;
}

} // namespace zekto
