// Zekto's shared editor state: every variable that more than one module
// reads, the button and undo records, and the operations of the modules.
// Each variable is defined here once (C++17 inline variables) and read and
// written directly by the modules; resetEditor (gui.cpp) puts them all back.
// State that only one module reads is a static of that module.
#pragma once

#include <cstdint>
#include <string>

#include "grx.h"
#include "kb.h"
#include "palette.h"
#include "tiles.h"

// Screen regions, in pixels, bounds inclusive.
enum : int32_t {
    SCREEN_W = 640,
    SCREEN_H = 350,
    TILE_CELL = 9,        // tile-window and data-window column pitch
    TILE_COLS = 32,       // tile window: 32 x 32 cells
    TILE_CLICK_MAX = 287, // last x and y that the tile window takes clicks on
    TILE_SCROLL_X = 289,  // tile scroll thumb in columns 289..294
    DATA_SCROLL_X = 344,  // data scroll thumb in columns 344..349
    THUMB_W = 6,          // a scroll thumb's columns
    DATA_LEFT = 351,      // data window: gap line k at x = 351 + 9k
    DATA_RIGHT = 639,
    DATA_CELL_X = 352, // cell c's tile and digits start at x = 352 + 9c
    DATA_ROW = 18,     // data-window row pitch
    DIGIT_Y = 10,      // a cell's digits 10 rows below its top line
    DATA_COLS = 32,    // 32 x 16 cells
    DATA_ROWS = 16,
    WIN_BOTTOM = 288, // last row of both windows
    PANEL_TOP = 290,  // panel frame (0, 290)-(639, 349)
    PANEL_RIGHT = 639,
    PANEL_BOTTOM = 349,
    STATUS_X = 637, // status line: right-aligned, last column
    STATUS_Y = 292,
    TITLE_X = 557, // title "Zekto v0.8", top-left corner
    TITLE_Y = 341,
    FIELD_X = 355, // pattern field f, slot i at (355 + 9i, 304 + 13f)
    FIELD_Y = 304,
    FIELD_RIGHT = 631,
    FIELD_PITCH = 13,
    FIELD_SLOTS = 30,
    COUNT_X = 625, // pattern count digits at 625 and 629
};

// The panel's buttons, by their index in btn. The mode buttons' numbers are
// the modes they choose, the window buttons' the windows less BTN_TILE.
enum ButtonId : int32_t {
    BTN_SELECT_BANK,
    BTN_EDIT_TILES,
    BTN_EDIT_DATA,
    BTN_SEARCH,
    BTN_REPLACE_MODE,
    BTN_TILE,
    BTN_DATA,
    BTN_EDIT,
    BTN_FIND,
    BTN_FIND_NEXT,
    BTN_REPLACE,
    BTN_WILDCARD,
    BTN_UNDO,
    BTN_SAVE,
    BTN_COUNT
};

enum : uint32_t {
    TILE_BYTES = 16,      // one 2-bit planar 8 x 8 tile
    TILE_ROW_BYTES = 512, // one row of the tile window
    TILE_WIN_BYTES = 16384,
    DATA_WIN_BYTES = 512,
    NO_SELECTION = 0xFFFFFFFFu, // dstart = dend = this before the first selection
};

enum : int32_t {
    SEARCH_MAX = 64,       // entries of a pattern field
    WILDCARD = 300,        // pattern entry that matches any byte
    UNDO_LEN = 32,         // entries of one undo record
    NO_BUTTON = 255,       // getButton: no button under the pointer
    MAX_TILE_NUMBER = 255, // a byte's tile: tiles 0..255 from the base tile
};

// Button groups (Button::bank): one of a radio group is always selected.
enum : int32_t { PUSH_BUTTON = 0, MODE_GROUP = 1, WINDOW_GROUP = 2 };

// The editing modes (mode): each is the number of the button that chooses it.
// Edit Tiles has a number but is never entered.
enum : int32_t {
    MODE_SELECT_BANK = BTN_SELECT_BANK, // a tile-window click sets the base tile
    MODE_EDIT_DATA = BTN_EDIT_DATA,     // data clicks select, digits and tile clicks type
    MODE_SEARCH = BTN_SEARCH,           // tile clicks enter the search pattern
    MODE_REPLACE = BTN_REPLACE_MODE,    // tile clicks enter the replace pattern
};

// The windows (activewin) that the held navigation keys move; each one's
// button is BTN_TILE + its number.
enum : int32_t { WIN_TILES = 0, WIN_DATA = 1 };

// The two pattern fields (the first index of srch, spos, sst).
enum : int32_t {
    FIELD_SEARCH = 0,
    FIELD_REPLACE = 1,
    FIELD_COUNT = 2,
    NO_FIELD = -1, // patternField outside the two pattern modes
};

// The status line's widths in characters: the specified one, and the one
// that offsets of seven hex digits need in an image of more than 16 MiB.
enum : int32_t { STATUS_LEN = 44, STATUS_LEN_WIDE = 47 };
inline constexpr uint32_t STATUS_WIDE_ROMSIZE = 0x1000000; // images larger than this

