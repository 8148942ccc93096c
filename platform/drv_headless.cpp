// The headless driver: no window; input comes from a script that is run one
// pass per mouse poll, and screenshots are written as indexed PNG files.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "driver.h"
#include "files.h"
#include "grx.h"
#include "headless_script.h"
#include "kb.h"
#include "number.h"
#include "report.h"

// ---------------------------------------------------------------------------
// Script parser

namespace
{

// Turns a text script into a list of commands and plays that list back as mouse and key input, in
// place of a window and a user. hl_create reads the script and has headless_parse check every line
// before a session can start, so a mistake stops the program early. Each hl_poll then runs
// commands from the list until one of them is a pass, keeping its place in next and the polls
// still to skip in idle. Shots and titles are written to files during that same run. When the list
// is used up, Escape is fed once and the polls that follow are counted.
enum NumResult { NUM_OK, NUM_BAD, NUM_RANGE };

// The word "0" is too short to match, so it stays the name of the digit key, while "0x1" is read
// as key code 1.
bool is_hex_prefix(const std::string &w, size_t at)
{
    return w.size() > at + 1 && w[at] == '0' && (w[at + 1] == 'x' || w[at + 1] == 'X');
}

// Decimal or 0x-hexadecimal, read as every number typed by a user is, with a
// leading '-' when signed is allowed. Values too large for any use saturate,
// so that they read as out of range.
NumResult parse_number(const std::string &w, bool allow_sign, int64_t *out)
{
    bool neg = allow_sign && !w.empty() && w[0] == '-';
    zekto::Result<uint64_t> n = zekto::parseNumber(std::string_view(w).substr(neg ? 1 : 0));
    // A failure of another kind means the digits were well formed but no value came back; it goes
    // on to saturate at cap.
    if (!n && n.failure().kind == zekto::NUMBER_MALFORMED)
        return NUM_BAD;
    // 2^40 fits int64_t with either sign and lies outside the 32-bit range of positions and the
    // 10000000 limit of passes, so the caller's range check turns it down.
    const uint64_t cap = (uint64_t)1 << 40;
    int64_t v = (int64_t)(n ? std::min(*n, cap) : cap);
    *out = neg ? -v : v;
    return NUM_OK;
}

// One row type serves three tables: code is a scan code, a modifier flag or a mouse button,
// depending on the table.
struct KeyName {
    const char *name;
    uint32_t code;
};

// Names match exactly, in lower case. A key without a name here, such as F1, can still be given by
// its code in hexadecimal.
const KeyName key_names[] = {
    {"esc", KB_SCAN_ESC},      {"backspace", KB_SCAN_BACKSPACE},
    {"tab", KB_SCAN_TAB},      {"enter", KB_SCAN_ENTER},
    {"space", KB_SCAN_SPACE},  {"1", KB_SCAN_1},
    {"2", KB_SCAN_2},          {"3", KB_SCAN_3},
    {"4", KB_SCAN_4},          {"5", KB_SCAN_5},
    {"6", KB_SCAN_6},          {"7", KB_SCAN_7},
    {"8", KB_SCAN_8},          {"9", KB_SCAN_9},
    {"0", KB_SCAN_0},          {"q", KB_SCAN_Q},
    {"w", KB_SCAN_W},          {"e", KB_SCAN_E},
    {"r", KB_SCAN_R},          {"t", KB_SCAN_T},
    {"y", KB_SCAN_Y},          {"u", KB_SCAN_U},
    {"i", KB_SCAN_I},          {"o", KB_SCAN_O},
    {"p", KB_SCAN_P},          {"a", KB_SCAN_A},
    {"s", KB_SCAN_S},          {"d", KB_SCAN_D},
    {"f", KB_SCAN_F},          {"g", KB_SCAN_G},
    {"h", KB_SCAN_H},          {"j", KB_SCAN_J},
    {"k", KB_SCAN_K},          {"l", KB_SCAN_L},
    {"z", KB_SCAN_Z},          {"x", KB_SCAN_X},
    {"c", KB_SCAN_C},          {"v", KB_SCAN_V},
    {"b", KB_SCAN_B},          {"n", KB_SCAN_N},
    {"m", KB_SCAN_M},          {"kp7", KB_SCAN_KP7},
    {"kp8", KB_SCAN_KP8},      {"kp9", KB_SCAN_KP9},
    {"kp-", KB_SCAN_KP_MINUS}, {"kp4", KB_SCAN_KP4},
    {"kp5", KB_SCAN_KP5},      {"kp6", KB_SCAN_KP6},
    {"kp+", KB_SCAN_KP_PLUS},  {"kp1", KB_SCAN_KP1},
    {"kp2", KB_SCAN_KP2},      {"kp3", KB_SCAN_KP3},
    {"kp0", KB_SCAN_KP0},      {"kp.", KB_SCAN_KP_PERIOD},
    {"home", KB_SCAN_HOME},    {"up", KB_SCAN_UP},
    {"pgup", KB_SCAN_PGUP},    {"left", KB_SCAN_LEFT},
    {"right", KB_SCAN_RIGHT},  {"end", KB_SCAN_END},
    {"down", KB_SCAN_DOWN},    {"pgdn", KB_SCAN_PGDN},
};

const KeyName modifier_names[] = {
    {"shift", KB_SHIFT_FLAG},   {"ctrl", KB_CTRL_FLAG},   {"alt", KB_ALT_FLAG},
    {"caps", KB_CAPSLOCK_FLAG}, {"num", KB_NUMLOCK_FLAG},
};

const KeyName button_names[] = {
    {"left", GR_M_LEFT},
    {"right", GR_M_RIGHT},
    {"middle", GR_M_MIDDLE},
};

// The size comes from the array itself, so a table can grow without a count to keep in step. The
// pointer leads into a constant table and stays valid; null means no such name.
template <size_t N> const KeyName *lookup(const KeyName (&table)[N], const std::string &w)
{
    for (const KeyName &k : table)
        if (w == k.name)
            return &k;
    return nullptr;
}

// Parses one line's words into cmd; the reason on failure.
bool parse_line(const std::vector<std::string> &w, HeadlessCmd *cmd, std::string *why)
{
    // w must hold at least one word; headless_parse skips lines that have none.
    const std::string &op = w[0];
    // Index of the next unread word. The helpers below move it on only after a word was accepted,
    // so on failure w[used] is still the word to quote.
    size_t used = 1;
    auto number = [&](const char *what, bool allow_sign, int64_t lo, int64_t hi,
                      int64_t *out) -> bool {
        if (used >= w.size()) {
            *why = std::string("missing ") + what;
            return false;
        }
        NumResult r = parse_number(w[used], allow_sign, out);
        if (r == NUM_BAD) {
            *why = std::string("bad ") + what + " '" + w[used] + "'";
            return false;
        }
        if (*out < lo || *out > hi) {
            *why = "number out of range";
            return false;
        }
        used++;
        return true;
    };
    // The hexadecimal form is tried before the names. A plain decimal such as "10" is neither, and
    // is reported as an unknown key.
    auto key = [&]() -> bool {
        if (used >= w.size()) {
            *why = "missing key";
            return false;
        }
        const std::string &k = w[used];
        if (is_hex_prefix(k, 0)) {
            int64_t v = 0;
            if (parse_number(k, false, &v) != NUM_OK) {
                *why = "bad key code '" + k + "'";
                return false;
            }
            if (v < 1 || v > KB_CODE_MAX) {
                *why = "number out of range";
                return false;
            }
            cmd->key = (uint32_t)v;
        } else if (const KeyName *n = lookup(key_names, k)) {
            cmd->key = n->code;
        } else {
            *why = "unknown key '" + k + "'";
            return false;
        }
        used++;
        return true;
    };
    auto position = [&]() -> bool {
        int64_t x = 0, y = 0;
        // y is read only if x was good, from the word after it. Negative values pass, as in "move
        // -5 10"; grx_mouse_feed confines them to the screen.
        if (!number("x position", true, INT32_MIN, INT32_MAX, &x) ||
            !number("y position", true, INT32_MIN, INT32_MAX, &y))
            return false;
        cmd->x = (int32_t)x;
        cmd->y = (int32_t)y;
        return true;
    };

    if (op == "press" || op == "release") {
        cmd->op = op == "press" ? HS_PRESS : HS_RELEASE;
        if (!position())
            return false;
        // The button may be left out: "press 10 20" means the left one, "press 10 20 right" the
        // right one.
        cmd->button = GR_M_LEFT;
        if (used < w.size()) {
            const KeyName *b = lookup(button_names, w[used]);
            if (!b) {
                *why = "unknown button '" + w[used] + "'";
                return false;
            }
            cmd->button = (int32_t)b->code;
            used++;
        }
    } else if (op == "move") {
        cmd->op = HS_MOVE;
        if (!position())
            return false;
    } else if (op == "key") {
        cmd->op = HS_KEY;
        if (!key())
            return false;
        // All remaining words must be modifiers, and their flags add up: "key a shift ctrl" sets
        // both.
        for (; used < w.size(); used++) {
            const KeyName *m = lookup(modifier_names, w[used]);
            if (!m) {
                *why = "unknown modifier '" + w[used] + "'";
                return false;
            }
            cmd->mods |= m->code;
        }
    } else if (op == "down" || op == "up") {
        cmd->op = op == "down" ? HS_DOWN : HS_UP;
        if (!key())
            return false;
    } else if (op == "pass") {
        cmd->op = HS_PASS;
        if (used < w.size()) {
            int64_t n = 0;
            // The sign is allowed so that "pass -1" is read as a number and reported as out of
            // range, as "pass 0" is.
            if (!number("pass count", true, 1, 10000000, &n))
                return false;
            cmd->count = (uint32_t)n;
        }
    } else if (op == "shot") {
        cmd->op = HS_SHOT;
        if (used >= w.size()) {
            *why = "missing file name";
            return false;
        }
        // A file name is a single word, so it can hold neither blanks nor a '#', which starts a
        // comment.
        cmd->file = w[used++];
        if (used < w.size() && w[used] == "pointer") {
            cmd->pointer = true;
            used++;
        }
    } else if (op == "title") {
        cmd->op = HS_TITLE;
        if (used >= w.size()) {
            *why = "missing file name";
            return false;
        }
        cmd->file = w[used++];
    } else {
        *why = "unknown command '" + op + "'";
        return false;
    }
    // Each command has taken the words it knows by now; "move 1 2 3" fails here with the 3 quoted.
    if (used < w.size()) {
        *why = "unexpected '" + w[used] + "'";
        return false;
    }
    return true;
}

} // namespace

