// The kit's mouse: the event queue, the pointer and its blocks, and the
// composition of the frame a driver shows (the screen with the pointer drawn
// in), of which only what changed is composed and compared.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "driver.h"
#include "grx.h"
#include "grx_internal.h"

// ---------------------------------------------------------------------------
// Mouse

static int32_t mouse_x = GRX_W / 2, mouse_y = GRX_H / 2, mouse_buttons = 0;
// While ms_events is off, grx_mouse_feed still moves the pointer and tracks the buttons but queues
// nothing.
static bool ms_events = false, kb_events = false;

// A ring of queued events; a full ring drops the newest.
static std::vector<GrMouseEvent> evq;
// evq_head is the oldest event and the next one goes to (evq_head + evq_count) % size: in a ring
// of 128 with head 126 and 3 queued, that is index 1.
static size_t evq_head = 0, evq_count = 0;

static GrCursor *cursor = nullptr;
static GrCursor *default_cursor = nullptr;
static bool cursor_shown = false;
static std::vector<int> blocks; // tokens of the blocks in force
// Starts at 1 because GrMouseBlock returns 0 for "no block taken".
static int next_token = 1;

int GrMouseDetect()
{
    return grx_device && grx_device->has_mouse && grx_device->has_mouse(grx_device) ? 1 : 0;
}

static GrCursor *make_default_cursor()
{
    // A plain triangle, black edge and white inside, hot spot at its tip.
    enum { N = 8 };
    char pic[N][N];
    // Row 4, for example, comes out as 1 2 2 2 1 0 0 0: edge, inside, edge, then transparent.
    for (int r = 0; r < N; r++)
        for (int c = 0; c < N; c++)
            pic[r][c] = c > r ? 0 : (c == 0 || c == r || r == N - 1) ? 1 : 2;
    // The first entry is the number of colours; pixel value 1 then takes colour 0 and value 2
    // colour 15.
    const GrColor table[3] = {2, 0, 15};
    return GrBuildCursor(&pic[0][0], N, N, N, 0, 0, table);
}

void GrMouseInitN(int32_t queue_size)
{
    // The ring must not be empty, since its size is the divisor of every index step.
    if (queue_size < 1)
        queue_size = 128;
    evq.assign((size_t)queue_size, GrMouseEvent{});
    // Events still queued are dropped; an old head could lie beyond the end of a smaller ring.
    evq_head = evq_count = 0;
    mouse_x = GRX_W / 2;
    mouse_y = GRX_H / 2;
    mouse_buttons = 0;
    ms_events = kb_events = true;
    if (!default_cursor)
        default_cursor = make_default_cursor();
    cursor = default_cursor;
}

GrCursor *GrBuildCursor(const char *pixels, int32_t pitch, int32_t w, int32_t h, int32_t xo,
                        int32_t yo, const GrColor *ctable)
{
    if (!pixels || !ctable || w <= 0 || h <= 0 || w > 1024 || h > 1024 || pitch < w)
        return nullptr;
    GrCursor *c = new GrCursor;
    c->width = w;
    c->height = h;
    c->xhot = xo;
    c->yhot = yo;
    // Pixel values are bytes and 0 is transparent, so at most 255 colours can be addressed.
    c->ncolors = std::min(255, std::max(0, (int)ctable[0]));
    c->colors[0] = 0;
    for (int i = 1; i < 256; i++)
        c->colors[i] = i <= c->ncolors ? ctable[i] : 0;
    c->pic = new uint8_t[(size_t)w * (size_t)h];
    for (int32_t r = 0; r < h; r++)
        for (int32_t col = 0; col < w; col++) {
            // Where char is signed, a value such as 200 would otherwise read as negative and pass
            // the test against ncolors.
            uint8_t v = (uint8_t)pixels[(size_t)r * (size_t)pitch + (size_t)col];
            c->pic[r * w + col] = v <= c->ncolors ? v : 0;
        }
    return c;
}

void GrDestroyCursor(GrCursor *c)
{
    // The default picture is kept for the whole run, because GrMouseInitN and GrMouseDisplayCursor
    // fall back on it.
    if (!c || c == default_cursor)
        return;
    if (cursor == c) {
        cursor = default_cursor;
    }
    delete[] c->pic;
    delete c;
}

void GrMouseSetCursor(GrCursor *c)
{
    if (!c)
        return;
    cursor = c;
}

void GrMouseDisplayCursor()
{
    // Lets the pointer be shown before GrMouseInitN has chosen a picture.
    if (!cursor) {
        if (!default_cursor)
            default_cursor = make_default_cursor();
        cursor = default_cursor;
    }
    cursor_shown = true;
}