// The hex digit glyphs: 3 x 8 pixels each, 16 side by side in the strip.
enum : int32_t { DIGIT_W = 3, DIGIT_H = 8, DIGIT_STRIP_W = 16 * DIGIT_W, DIGIT_PITCH = 4 };

// The mouse pointer picture: its size and the pixel that marks the position.
enum : int32_t { POINTER_W = 10, POINTER_H = 16, POINTER_HOTX = 1, POINTER_HOTY = 1 };
enum : int32_t { MOUSE_QUEUE = 128 }; // mouse events the kit keeps

// Palette entries by role, and by the colour they hold.
enum : int32_t {
    PAL_BACKGROUND = 0, // also erasing, tile pixel value 0, text on a selected button
    PAL_TILE1 = 1,      // tile pixel values 1 to 3
    PAL_TILE2 = 2,
    PAL_TILE3 = 3,
    PAL_WILDCARD = 4,    // behind the wildcard mark "?"
    PAL_FOREGROUND = 15, // frames, text, markers, thumbs, lit digit pixels
    PAL_COUNT = 16,      // 5..14 are drawn with only by tiles of 3 or 4 bits a pixel

    PAL_BLACK = PAL_BACKGROUND,
    PAL_BLUE = PAL_TILE1,
    PAL_GREEN = PAL_TILE2,
    PAL_CYAN = PAL_TILE3,
    PAL_RED = PAL_WILDCARD,
    PAL_WHITE = PAL_FOREGROUND,
};

// The intensities (0..255) that initPal allocates the entries from; the
// benchmark, the real-window test and zekto-tool's PNG export take the
// colours from the same table.
static_assert(PAL_COUNT == zekto::kPaletteEntries, "one colour table for every entry");
inline constexpr const int32_t (&red)[PAL_COUNT] = zekto::kPaletteRed;
inline constexpr const int32_t (&green)[PAL_COUNT] = zekto::kPaletteGreen;
inline constexpr const int32_t (&blue)[PAL_COUNT] = zekto::kPaletteBlue;

struct Button {
    char label[20]; // drawn text, zero-padded; only len characters are drawn
    int32_t len;
    int32_t sel;            // 1 while shown inverse
    int32_t bank;           // PUSH_BUTTON, MODE_GROUP or WINDOW_GROUP
    int32_t x1, y1, x2, y2; // frame, inclusive
};

struct Undostr {
    Undostr *prev;          // next older record, null for the oldest
    uint32_t pos;           // offset of the first byte held
    int32_t len;            // entries used, 1..32
    uint8_t data[UNDO_LEN]; // data[i]: the byte at pos + i before it was changed
};
typedef Undostr *UndoData;

// Image.
inline uint8_t *rom = nullptr; // the whole image file
inline uint32_t romsize = 0;   // its length, at least 1 while the editor runs

// Tile window.
inline uint32_t gpos = 0;        // offset of the tile in cell (0, 0)
inline uint32_t tpos = 0;        // offset of the base tile: byte v stands for tile tpos + 16v
inline int32_t tpx = 0, tpy = 0; // cell where the bank marker was last drawn

// Data window and selection.
inline uint32_t dpos = 0;                          // offset of the byte in cell (0, 0)
inline uint32_t dstart = NO_SELECTION;             // first selected offset, inclusive
inline uint32_t dend = NO_SELECTION;               // last selected offset, inclusive
inline int32_t dx1 = 0, dy1 = 0, dx2 = 0, dy2 = 0; // selection frame as last drawn
inline int32_t cp = 0;          // 1 while the high digit of a byte is typed and the low one awaited
inline UndoData undo = nullptr; // newest undo record
inline int32_t undoflag = 1;    // 1: the next change opens a new undo record
// A fingerprint of the changes made to the image since it was loaded, kept up
// by every byte written (setByte), and its value at the last good save: the
// image holds changes that no save has written while they differ.
inline uint64_t romprint = 0;
inline uint64_t savedprint = 0;

// Modes.
inline int32_t mode = MODE_SELECT_BANK; // MODE_*
inline int32_t activewin = WIN_TILES;   // window the held navigation keys move: WIN_*

// Control panel and pattern fields.
extern Button btn[BTN_COUNT];                      // the panel's buttons (gui.cpp)
inline GrFont *fnt = nullptr;                      // panel font "pc8x8.fnt"
inline GrTextOption txop = {};                     // the one text option record of all panel text
inline int32_t srch[FIELD_COUNT][SEARCH_MAX] = {}; // pattern fields: tile numbers or WILDCARD
inline int32_t spos[FIELD_COUNT] = {};             // entries in each field, 0..SEARCH_MAX
inline int32_t sst[FIELD_COUNT] = {};              // first entry shown of each field

