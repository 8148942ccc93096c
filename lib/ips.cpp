#include "ips.h"

#include <algorithm>
#include <cstring>

#include "diff.h"
#include "number.h"

namespace zekto
{

namespace
{

// A record's three offset bytes must never read "EOF".
constexpr size_t kEofOffset = 0x454F46;
constexpr size_t kMaxRecord = 0xFFFF;
constexpr uint64_t kHead = 5; // offset and size
constexpr uint64_t kRun = 8;  // offset, size 0, count, value

void putBig(std::vector<uint8_t> &out, size_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; i--)
        out.push_back((uint8_t)(value >> (8 * i)));
}

size_t getBig(const uint8_t *p, int bytes)
{
    size_t v = 0;
    for (int i = 0; i < bytes; i++)
        v = v << 8 | p[i];
    return v;
}

// The length of the next record of a stretch of len bytes from start: at
// most 65535, and never leaving the next record to start at kEofOffset.
size_t recordLength(size_t start, size_t len)
{
    size_t n = std::min(len, kMaxRecord);
    return n < len && start + n == kEofOffset ? n - 1 : n;
}

// Writes edited[start, start + len) as literal records.
void emitBytes(std::vector<uint8_t> &out, const uint8_t *edited, size_t start, size_t len)
{
    if (start == kEofOffset) { // take the byte before along instead
        start--;
        len++;
    }
    while (len > 0) {
        size_t n = recordLength(start, len);
        putBig(out, start, 3);
        putBig(out, n, 2);
        out.insert(out.end(), edited + start, edited + start + n);
        start += n;
        len -= n;
    }
}

// Writes len copies of edited[start] from start as run records.
void emitRun(std::vector<uint8_t> &out, const uint8_t *edited, size_t start, size_t len)
{
    uint8_t value = edited[start];
    if (start == kEofOffset) {
        if (edited[start - 1] == value) {
            start--;
            len++;
        } else {
            emitBytes(out, edited, start - 1, 2);
            start++;
            len--;
        }
    }
    while (len > 0) {
        size_t n = recordLength(start, len);
        putBig(out, start, 3);
        putBig(out, 0, 2);
        putBig(out, n, 2);
        out.push_back(value);
        start += n;
        len -= n;
    }
}

// Pieces of a stretch where records stay close: bytes that must be written
// (as literal bytes, or a run of one value long enough to be worth a run
// record), and short gaps of unchanged bytes that a literal record may span
// rather than pay for a new record's header.
enum PieceKind : uint8_t { PIECE_GAP, PIECE_BYTES, PIECE_RUN };
struct Piece {
    uint32_t start, length;
    PieceKind kind;
};

// A gap this long or longer costs at least a record header to span.
constexpr size_t kBridge = kHead;
// Shorter runs of one value never make a run record pay.
constexpr size_t kMinRun = 4;

void addBytes(std::vector<Piece> &pieces, const uint8_t *edited, size_t start, size_t len)
{
    size_t end = start + len, i = start;
    while (i < end) {
        size_t j = i + 1;
        while (j < end && edited[j] == edited[i])
            j++;
        if (j - i >= kMinRun) {
            pieces.push_back({(uint32_t)i, (uint32_t)(j - i), PIECE_RUN});
        } else if (!pieces.empty() && pieces.back().kind == PIECE_BYTES &&
                   pieces.back().start + pieces.back().length == i) {
            pieces.back().length += (uint32_t)(j - i);
        } else {
            pieces.push_back({(uint32_t)i, (uint32_t)(j - i), PIECE_BYTES});
        }
        i = j;
    }
}

// Emits the pieces as the records that cost fewest bytes: each piece either
// extends the literal record in progress ("open") or not ("closed"), and
// the cheapest way through is found by dynamic programming.
void emitPieces(std::vector<uint8_t> &out, const uint8_t *edited, const std::vector<Piece> &pieces)
{
    const uint64_t never = UINT64_MAX / 4;
    uint64_t open = never, closed = 0;
    // Per piece, whether the cheapest way to each state came from open:
    // bit 0 for open, bit 1 for closed.
    std::vector<uint8_t> from(pieces.size());
    for (size_t i = 0; i < pieces.size(); i++) {
        const Piece &p = pieces[i];
        uint64_t n = p.length, o = never, c = never;
        uint8_t bits = 0;
        if (p.kind == PIECE_GAP) {
            o = open + n;
            c = std::min(open, closed);
            bits = 1 | (open < closed ? 2 : 0);
        } else {
            uint64_t keep = open + n, start = closed + kHead + n;
            o = std::min(keep, start);
            bits = keep <= start ? 1 : 0;
            if (p.kind == PIECE_RUN) {
                c = std::min(open, closed) + kRun * ((n + kMaxRecord - 1) / kMaxRecord);
                bits |= open < closed ? 2 : 0;
            }
        }
        open = o;
        closed = c;
        from[i] = bits;
    }
    // Walk back to find each piece's state, then emit forwards.
    std::vector<bool> isOpen(pieces.size());
    bool state = open <= closed;
    for (size_t i = pieces.size(); i-- > 0;) {
        isOpen[i] = state;
        state = (from[i] >> (state ? 0 : 1)) & 1;
    }
    size_t litStart = 0, litEnd = 0;
    bool lit = false;
    for (size_t i = 0; i < pieces.size(); i++) {
        const Piece &p = pieces[i];
        if (isOpen[i]) {
            if (!lit)
                litStart = p.start;
            lit = true;
            litEnd = p.start + p.length;
            continue;
        }
        if (lit)
            emitBytes(out, edited, litStart, litEnd - litStart);
        lit = false;
        if (p.kind == PIECE_RUN)
            emitRun(out, edited, p.start, p.length);
    }
    if (lit)
        emitBytes(out, edited, litStart, litEnd - litStart);
}

} // namespace