void GrMouseEraseCursor()
{
    cursor_shown = false;
}

void GrMouseEventEnable(int enable_kb, int enable_ms)
{
    kb_events = enable_kb != 0;
    ms_events = enable_ms != 0;
}

int GrMouseBlock(GrContext *c, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    // The pointer is an overlay, so the rectangle does not matter: while any
    // block holds, the pointer is simply left out of the composed frame.
    (void)x1, (void)y1, (void)x2, (void)y2;
    if (!c)
        c = grx_current;
    // Nothing to hide: the caller gets 0, which GrMouseUnBlock ignores.
    if (!c->screen || !cursor_shown)
        return 0;
    int token = next_token++;
    if (next_token <= 0)
        next_token = 1;
    blocks.push_back(token);
    return token;
}

void GrMouseUnBlock(int token)
{
    if (token == 0)
        return;
    // Blocks may end in any order; the pointer returns once the last token is gone, and an unknown
    // token changes nothing.
    auto it = std::find(blocks.begin(), blocks.end(), token);
    if (it == blocks.end())
        return;
    blocks.erase(it);
}

void GrMouseGetEventT(int32_t flags, GrMouseEvent *ev, long timeout_ms)
{
    int32_t wanted = flags & GR_M_EVENT;
    auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (grx_device && grx_device->poll)
            grx_device->poll(grx_device);
        // Events that match none of the wanted flags are taken out and lost, not kept for a later
        // call.
        while (evq_count > 0) {
            GrMouseEvent e = evq[evq_head];
            evq_head = (evq_head + 1) % evq.size();
            evq_count--;
            if (e.flags & wanted) {
                if (ev)
                    *ev = e;
                return;
            }
        }
        // With no device to poll, no event could arrive, so one pass over the queue is enough. A
        // negative timeout waits without limit unless GR_M_NOWAIT is set.
        bool done = (flags & GR_M_NOWAIT) || !grx_device || !grx_device->poll;
        if (!done && timeout_ms >= 0) {
            auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now() - start)
                          .count();
            done = ms >= timeout_ms;
        }
        if (done) {
            // Flags of 0 tell the caller that no event came; position and buttons are still
            // current.
            if (ev)
                *ev = {0, mouse_x, mouse_y, mouse_buttons};
            return;
        }
    }
}

// ---------------------------------------------------------------------------
// Services for drivers

void grx_compose(uint8_t *out, bool pointer)
{
    memcpy(out, grx_screen_mem, sizeof grx_screen_mem);
    if (!pointer || !cursor_shown || !blocks.empty() || !cursor)
        return;
    const GrCursor *c = cursor;
    // 64 bits, because the hot spot is whatever GrBuildCursor was given and the difference might
    // not fit in 32.
    int64_t ox = (int64_t)mouse_x - c->xhot, oy = (int64_t)mouse_y - c->yhot;
    for (int32_t r = 0; r < c->height; r++) {
        int64_t sy = oy + r;
        if (sy < 0 || sy >= GRX_H)
            continue;
        for (int32_t col = 0; col < c->width; col++) {
            int64_t sx = ox + col;
            uint8_t v = c->pic[r * c->width + col];
            if (v && sx >= 0 && sx < GRX_W)
                out[sy * GRX_W + sx] = (uint8_t)c->colors[v];
        }
    }
}

// Where the pointer is drawn into the frame to show, and with what picture.
namespace
{
// What decides the pointer's look on screen. Two undrawn states are equal wherever the mouse is,
// so moving a hidden pointer causes no damage.
struct PointerShown {
    const GrCursor *cursor; // null: not drawn
    int64_t x, y;           // the picture's top left corner
    bool operator==(const PointerShown &o) const
    {
        return cursor == o.cursor && (!cursor || (x == o.x && y == o.y));
    }
};
} // namespace

// Must test the same conditions as grx_compose, or the two would disagree on whether the pointer
// is drawn.
static PointerShown pointer_now()
{
    if (!cursor_shown || !blocks.empty() || !cursor)
        return {nullptr, 0, 0};
    return {cursor, (int64_t)mouse_x - cursor->xhot, (int64_t)mouse_y - cursor->yhot};
}