// Drawing resources and input.
inline GrColor pal[PAL_COUNT] = {};               // colour values of the 16 palette entries
inline GrMouseEvent mev = {};                     // the mouse event of the last poll
inline GrContext *mfctx = nullptr;                // 48 x 8 hex digit strip made from minfnt
extern const char minfnt[DIGIT_H][DIGIT_STRIP_W]; // hex digit glyphs 0..F (data.cpp)
extern const char mc[POINTER_H][POINTER_W];       // mouse pointer picture (pointer.cpp)
inline GrColor ctable[3] = {2, 0, 0};             // pointer colour table: count, outline, fill
inline const char fndefault[10] = "zekto.smc";    // image loaded without an argument

// main.cpp
uint32_t loadRom(const char *fn, uint8_t **rom);

// pointer.cpp
// Makes the pointer from mc and ctable once and starts the mouse with it
// (once the mode is set and initPal has run).
void initPointer();

// tile.cpp
void initPal(); // pal and ctable from the intensities, once the mode is set
// The tile format every tile is shown in (TF_GB at start, or --format's)
// and the sizes that follow from it: a tile, a tile-window row of 32 tiles
// and the window's 32 x 32 tiles. Tile number n is the tile at tpos +
// tilebytes x n.
inline zekto::TileFormat tilefmt = zekto::TF_GB;
inline uint32_t tilebytes = TILE_BYTES;
inline uint32_t tilerow = TILE_ROW_BYTES;
inline uint32_t tilewin = TILE_WIN_BYTES;
// In a two-plane format, the bytes DrawTile reads for row r: tileplane[r][0]
// (bit 0 of the colour index) and tileplane[r][1] (bit 1); at start the
// Game Boy's layout, two bytes a row.
inline uint8_t tileplane[8][2] = {{0, 1}, {2, 3},   {4, 5},   {6, 7},
                                  {8, 9}, {10, 11}, {12, 13}, {14, 15}};
// The formats the editor shows: up to this many bits a pixel.
inline constexpr int SHOWN_BITS = 4;
// Sets tilefmt (of at most SHOWN_BITS bits a pixel) and what follows from
// it; initPal then gives 3- and 4-bit tiles their colours.
void setTileFormat(zekto::TileFormat f);
void DrawTile(const uint8_t *rom, uint32_t romsize, uint32_t pos, int32_t x, int32_t y);
void initTiles();
void TilesShow();
void drawTScroll();
// Redraws a scroll thumb in columns x1..x1 + THUMB_W - 1 for pos and the bytes shown;
// *y1, *y2 hold the rows as last drawn.
void drawThumb(int32_t x1, int32_t *y1, int32_t *y2, uint64_t pos, uint32_t shown);
void updateTiles();
// Applies the held grey navigation keys to *pos in steps of a row and a page.
void stepHeld(uint32_t *pos, uint32_t row, uint32_t page, void (*redraw)());
int32_t selectBank();
uint64_t clickedTileOffset();      // image offset of the tile-window cell under mev, unwrapped
int32_t thumbRow(uint64_t offset); // scroll-thumb row of an offset
uint32_t tileOffset(int32_t n);    // offset of tile number n; UINT32_MAX (drawn blank) past 32 bits

// data.cpp
void setByte(uint32_t pos, uint8_t v); // writes an image byte, keeping romprint
void initData();
void DataShow();
void drawDScroll();
void writeVal(int32_t x, int32_t y, int32_t c);
void drawDigit(int32_t d, int32_t x, int32_t y); // hex digit glyph d at (x, y)
void selectRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t c);
void updateData();
void keyData(uint32_t k);
void editData(int32_t c);
int addUndo(uint32_t pos, int32_t c);
void doUndo();

// gui.cpp
// Every editor variable back to its start value, the undo records freed. The
// image buffer is not freed (its loader owns it), and the drawing resources
// made at start-up (pal, ctable, fnt, txop, mfctx) stay: they last as long as
// the program. A new variable gets its start value here as well.
void resetEditor();
void runGui();
void handleTiles();
void handleData();
void doSave();
// The window title: the image's name, the file Save writes when that is
// another, and "*" while there are changes no save has written.
void initTitle(const char *imagefile);
void showTitle();
// Save writes file and keeps the file it replaces as backupNameOf(file).
void setSaveFile(const std::string &file);
const std::string &saveFileName();
// file with its extension replaced by ".BAK"; file + ".BAK" when it has
// none or already ends so.
std::string backupNameOf(const std::string &file);
void initGui();
void drawCount();
// Shows text in the status line's place until drawCount shows the offsets
// again (a window redrawn, a good save).
void statusMessage(const std::string &text);
void drawButtons();
void selectButton(int32_t bnum);
void unselectButton(int32_t bnum);
int32_t getButton();
void mouseGui();
// The pattern field the current mode enters (FIELD_*), NO_FIELD outside
// the two pattern modes.
int32_t patternField();
void searchTile(int32_t i, int32_t fld);
void searchLen(int32_t fld);
void showSearch();
void addSearch(uint32_t cpos, int32_t fld);
void addWild(int32_t fld);
void delSearch();
void scrollSearch();
void doFind(uint32_t start);
void doReplace();