// The words a message quotes come from the script: bytes that a terminal
// would not show (a zero byte would even end the message) are written \xHH.
static std::string printable(const std::string &s)
{
    std::string out;
    // Unsigned, so that a byte above 0x7F is not sign-extended when formatted: 0xE9 becomes \xE9.
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F) {
            out += (char)c;
        } else {
            // Backslash, x, two digits and the closing zero.
            char hex[5];
            snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// Stops at the first bad line; commands from the lines before it stay in cmds. Either pointer may
// be null: without cmds the text is only checked, without err the reason is dropped.
bool headless_parse(const std::string &text, const std::string &fname,
                    std::vector<HeadlessCmd> *cmds, std::string *err)
{
    size_t pos = 0;
    int line = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos)
            nl = text.size();
        std::string s = text.substr(pos, nl - pos);
        // For a last line without a newline this lands past the end and stops the loop: in "a\nb"
        // the second line gives nl 3 and pos 4.
        pos = nl + 1;
        // Counted before blank and comment lines are skipped, so the number matches the line in
        // the script file.
        line++;
        size_t hash = s.find('#');
        if (hash != std::string::npos)
            s.erase(hash);
        std::vector<std::string> words = grx_split_words(s);
        if (words.empty())
            continue;
        HeadlessCmd cmd{};
        cmd.line = line;
        std::string why;
        if (!parse_line(words, &cmd, &why)) {
            if (err)
                *err = fname + ":" + std::to_string(line) + ": " + printable(why);
            return false;
        }
        if (cmds)
            cmds->push_back(cmd);
    }
    return true;
}