static void damage_pointer(const PointerShown &p)
{
    if (!p.cursor)
        return;
    // grx_damage_box needs corners in order and on the screen: a picture 8 wide at x = -3 gives
    // columns 0..4, and one wholly outside gives x1 > x2 and adds nothing.
    int64_t x1 = std::max<int64_t>(p.x, 0), y1 = std::max<int64_t>(p.y, 0);
    int64_t x2 = std::min<int64_t>(p.x + p.cursor->width - 1, GRX_W - 1);
    int64_t y2 = std::min<int64_t>(p.y + p.cursor->height - 1, GRX_H - 1);
    if (x1 <= x2 && y1 <= y2)
        grx_damage_box((int32_t)x1, (int32_t)y1, (int32_t)x2, (int32_t)y2);
}

// Empties the damage record into spans and returns the frame as shown, a static buffer that the
// next call updates. Only rows *top..*bottom of spans are meant to be read; when nothing changed,
// *top > *bottom.
const uint8_t *grx_take_changes(GrxSpan spans[GRX_H], int32_t *top, int32_t *bottom)
{
    static uint8_t shown[GRX_W * GRX_H];
    static PointerShown shown_pointer = {nullptr, 0, 0};
    static uint8_t row[GRX_W];
    PointerShown p = pointer_now();
    if (!(p == shown_pointer)) {
        // The old place is damaged too, so that the screen pixels under the pointer come back.
        damage_pointer(shown_pointer);
        damage_pointer(p);
        shown_pointer = p;
    }
    GrDamage &d = grx_damage;
    *top = GRX_H;
    *bottom = -1;
    for (int32_t y = d.top; y <= d.bottom; y++) {
        int32_t x1 = d.lo[y], x2 = d.hi[y];
        spans[y] = {1, 0};
        d.lo[y] = GRX_W;
        d.hi[y] = -1;
        if (x1 > x2)
            continue;
        // The row's span as it is to be shown: the screen, then the pointer.
        size_t n = (size_t)(x2 - x1 + 1);
        memcpy(row + x1, grx_screen_mem + y * GRX_W + x1, n);
        int64_t pr = y - p.y;
        if (p.cursor && pr >= 0 && pr < p.cursor->height) {
            const uint8_t *pic = p.cursor->pic + pr * p.cursor->width;
            // The picture columns that fall in the span: for span 10..20 and a picture 8 wide at x
            // = 15, columns 0..5, drawn at 15..20.
            int64_t c1 = std::max<int64_t>(x1 - p.x, 0);
            int64_t c2 = std::min<int64_t>(x2 - p.x, p.cursor->width - 1);
            for (int64_t c = c1; c <= c2; c++)
                if (pic[c])
                    row[p.x + c] = (uint8_t)p.cursor->colors[pic[c]];
        }
        uint8_t *out = shown + y * GRX_W + x1;
        // Drawing that left the same colours is dropped here, so the row keeps its empty span.
        if (memcmp(out, row + x1, n) == 0)
            continue;
        memcpy(out, row + x1, n);
        spans[y] = {x1, x2};
        *top = std::min(*top, y);
        *bottom = y;
    }
    // Reset only after the loop, which reads its bounds through d.
    d.top = GRX_H;
    d.bottom = -1;
    return shown;
}

void grx_mouse_feed(int32_t flags, int32_t x, int32_t y)
{
    x = std::min<int32_t>(std::max<int32_t>(x, 0), GRX_W - 1);
    y = std::min<int32_t>(std::max<int32_t>(y, 0), GRX_H - 1);
    // State is updated before the queue is tested, so a full ring loses the event but not the
    // position or a button's release.
    mouse_x = x;
    mouse_y = y;
    if (flags & GR_M_LEFT_DOWN)
        mouse_buttons |= GR_M_LEFT;
    if (flags & GR_M_RIGHT_DOWN)
        mouse_buttons |= GR_M_RIGHT;
    if (flags & GR_M_MIDDLE_DOWN)
        mouse_buttons |= GR_M_MIDDLE;
    if (flags & GR_M_LEFT_UP)
        mouse_buttons &= ~GR_M_LEFT;
    if (flags & GR_M_RIGHT_UP)
        mouse_buttons &= ~GR_M_RIGHT;
    if (flags & GR_M_MIDDLE_UP)
        mouse_buttons &= ~GR_M_MIDDLE;
    if (flags == 0 || !ms_events || evq_count >= evq.size())
        return;
    // The event carries the buttons as they are after its own press or release.
    evq[(evq_head + evq_count) % evq.size()] = {flags, x, y, mouse_buttons};
    evq_count++;
}

bool grx_mouse_pending()
{
    // Counts events of any kind, so a GrMouseGetEventT with narrower flags may still find none it
    // wants.
    return evq_count > 0;
}