Result<std::vector<uint8_t>> makeIps(const uint8_t *original, size_t osize, const uint8_t *edited,
                                     size_t esize)
{
    std::vector<ByteRun> spans = editedRuns(original, osize, edited, esize);
    uint64_t first = UINT64_MAX;
    if (!spans.empty() && spans.back().offset + spans.back().length > kIpsLimit) {
        for (const ByteRun &s : spans)
            if (s.offset + s.length > kIpsLimit) {
                first = std::max<uint64_t>(s.offset, kIpsLimit);
                break;
            }
    }
    if (esize < osize && esize >= kIpsLimit)
        first = std::min<uint64_t>(first, esize);
    if (first != UINT64_MAX)
        return fail("the images differ at offset 0x" + hexUpper(first, 6) +
                        ", past the IPS format's limit of 16 MiB",
                    first);

    std::vector<uint8_t> out{'P', 'A', 'T', 'C', 'H'};
    std::vector<Piece> pieces;
    for (size_t i = 0; i < spans.size(); i++) {
        if (i > 0) {
            size_t gapStart = spans[i - 1].offset + spans[i - 1].length;
            size_t gap = spans[i].offset - gapStart;
            if (gap >= kBridge) {
                emitPieces(out, edited, pieces);
                pieces.clear();
            } else {
                pieces.push_back({(uint32_t)gapStart, (uint32_t)gap, PIECE_GAP});
            }
        }
        addBytes(pieces, edited, spans[i].offset, spans[i].length);
    }
    emitPieces(out, edited, pieces);
    out.insert(out.end(), {'E', 'O', 'F'});
    if (esize < osize)
        putBig(out, esize, 3);
    return out;
}

Result<Applied> applyIps(const uint8_t *patch, size_t psize, const uint8_t *image, size_t isize,
                         const ApplyOptions &options)
{
    auto malformed = [](uint64_t at, std::string what) {
        return fail(std::move(what), at, APPLY_MALFORMED);
    };
    if (patchFormat(patch, psize) != PATCH_IPS)
        return malformed(0, "not an IPS patch: it does not start with \"PATCH\"");
    // Check the records and find the size of the result before making it.
    size_t pos = 5, size = isize;
    for (;;) {
        if (psize - pos < 3)
            return malformed(pos, "the patch ends before its \"EOF\"");
        if (memcmp(patch + pos, "EOF", 3) == 0)
            break;
        if (psize - pos < 5)
            return malformed(pos, "the patch ends inside a record's header");
        size_t at = getBig(patch + pos, 3);
        size_t n = getBig(patch + pos + 3, 2);
        size_t data = pos + 5;
        if (n == 0) {
            if (psize - data < 3)
                return malformed(pos, "the patch ends inside a run record");
            n = getBig(patch + data, 2);
            pos = data + 3;
        } else {
            if (psize - data < n)
                return malformed(pos, "the record's " + std::to_string(n) +
                                          " bytes run past the end of the patch");
            pos = data + n;
        }
        if (n > 0)
            size = std::max(size, at + n);
    }
    const size_t records = pos;
    pos += 3;
    size_t rest = psize - pos;
    if (rest == 3)
        size = std::min(size, getBig(patch + pos, 3));
    else if (rest != 0)
        return malformed(pos, std::to_string(rest) +
                                  " bytes follow \"EOF\"; only a 3-byte truncation length may");

    Result<std::vector<uint8_t>> out = allocateResult(size, options.maxSize);
    if (!out)
        return out.failure();
    uint8_t *o = out->data();
    if (std::min(size, isize) > 0)
        memcpy(o, image, std::min(size, isize));
    for (pos = 5; pos < records;) {
        size_t at = getBig(patch + pos, 3);
        size_t n = getBig(patch + pos + 3, 2);
        const uint8_t *from = patch + pos + 5;
        bool run = n == 0;
        if (run) {
            n = getBig(from, 2);
            pos += 8;
        } else {
            pos += 5 + n;
        }
        // Bytes past the truncation length are cut anyway.
        if (at >= size)
            continue;
        size_t m = std::min(n, size - at);
        if (run)
            memset(o + at, from[2], m);
        else
            memcpy(o + at, from, m);
    }
    Applied a;
    a.out = std::move(*out);
    return a;
}

} // namespace zekto