// ---------------------------------------------------------------------------
// The device

namespace
{

enum { POLLS_AFTER_END = 1000 };

// Allocated by hl_create and freed by hl_destroy. dev is the part the kit sees, and its data
// points back to the whole.
struct Headless {
    GrDevice dev;
    std::string script; // name as given, for messages
    std::vector<HeadlessCmd> cmds;
    size_t next = 0;   // next command to run
    uint32_t idle = 0; // polls still to pass without input
    bool escaped = false;
    uint32_t after = 0; // polls since the closing Escape
    bool nomouse = false;
    std::vector<uint8_t> frame;
};

// Valid only for a device made by hl_create, which sets data.
Headless *self(GrDevice *d)
{
    return (Headless *)d->data;
}

bool hl_open(GrDevice *, const char **)
{
    return true;
}

void hl_close(GrDevice *) {}

bool hl_has_mouse(GrDevice *d)
{
    return !self(d)->nomouse;
}

// Script keys are fed by hl_poll alone, so a caller that pumps keys without polling gets none.
void hl_pump_keys(GrDevice *) {}

void run_shot(Headless *h, const HeadlessCmd &c)
{
    // grx_compose fills a full screen with no gap between rows. The buffer is kept for the next
    // shot.
    h->frame.resize((size_t)GRX_W * GRX_H);
    grx_compose(h->frame.data(), c.pointer);
    const char *why = nullptr;
    if (!grx_write_png(c.file.c_str(), h->frame.data(), &why)) {
        zekto::sys::report("cannot write shot " + c.file + ": " + (why ? why : "unknown error"),
                           h->script + ":" + std::to_string(c.line));
        // A test must not go on without its picture, so a failed write ends the program, with the
        // script line named in the report.
        exit(2);
    }
}

// The title a window would show, for the tests to read.
void run_title(Headless *h, const HeadlessCmd &c)
{
    // The title is read when the command runs, so it is the one in force at that point of the
    // script.
    std::string line = std::string(GrWindowTitle()) + "\n";
    zekto::sys::Fault fault;
    if (!zekto::sys::writeFile(c.file, line.data(), line.size(), &fault)) {
        zekto::sys::report("cannot write title " + c.file + ": " + strerror(fault.code),
                           h->script + ":" + std::to_string(c.line));
        exit(2);
    }
}

void hl_poll(GrDevice *d)
{
    Headless *h = self(d);
    // With "pass 3" the poll that reaches it sets idle to 2 and returns, the next two polls only
    // count down, and the third one runs the commands that follow.
    if (h->idle > 0) {
        h->idle--;
        return;
    }
    // Also true on the first poll when no script was given, so such a session gets its Escape at
    // once.
    if (h->next >= h->cmds.size()) {
        // Script used up: end the session, and make sure it does end.
        if (!h->escaped) {
            kb_feed_press(KB_SCAN_ESC, 0);
            h->escaped = true;
        } else if (++h->after >= POLLS_AFTER_END) {
            zekto::sys::report("the session still runs " + std::to_string(POLLS_AFTER_END) +
                                   " polls after the script ended",
                               h->script.empty() ? "headless" : h->script);
            exit(2);
        }
        return;
    }
    // Indexed by the button parse_line stored, so the order must agree with the values of
    // GR_M_LEFT, GR_M_RIGHT and GR_M_MIDDLE; slots 0 and 3 stand for no single button.
    static const int32_t down_flag[] = {0, GR_M_LEFT_DOWN, GR_M_RIGHT_DOWN, 0, GR_M_MIDDLE_DOWN};
    static const int32_t up_flag[] = {0, GR_M_LEFT_UP, GR_M_RIGHT_UP, 0, GR_M_MIDDLE_UP};
    while (h->next < h->cmds.size()) {
        // next moves on before the command runs, so a return at a pass resumes with the command
        // after it. The reference holds because cmds does not change once the device is made.
        const HeadlessCmd &c = h->cmds[h->next++];
        switch (c.op) {
        case HS_PRESS:
            grx_mouse_feed(down_flag[c.button], c.x, c.y);
            break;
        case HS_RELEASE:
            grx_mouse_feed(up_flag[c.button], c.x, c.y);
            break;
        case HS_MOVE:
            grx_mouse_feed(GR_M_MOTION, c.x, c.y);
            break;
        case HS_KEY:
            // Feeds a press with its modifiers but leaves the held state alone; down and up do the
            // reverse.
            kb_feed_press(c.key, c.mods);
            break;
        case HS_DOWN:
            kb_feed_state(c.key, true);
            break;
        case HS_UP:
            kb_feed_state(c.key, false);
            break;
        case HS_SHOT:
            // Input fed earlier in this poll has not been acted on yet, so a script needs a pass
            // between a press and the shot that shows its effect.
            run_shot(h, c);
            break;
        case HS_TITLE:
            run_title(h, c);
            break;
        case HS_PASS:
            h->idle = c.count - 1;
            return;
        }
    }
}

void hl_destroy(GrDevice *d)
{
    // d lies inside the object being deleted and must not be used afterwards.
    delete self(d);
}

// Each failure frees the half-made device and fills in error->message, which tells the kit to end
// the program instead of trying another driver.
GrDevice *hl_create(const std::vector<std::string> &options, GrDriverError *error)
{
    Headless *h = new Headless;
    h->dev.name = "headless";
    h->dev.open = hl_open;
    h->dev.close = hl_close;
    h->dev.has_mouse = hl_has_mouse;
    h->dev.poll = hl_poll;
    h->dev.pump_keys = hl_pump_keys;
    h->dev.destroy = hl_destroy;
    // hl_poll and the others find their state through this. show and retitle stay null, as there
    // is no window to update.
    h->dev.data = h;
    for (const std::string &opt : options) {
        if (opt == "nomouse") {
            h->nomouse = true;
        } else if (opt.compare(0, 7, "script=") == 0 && opt.size() > 7) {
            // Reached only with a name after the '='; a bare "script=" is an unknown option. If
            // the option is repeated, the last one counts.
            h->script = opt.substr(7);
        } else {
            error->message = "GRX20DRV: headless: unknown option '" + opt + "'";
            delete h;
            return nullptr;
        }
    }
    if (!h->script.empty()) {
        std::vector<uint8_t> bytes;
        zekto::sys::Fault fault;
        if (!zekto::sys::readFile(h->script, &bytes, &fault)) {
            error->message = strerror(fault.code);
            error->where = h->script;
            delete h;
            return nullptr;
        }
        std::string text(bytes.begin(), bytes.end()), why;
        if (!headless_parse(text, h->script, &h->cmds, &why)) {
            // "SCRIPT:LINE: what is wrong"
            size_t at = why.find(": ", h->script.size());
            // The search began after the script's name, so a ": " inside the name does no harm:
            // "a: b.txt:3: missing key" splits into "a: b.txt:3" and "missing key".
            error->where = why.substr(0, at);
            error->message = why.substr(at + 2);
            delete h;
            return nullptr;
        }
    }
    // The kit holds only this inner part and gives the whole back through destroy.
    return &h->dev;
}

} // namespace

// The extern declaration in driver.h makes this constant visible to other files; a namespace-scope
// const would otherwise be local to this one.
const GrBootstrap grx_headless_bootstrap = {"headless", true, hl_create};
