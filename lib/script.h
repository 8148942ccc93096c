// Scripts: a game's text dumped by its pointer tables into one editable
// file, and that file inserted back, longer strings moved into free space
// and every pointer to them rewritten.
//
// The project file (TOML) says where the text is:
//
//   table = "game.tbl"            the table file, relative to the project
//   header = 512                  copier header bytes the maps count
//   free = [[0x1C000, 0x1FFFF]]   inclusive ranges moved text may take
//   [[block]]                     one a pointer table
//   name, map, pointers + count | pointer-list, size, stride, endian,
//   bank, base, free, length + pad
//
// The script (UTF-8) holds one string after another:
//
//   [dialog 0]
//   # 0x01A345, 12 bytes
//   Hello there!<end>
//
//   [dialog 2] = [dialog 0]
//
// A string's text starts on the first line after its header and the
// comments that follow it, and runs to the line that holds an end token
// (its text, or its bytes as <$XX>); a line end stands for the table's
// line-break token. Strings of a block with fixed-length strings run to
// the next empty line. A header followed by an empty line has no text: its
// pointer is left as it is.
//
// Offsets are those of the file as it is, a copier header included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "addrmap.h"
#include "result.h"
#include "table.h"

namespace zekto
{

// Inclusive: first..last.
struct ByteRange {
    uint64_t first = 0;
    uint64_t last = 0;
};

struct ScriptBlock {
    std::string name;
    AddressMap map;
    std::vector<uint64_t> pointers; // file offset of each pointer, in index order
    bool listed = false;            // pointers named one by one (pointer-list)
    unsigned size = 2;              // bytes a pointer
    uint64_t stride = 2;
    bool bigEndian = false;
    uint64_t length =
        0;           // fixed-length strings of this many bytes; 0: strings end with an end token
    uint8_t pad = 0; // what fills a fixed-length string past its text
    std::vector<ByteRange> free; // room for this block's strings only
    size_t line = 0;             // of its [[block]] in the project file
};

struct Project {
    std::string table; // as written: relative to the project file
    std::vector<ByteRange> free;
    std::vector<ScriptBlock> blocks;
};

// The project file text, checked against an image of imageSize bytes
// (every pointer inside it, every free range too). Without a `header` key,
// lorom and hirom blocks count the copier header an image of that size has
// (copierHeaderSize). A failure's where is the line of the project file.
Result<Project> parseProject(std::string_view text, uint64_t imageSize);

// The script of every block's strings in image, decoded through table.
std::string dumpScript(const Project &project, const Table &table, const uint8_t *image,
                       size_t size);

struct ScriptEntry {
    size_t block = 0;
    size_t index = 0;
    bool hasText = false;
    std::string text;    // UTF-8, line breaks as "\n"
    bool shared = false; // [block index] = [sameBlock sameIndex]
    size_t sameBlock = 0;
    size_t sameIndex = 0;
    size_t line = 0;           // of the header
    std::vector<size_t> lines; // of each line of the text
};

struct Script {
    std::vector<ScriptEntry> entries; // in script order
};

enum ScriptFailure {
    SCRIPT_BAD,      // malformed script or one that names what is not there
    SCRIPT_NO_ENTRY, // a character the table cannot encode
};

// The script text read against project and table; a failure's where is its
// line and its kind SCRIPT_BAD.
Result<Script> parseScript(std::string_view text, const Project &project, const Table &table);

struct BlockReport {
    std::string name;
    size_t strings = 0;             // pointers
    size_t changed = 0;             // texts that differ from the image's
    size_t moved = 0;               // of those, the ones now at another offset
    uint64_t used = 0;              // bytes of free space the block's strings took
    uint64_t left = 0;              // bytes of free space still open to the block
    uint64_t overflow = 0;          // bytes of strings that found no place
    std::vector<size_t> overflowed; // their indices
};

struct InsertReport {
    bool fits = true; // false: some string found no place and the image is unchanged
    std::vector<BlockReport> blocks;
};

// The script's texts put into image: an unchanged text keeps its bytes and
// place; a changed one is encoded, written over its old place when it fits
// there, else moved (first fit in script order: the block's free ranges,
// the project's, then the places moved strings left), identical strings
// stored once, and the pointers to it rewritten in their old form. The
// image is changed only when every string found a place. A failure (kind
// SCRIPT_BAD or SCRIPT_NO_ENTRY) has the script's line as its where.
Result<InsertReport> insertScript(const Project &project, const Table &table, const Script &script,
                                  std::vector<uint8_t> *image);

// The one-line summary of a block ("dialog: 120 strings, 37 changed, 5
// moved; 212 bytes of free space used, 1316 left") or, when it overflowed,
// its overflow line ("dialog: 312 bytes do not fit (strings 3, 12, 40)").
std::string reportLine(const BlockReport &block);

} // namespace zekto
