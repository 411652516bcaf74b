// The UI library over Win32: one top-level window with up to 32 labels and
// push buttons, three fonts built from the system message font for the
// window's DPI, an optional colour theme that gives way to high contrast,
// the labels' changes announced to screen readers, and the message loop that
// turns clicks, resizes, DPI changes and the window's end into integer
// events.
//
// It relies on the caller keeping ui/ui.h's contract (one thread, its order
// of calls, the process ended once ui_next returns 0), on Windows 10 version
// 1703 or later (per-monitor DPI awareness, version 2), and on nothing beyond
// user32, gdi32 and kernel32 in the import table: ole32 is loaded from the
// system directory at the first announcement.
//
// Everything here runs on the one thread that calls ui_open, the message loop
// on a fiber of its own so that it can hand over each event as the message
// that made it returns, also inside loops that are not its own. All state is
// the file-scope block below; nothing is allocated on the heap but that
// fiber's stack, which the system makes, and what COM makes for itself, and
// every text is converted into a 256-unit buffer on the stack. A failure
// shows a modal error box and ends the process with exit code 1, but where
// the work is best effort (the loop's fiber, the announcements, measuring a
// label), which goes on without.
//
// Order of the file, after the state, as ui/ui.h's: failure and text | style
// and fonts | open and width | placement | the pass | live regions | the
// loop and its fiber | the window procedure.
#ifndef WINVER
#define WINVER 0x0A00
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#ifndef UNICODE
#define UNICODE
#endif
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <oleacc.h>
#include <limits.h>

#include "ui.h"

static_assert(sizeof(NONCLIENTMETRICSW) == 504, "the metrics query needs the full structure");
static_assert(sizeof(HIGHCONTRASTW) == 16, "the high-contrast query passes 16 bytes");

// ---- module state ---------------------------------------------------------

enum { max_controls = 32, text_units = 256, max_waiting = 64 };

// How far a label is announced (announce): no pass has seen it yet, seen,
// or annotated as a polite live region.
enum live_state { not_seen, seen, annotated };

// What a pass of the caller's loop asks of a control is kept here and
// applied when the pass ends (apply_pass), so that a text emptied by a layout
// and set again before the pass ends never reaches the screen.
struct control_slot {
    int id;     // control id, 1..65535, also the child window's id
    int font;   // font kind last given to the control
    HWND hwnd;  // null: the slot is free
    RECT rect;  // pixel rectangle last applied, in the window's client area
    bool label;       // a STATIC control: the only kind announced
    live_state live;
    int want_font;    // font kind asked for in this pass
    RECT want_rect;   // rectangle asked for in this pass
    bool text_due;    // want_text was asked for in this pass
    bool placed;      // placed in this pass: its text is compared with what it shows
    wchar_t want_text[text_units];
    // What the control shows: the text this library last gave it, or found
    // it showing. Between layouts a text is compared with it; a placement
    // reads the control back, since another program may have set its text in
    // the meantime.
    wchar_t text[text_units];
    bool text_cut;  // the control shows more than text holds: a text no caller can give
    // The caller's text that the control last took: a change is announced
    // against it, so that a text put back after another program's is not.
    wchar_t said[text_units];
};

// A click that found the waiting list full, posted to the window to be
// listed later; the thread's message queue keeps such clicks in order.
enum { spilled_click = WM_APP + 1 };

// As a thread's stack: room for the system's loops and boxes.
enum { loop_stack_reserve = 1 << 20 };

static HWND window;  // null before ui_open and from the window's end on
static HINSTANCE instance;
static int dpi = 96;  // the window's, as the fonts were last built for
static int sizes[3] = {16, 26, 52};  // the fonts' sizes in DIPs, by kind
static HFONT fonts[3];
static control_slot controls[max_controls];  // live slots form a prefix
static bool contrast;       // high contrast is on, or its setting unreadable
static bool custom_colors;  // ui_style gave a theme
static HBRUSH surface;      // the theme's background brush
static COLORREF background;
static COLORREF foreground;
// Events not yet returned by ui_next: the activated buttons' ids, oldest
// first, and whether the controls must be laid out again. While the window
// lives a click is dropped only when even the queue refuses it; the window's
// end drops whatever still waits.
static int pending[max_waiting];
static int pending_first;
static int pending_count;
static int spilled;  // clicks posted as spilled_click and not yet listed
static bool layout_due;
static bool ended;  // the window was destroyed: ui_next returns 0 from then on
// The control last seen holding the focus: before each message read, at
// deactivation, or as it lost the focus to the window itself.
static HWND focus_kept;
// The shown window's size is changing and the layout that follows has not
// been applied yet (its erase waits for the paint after it); a paint of the
// window is under way.
static bool erase_after_layout;
static bool in_paint;
// update_fonts gave every control a font it has not drawn with yet.
static bool fonts_renewed;
static HDC measure_dc;  // for a label's text width (line_width); made at the first need
// COM, tried once at the first announcement, and the annotation service,
// made again at a later announcement when it could not be made.
static bool com_tried;
static bool com_ready;  // ole32 loaded and initialised on this thread
// ole32's CoCreateInstance.
static HRESULT(WINAPI* create_instance)(REFCLSID, IUnknown*, DWORD, REFIID, void**);
static IAccPropServices* annotations;  // null: no annotation service yet
// The loop's own fiber and the caller's (the loop and its fiber, below);
// both null when the loop runs on the caller's stack.
static void* loop_fiber;
static void* caller_fiber;
static bool loop_fiber_tried;
static bool quit_read;   // the loop read the quit message
static bool in_loop;     // running on the loop's fiber
static bool shown_once;  // the first ui_next, which alone shows the window, has run
// How many of the library's own handlings of a message are under way
// (window_proc's, less their default handling), the error box counted for
// good: no event is handed over while it is above 0.
static int own_handling;

// Defined in later sections, used before them.
static void announce(control_slot* slot, bool changed, bool shown);
static bool handle_command_key(const MSG& msg);
static void keep_focus(HWND hwnd);
static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// ---- failure and text ----------------------------------------------------

[[noreturn]] static void fail(const wchar_t* message) {
    own_handling++;
    // A program that sent the message being handled would wait for as long
    // as the box is up: it is answered first.
    ReplyMessage(0);
    MessageBoxW(window, message, L"Vesk UI", MB_OK | MB_ICONERROR);
    ExitProcess(1);
}

// UTF-8 to at most 255 UTF-16 units plus the terminator; anything else
// (invalid UTF-8, too long, a null text) is fatal.
static void convert(const char* text, wchar_t* out) {
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1, out, text_units) == 0)
        fail(L"Teks tidak valid atau terlalu panjang.");
}

// Code unit by code unit: a linguistic comparison would call texts equal that
// differ only by ignorable characters, and the control would keep the old one.
static bool same_text(const wchar_t* a, const wchar_t* b) {
    while (*a && *a == *b) {
        a++;
        b++;
    }
    return *a == *b;
}

// ---- style and fonts -----------------------------------------------------

static COLORREF to_colorref(int64_t rgb) {
    return static_cast<COLORREF>((rgb >> 16) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
}

void ui_style(int64_t bg, int64_t fg, int64_t size0, int64_t size1, int64_t size2) {
    const wchar_t* invalid = L"Invalid startup theme.";
    if (window) fail(invalid);
    if ((static_cast<uint64_t>(bg) | static_cast<uint64_t>(fg)) > 0xFFFFFF) fail(invalid);
    // 1..256 as one unsigned test: 0 and negative sizes wrap to huge values.
    if (static_cast<uint64_t>(size0) - 1 > 255 || static_cast<uint64_t>(size1) - 1 > 255 ||
        static_cast<uint64_t>(size2) - 1 > 255)
        fail(invalid);
    sizes[0] = static_cast<int>(size0);
    sizes[1] = static_cast<int>(size1);
    sizes[2] = static_cast<int>(size2);
    foreground = to_colorref(fg);
    background = to_colorref(bg);
    if (surface) DeleteObject(surface);
    surface = CreateSolidBrush(background);
    if (!surface) fail(L"Cannot create theme brush.");
    custom_colors = true;
}

// Builds all three fonts for a DPI and swaps the set only once every new font
// exists and every control holds its new one, so no control ever points at a
// deleted font.
static void update_fonts(int new_dpi) {
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0,
                                    static_cast<UINT>(new_dpi)))
        fail(L"Font sistem tidak bisa dibaca.");
    dpi = new_dpi;

    HFONT made[3];
    for (int kind = 0; kind < 3; kind++) {
        LOGFONTW face = metrics.lfMessageFont;
        face.lfHeight = -MulDiv(sizes[kind], new_dpi, 96);
        face.lfWeight = kind == 0 ? FW_NORMAL : FW_SEMIBOLD;
        made[kind] = CreateFontIndirectW(&face);
        if (!made[kind]) fail(L"Font tidak bisa dibuat.");
    }
    // Without a redraw: apply_pass draws each control once after the layout
    // that follows a new DPI, a moved one whole and one that stays put by an
    // invalidation.
    for (int i = 0; i < max_controls && controls[i].hwnd; i++)
        SendMessageW(controls[i].hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(made[controls[i].font]), 0);
    fonts_renewed = true;
    for (int kind = 0; kind < 3; kind++) {
        if (fonts[kind]) DeleteObject(fonts[kind]);
        fonts[kind] = made[kind];
    }
}

// A setting that cannot be read counts as high contrast.
static void update_contrast() {
    HIGHCONTRASTW high = {};
    high.cbSize = sizeof high;
    if (!SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof high, &high, 0))
        contrast = true;
    else
        contrast = (high.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

static bool theme_in_force() { return custom_colors && !contrast; }

// ---- open and width ------------------------------------------------------

// Window size for a client area of w by h DIPs at the current DPI.
static SIZE frame_for_client(int w, int h) {
    RECT rect = {0, 0, MulDiv(w, dpi, 96), MulDiv(h, dpi, 96)};
    AdjustWindowRectExForDpi(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0, static_cast<UINT>(dpi));
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

void ui_open(const char* title) {
    update_contrast();
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    instance = GetModuleHandleW(nullptr);

    WNDCLASSW cls = {};
    cls.lpfnWndProc = window_proc;
    cls.hInstance = instance;
    cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    cls.lpszClassName = L"VeskUiWindow";
    if (!RegisterClassW(&cls)) fail(L"Window class tidak bisa didaftarkan.");

    wchar_t wide[text_units];
    convert(title, wide);
    // WS_CLIPCHILDREN: the background is never painted under a control,
    // which would then paint itself again.
    window = CreateWindowExW(0, L"VeskUiWindow", wide, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr,
                             nullptr, instance, nullptr);
    if (!window) fail(L"Window tidak bisa dibuka.");

    update_fonts(static_cast<int>(GetDpiForWindow(window)));
    SIZE frame = frame_for_client(640, 340);
    SetWindowPos(window, nullptr, 0, 0, frame.cx, frame.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int64_t ui_width(void) {
    RECT client;
    if (!GetClientRect(window, &client)) fail(L"Ukuran window tidak bisa dibaca.");
    return MulDiv(client.right, 96, dpi);
}

// ---- placement -----------------------------------------------------------

static int scale(int64_t v) { return MulDiv(static_cast<int>(v), dpi, 96); }

static void place(int64_t id, const char* text, int64_t x, int64_t y, int64_t width,
                  int64_t height, int64_t font, bool button) {
    int i = 0;
    while (i < max_controls && controls[i].hwnd && controls[i].id != id) i++;
    if (id < 1 || id > 65535 || font < 0 || font > 2 || i == max_controls)
        fail(L"ID, jenis font, atau jumlah kontrol di luar batas.");

    wchar_t wide[text_units];
    convert(text, wide);

    // Edge by edge, so that controls touching in DIPs touch in pixels.
    RECT rect = {scale(x), scale(y), scale(x + width), scale(y + height)};
    control_slot* slot = &controls[i];

    if (slot->hwnd) {
        lstrcpynW(slot->want_text, wide, text_units);
        slot->text_due = true;
        slot->placed = true;
        slot->want_font = static_cast<int>(font);
        slot->want_rect = rect;
        return;
    }

    slot->id = static_cast<int>(id);
    slot->font = slot->want_font = static_cast<int>(font);
    slot->rect = slot->want_rect = rect;
    slot->text_due = false;
    slot->placed = false;
    slot->label = !button;
    lstrcpynW(slot->text, wide, text_units);
    lstrcpynW(slot->said, wide, text_units);
    slot->text_cut = false;
    const wchar_t* cls = button ? L"BUTTON" : L"STATIC";
    DWORD style = button ? WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON
                         : WS_CHILD | WS_VISIBLE | SS_NOPREFIX | SS_LEFT;
    slot->hwnd = CreateWindowExW(0, cls, wide, style, rect.left, rect.top, rect.right - rect.left,
                                 rect.bottom - rect.top, window,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    if (!slot->hwnd) fail(L"Kontrol tidak bisa dibuat.");
    SendMessageW(slot->hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(fonts[font]), TRUE);
}

void ui_label(int64_t id, const char* text, int64_t x, int64_t y, int64_t width, int64_t height,
              int64_t font) {
    place(id, text, x, y, width, height, font, false);
}

void ui_button(int64_t id, const char* text, int64_t x, int64_t y, int64_t width, int64_t height) {
    place(id, text, x, y, width, height, 0, true);
}

// The slot is found by its id: GetDlgItem lists the window's children through
// the window server, a round trip on every call under Wine.
void ui_set_text(int64_t id, const char* text) {
    wchar_t wide[text_units];
    convert(text, wide);
    for (int i = 0; window && i < max_controls && controls[i].hwnd; i++)
        if (controls[i].id == id) {
            lstrcpynW(controls[i].want_text, wide, text_units);
            controls[i].text_due = true;
            return;
        }
    fail(L"Cannot update control text.");
}

// ---- the pass ------------------------------------------------------------

// The width of a label's text on one line, in pixels, in its font; wider
// than any label when it cannot be measured, so that the label is drawn
// whole. The memory DC is made once and kept: making one per label cost more
// than the rest of a resize's pass.
static int line_width(const control_slot* slot) {
    if (!measure_dc) measure_dc = CreateCompatibleDC(nullptr);
    SIZE size = {};
    HGDIOBJ old = measure_dc ? SelectObject(measure_dc, fonts[slot->font]) : nullptr;
    bool measured = old && GetTextExtentPoint32W(measure_dc, slot->text, lstrlenW(slot->text), &size);
    if (old) SelectObject(measure_dc, old);
    return measured ? size.cx : INT_MAX;
}

// Whether a control's pixels still show what it must after its move: it
// stays where it was, drawn with the font it holds, and what it draws does
// not depend on its size. A button's class redraws it whole on any resize;
// a label (no such class style) wraps its words by its width, so its pixels
// hold only while the text fits on one line at both widths. Where a batch is
// applied one move at a time, a moved control's old pixels may already be
// another's, so a move never keeps them.
static bool keeps_pixels(const control_slot* slot) {
    const RECT& was = slot->rect;
    const RECT& r = slot->want_rect;
    if (was.left != r.left || was.top != r.top || fonts_renewed) return false;
    if (!slot->label) return true;
    LONG narrower = was.right - was.left < r.right - r.left ? was.right - was.left : r.right - r.left;
    return line_width(slot) <= narrower;
}

// What the control shows, in one unit more than a text of ours can have: a
// longer text never reads back as equal to ours.
static void read_shown(HWND hwnd, wchar_t (&shown)[text_units + 1]) {
    int n = GetWindowTextW(hwnd, shown, text_units + 1);
    // The count is the control's answer to WM_GETTEXT, which a subclass or a
    // hook may give larger than the buffer.
    shown[n < 0 ? 0 : n > text_units ? text_units : n] = 0;
}

// Whether the control must be given its text: a placement compares it with
// what the control shows, read back, so that a layout also puts right a text
// that another program set; between layouts the slot's copy stands for it.
static bool text_differs(const control_slot* slot) {
    if (!slot->placed) return slot->text_cut || !same_text(slot->text, slot->want_text);
    wchar_t shown[text_units + 1];
    read_shown(slot->hwnd, shown);
    return !same_text(shown, slot->want_text);
}

// The end of a pass: each control gets only what differs from what it
// shows, texts and fonts first, then every move in one batch, and the labels
// whose text changed are announced: only the caller's own changes, not a
// text put back after another program changed it.
// SWP_DEFERERASE leaves the background that a move uncovers to the window's
// next paint, so it is erased once for the whole batch. A control whose old
// pixels do not show what it must (keeps_pixels) is drawn again whole, once
// (SWP_NOCOPYBITS); after new fonts, so is one that does not move.
// Code of another component runs inside the pass (a subclass, a hook) and may
// let the window be destroyed there: once the window has ended, the pass
// stops and reports no failure, and ui_next returns the end.
static void apply_pass() {
    if (!window) return;
    bool changed[max_controls];
    int moves = 0;
    for (int i = 0; window && i < max_controls && controls[i].hwnd; i++) {
        control_slot* slot = &controls[i];
        changed[i] = false;
        if (slot->text_due && text_differs(slot)) {
            bool took = SetWindowTextW(slot->hwnd, slot->want_text) != 0;
            if (took) {
                lstrcpynW(slot->text, slot->want_text, text_units);
                slot->text_cut = false;
            } else {
                // Refused: the control may show another program's text, so
                // the copy follows it and a later text is compared with that.
                // The next pass that asks for this text tries it again. A
                // control that shows the text though it answered no has taken
                // it.
                wchar_t shown[text_units + 1];
                read_shown(slot->hwnd, shown);
                lstrcpynW(slot->text, shown, text_units);
                slot->text_cut = lstrlenW(shown) > text_units - 1;
                took = !slot->text_cut && same_text(shown, slot->want_text);
            }
            if (took) {
                changed[i] = !same_text(slot->said, slot->want_text);
                lstrcpynW(slot->said, slot->want_text, text_units);
            }
        } else if (slot->placed) {
            // Another program set the text asked for: the copy follows what
            // the control shows, for the texts compared with it until the
            // next layout. Nothing is announced: the reader heard that change.
            lstrcpynW(slot->text, slot->want_text, text_units);
            lstrcpynW(slot->said, slot->want_text, text_units);
            slot->text_cut = false;
        }
        slot->text_due = false;
        slot->placed = false;
        bool drawn = false;
        if (slot->font != slot->want_font) {
            SendMessageW(slot->hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(fonts[slot->want_font]), TRUE);
            slot->font = slot->want_font;
            drawn = true;
        }
        if (!EqualRect(&slot->rect, &slot->want_rect))
            moves++;
        else if (fonts_renewed && !drawn)
            InvalidateRect(slot->hwnd, nullptr, TRUE);
    }
    if (moves > 0) {
        HDWP batch = BeginDeferWindowPos(moves);
        for (int i = 0; batch && i < max_controls && controls[i].hwnd; i++) {
            const RECT& r = controls[i].want_rect;
            if (EqualRect(&controls[i].rect, &r)) continue;
            UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_DEFERERASE;
            if (!keeps_pixels(&controls[i])) flags |= SWP_NOCOPYBITS;
            batch = DeferWindowPos(batch, controls[i].hwnd, nullptr, r.left, r.top, r.right - r.left,
                                   r.bottom - r.top, flags);
        }
        if ((!batch || !EndDeferWindowPos(batch)) && window)
            fail(L"Posisi kontrol tidak bisa diperbarui.");
        for (int i = 0; i < max_controls && controls[i].hwnd; i++) controls[i].rect = controls[i].want_rect;
    }
    erase_after_layout = false;
    fonts_renewed = false;
    if (!window) return;
    bool shown = IsWindowVisible(window) != 0;
    for (int i = 0; i < max_controls && controls[i].hwnd; i++) announce(&controls[i], changed[i], shown);
}

// ---- live regions --------------------------------------------------------

// A label whose text changes while the window is shown is announced to screen
// readers: it is annotated as a polite live region, and each change raises
// EVENT_OBJECT_LIVEREGIONCHANGED. apply_pass compares the text a label takes
// with the caller's text it took before (said), so that only the caller's
// own changes are heard, not a text put back after another program's.
//
// Best effort throughout: COM is loaded from the system directory the first
// time a label is announced (so start-up and the import table stay as they
// are) and tried only that once; a service or an annotation that failed is
// tried again at the label's next announcement. The event is raised even
// without them, since it is what readers act on. The annotations and COM last
// until the process ends, which follows the window's end at once.
// Nothing here uses the heap beyond what COM does for itself.

// CLSID_AccPropServices, IID_IAccPropServices and LiveSetting_Property_GUID,
// defined here so that no import library is needed for them.
static const GUID annotation_class = {0xb5f8350b, 0x0548, 0x48b1,
                                       {0xa6, 0xee, 0x88, 0xbd, 0x00, 0xb4, 0xa5, 0xe7}};
static const GUID annotation_interface = {0x6e26e776, 0x04f0, 0x495d,
                                           {0x80, 0xe4, 0x33, 0x30, 0x35, 0x2e, 0x31, 0x69}};
static const GUID live_setting_property = {0xc12bcd8e, 0x2a8e, 0x4950,
                                            {0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d, 0x58, 0xeb}};
enum { live_setting_polite = 1 };

// COM is loaded once; a service that could not be made, whatever the
// reason, is made again at a later announcement, so that one failure does
// not cost the annotations for the whole run.
static IAccPropServices* annotation_service() {
    if (annotations) return annotations;
    if (!com_tried) {
        com_tried = true;
        // From the system directory only: a plain search starts in the
        // program's directory, where any ole32.dll would do.
        HMODULE ole = LoadLibraryExW(L"ole32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!ole) return nullptr;
        typedef HRESULT(WINAPI * init_fn)(void*, DWORD);
        // Through void (*)(): GetProcAddress's type says nothing of the real one.
        init_fn init =
            reinterpret_cast<init_fn>(reinterpret_cast<void (*)()>(GetProcAddress(ole, "CoInitializeEx")));
        create_instance = reinterpret_cast<decltype(create_instance)>(
            reinterpret_cast<void (*)()>(GetProcAddress(ole, "CoCreateInstance")));
        if (!init || !create_instance) return nullptr;
        HRESULT result = init(nullptr, COINIT_APARTMENTTHREADED);
        com_ready = SUCCEEDED(result) || result == RPC_E_CHANGED_MODE;
    }
    void* service = nullptr;
    if (com_ready &&
        SUCCEEDED(create_instance(annotation_class, nullptr, CLSCTX_INPROC_SERVER, annotation_interface, &service)))
        annotations = static_cast<IAccPropServices*>(service);
    return annotations;
}

// A label whose text this pass changed is announced when the window is
// shown; the pass that first sees a control only notes it. A label's
// annotation that failed is made again at its next announcement.
static void announce(control_slot* slot, bool changed, bool shown) {
    if (slot->live == not_seen) {
        slot->live = seen;
        return;
    }
    if (!changed || !shown || !slot->label) return;
    if (slot->live == seen) {
        if (IAccPropServices* service = annotation_service()) {
            VARIANT polite = {};
            polite.vt = VT_I4;
            polite.lVal = live_setting_polite;
            if (SUCCEEDED(service->SetHwndProp(slot->hwnd, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                                               live_setting_property, polite)))
                slot->live = annotated;
        }
    }
    NotifyWinEvent(EVENT_OBJECT_LIVEREGIONCHANGED, slot->hwnd, OBJID_CLIENT, CHILDID_SELF);
}

// ---- the loop and its fiber ----------------------------------------------

// Lists a click; a full list spills it into the message queue, where it
// waits until the list has room. Nothing is posted to wake a wait, as a
// plain program posts nothing: whatever loop runs would read it, and one of
// the system's (Wine 10's keyboard size loop) ends when it dispatches one.
static void list_click(HWND hwnd, int id) {
    if (pending_count == max_waiting) {
        if (PostMessageW(hwnd, spilled_click, static_cast<WPARAM>(id), 0)) spilled++;
        return;
    }
    pending[(pending_first + pending_count) % max_waiting] = id;
    pending_count++;
}

// Clicks keep their order: once one has spilled, later ones follow it
// through the queue until it has been listed.
static void add_click(HWND hwnd, int id) {
    if (spilled > 0) {
        if (PostMessageW(hwnd, spilled_click, static_cast<WPARAM>(id), 0)) spilled++;
        return;
    }
    list_click(hwnd, id);
}

// Layout requests that meet make one event.
static void request_layout() { layout_due = true; }

// What ui_next returns next is there: the end, a click or a layout.
static bool event_waiting() { return ended || pending_count > 0 || layout_due; }

// Reads and handles messages until an event waits or the quit message comes.
// A message that another thread sends is handled inside PeekMessageW, which
// then finds nothing posted, and an event that it sets (itself, or inside a
// loop that it runs, a menu tracked for it) leaves nothing in the queue: so
// the events are looked at after every look at the queue, and the loop waits
// only when neither an event nor a message is there. On the loop's fiber
// window_proc has handed such an event over already; on the caller's stack
// this is where it goes out.
static void read_until_event() {
    while (!event_waiting()) {
        // Minimising, or another window taking the activation, can take the
        // focus away without telling this window first.
        keep_focus(window);
        MSG msg;
        while (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (event_waiting()) return;
            if (MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE) ==
                WAIT_FAILED)
                fail(L"Input window tidak bisa dibaca.");
        }
        if (msg.message == WM_QUIT) {
            quit_read = true;
            return;
        }
        if (!handle_command_key(msg) && !IsDialogMessageW(window, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

static void CALLBACK loop_main(void*) {
    for (;;) {  // a fiber's function must not return: that would end the thread
        read_until_event();
        SwitchToFiber(caller_fiber);
    }
}

static void start_loop_fiber() {
    loop_fiber_tried = true;
    // A thread that is a fiber already belongs to a caller with fibers of
    // its own: the loop stays on its stack.
    void* caller = ConvertThreadToFiber(nullptr);
    if (!caller) return;
    loop_fiber = CreateFiberEx(0, loop_stack_reserve, 0, loop_main, nullptr);
    if (loop_fiber)
        caller_fiber = caller;
    else
        ConvertFiberToThread();
}

int64_t ui_next(void) {
    apply_pass();
    // The first call only: later, a window hidden by another program (a
    // tray tool) stays hidden, maximised or not, as a plain program's would.
    if (window && !shown_once) {
        shown_once = true;
        if (!IsWindowVisible(window)) {
            ShowWindow(window, SW_SHOWNORMAL);
            SetFocus(GetNextDlgTabItem(window, nullptr, FALSE));
        }
    }
    if (!event_waiting()) {
        if (!loop_fiber_tried) start_loop_fiber();
        if (loop_fiber) {
            in_loop = true;
            SwitchToFiber(loop_fiber);
            in_loop = false;
        } else
            read_until_event();
    }
    if (quit_read) {
        quit_read = false;
        return 0;
    }
    if (ended) return 0;
    if (pending_count > 0) {
        int id = pending[pending_first];
        pending_first = (pending_first + 1) % max_waiting;
        pending_count--;
        return id;
    }
    layout_due = false;
    return -1;
}

// ---- the window procedure ------------------------------------------------

static void keep_focus(HWND hwnd) {
    HWND focus = GetFocus();
    if (focus && IsChild(hwnd, focus)) focus_kept = focus;
}

// As a dialog box does: the control that had the focus gets it back, the
// first tab stop when none had it yet. False when there is no such control.
static bool restore_focus(HWND hwnd) {
    HWND target = focus_kept && IsChild(hwnd, focus_kept) ? focus_kept
                                                          : GetNextDlgTabItem(hwnd, nullptr, FALSE);
    if (!target || target == hwnd) return false;
    SetFocus(target);
    return true;
}

// The default handling: whatever it leads to, a system loop's step, a
// WM_SIZE sent from its SetWindowPos, is not the library's own.
static LRESULT default_handling(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    own_handling--;
    LRESULT result = DefWindowProcW(hwnd, message, wparam, lparam);
    own_handling++;
    return result;
}

static LRESULT handle_message(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_DESTROY:
        if (surface) DeleteObject(surface);
        surface = nullptr;
        window = nullptr;
        ended = true;
        focus_kept = nullptr;
        if (measure_dc) DeleteDC(measure_dc);
        measure_dc = nullptr;
        for (HFONT& font : fonts) {
            if (font) DeleteObject(font);
            font = nullptr;
        }
        PostQuitMessage(0);
        return 0;
    case WM_WINDOWPOSCHANGING:
        if (!(reinterpret_cast<const WINDOWPOS*>(lparam)->flags & SWP_NOSIZE) && IsWindowVisible(hwnd))
            erase_after_layout = true;
        break;
    case WM_PAINT: {
        // The window draws nothing but its background. An erase left to this
        // paint (a resize's, see WM_ERASEBKGND) is reported by BeginPaint as
        // fErase and done here, through the same message as any other erase;
        // the default paint would leave that area as the resize left it.
        PAINTSTRUCT paint;
        in_paint = true;
        if (BeginPaint(hwnd, &paint)) {
            if (paint.fErase) SendMessageW(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(paint.hdc), 0);
            EndPaint(hwnd, &paint);
        }
        in_paint = false;
        return 0;
    }
    case WM_SIZE:
        if (wparam == SIZE_MINIMIZED) {
            erase_after_layout = false;  // no layout follows
            return 0;
        }
        // Given the focus while minimised, the window passed nothing on, and a
        // restore need not give it the focus again.
        if (GetFocus() == hwnd) restore_focus(hwnd);
        request_layout();
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wparam) == WA_INACTIVE) {
            keep_focus(hwnd);
            break;
        }
        // Not while minimised: the focus returns with the restore.
        if (HIWORD(wparam) == 0 && restore_focus(hwnd)) return 0;
        break;
    case WM_SETFOCUS: {
        // The window itself was given the focus: by SetFocus from elsewhere,
        // or by the default handling of an activation or a restore. As a
        // dialog box does, it goes on to the control that had it: the one
        // losing it (wParam) when that is ours, even if no wait of the loop
        // saw it focused. Not while minimised.
        if (IsIconic(hwnd)) break;
        HWND lost = reinterpret_cast<HWND>(wparam);
        if (lost && IsChild(hwnd, lost)) focus_kept = lost;
        restore_focus(hwnd);
        return 0;
    }
    case WM_ERASEBKGND:
        // Asked straight away by a resize, whose layout will move the
        // controls: left marked for erasing, so that the paint after the
        // layout erases what both uncover at once.
        if (erase_after_layout && !in_paint && IsWindowVisible(hwnd)) return 0;
        if (theme_in_force()) {
            RECT client;
            GetClientRect(hwnd, &client);
            FillRect(reinterpret_cast<HDC>(wparam), &client, surface);
            return 1;
        }
        break;
    case WM_SYSCOLORCHANGE:
    case WM_SETTINGCHANGE:
        update_contrast();
        RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        break;
    case WM_GETMINMAXINFO: {
        SIZE least = frame_for_client(320, 320);
        MINMAXINFO* info = reinterpret_cast<MINMAXINFO*>(lparam);
        info->ptMinTrackSize.x = least.cx;
        info->ptMinTrackSize.y = least.cy;
        return 0;
    }
    case WM_NEXTDLGCTL: {
        HWND target = lparam ? reinterpret_cast<HWND>(wparam)
                             : GetNextDlgTabItem(hwnd, GetFocus(), static_cast<BOOL>(wparam != 0));
        if (target) SetFocus(target);
        return 0;
    }
    case WM_COMMAND:
        // lParam 0 is a menu or accelerator; other codes are notifications.
        if (lparam == 0 || HIWORD(wparam) != 0) break;
        add_click(hwnd, LOWORD(wparam));
        return 0;
    case spilled_click:
        if (spilled == 0) break;  // not one of ours
        spilled--;
        list_click(hwnd, static_cast<int>(wparam));
        return 0;
    case WM_CTLCOLORSTATIC:
        if (theme_in_force()) {
            HDC dc = reinterpret_cast<HDC>(wparam);
            SetTextColor(dc, foreground);
            SetBkColor(dc, background);
            return reinterpret_cast<LRESULT>(surface);
        }
        break;
    case WM_DPICHANGED: {
        // Fonts and dpi first, so the resize below and the next layout see
        // the new DPI.
        update_fonts(HIWORD(wparam));
        const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        request_layout();
        return 0;
    }
    }
    return default_handling(hwnd, message, wparam, lparam);
}

// Keys that the dialog manager would turn into commands for ids 1 (IDOK) and
// 2 (IDCANCEL), which are the caller's buttons: Enter and Execute press the
// focused button and nothing else; Escape and Ctrl+Break do nothing.
static bool handle_command_key(const MSG& msg) {
    if (msg.message != WM_KEYDOWN || !msg.hwnd || !window) return false;
    if (msg.hwnd != window && GetParent(msg.hwnd) != window) return false;
    switch (msg.wParam) {
    case VK_RETURN:
    case VK_EXECUTE:
        if (msg.hwnd != window &&
            (SendMessageW(msg.hwnd, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)))
            SendMessageW(msg.hwnd, BM_CLICK, 0, 0);
        return true;
    case VK_ESCAPE:
    case VK_CANCEL:
        return true;
    }
    return false;
}

// The hand-over, by the rule in docs/design.md ("One thread, and the loop's
// fiber"): as a message returns, an event that waits (event_waiting) goes to
// the caller if the loop runs on its fiber (in_loop) and none of the
// library's own handling is under way (own_handling at 0: raised here around
// handle_message, lowered by default_handling, raised for good by fail).
static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    own_handling++;
    LRESULT result = handle_message(hwnd, message, wparam, lparam);
    own_handling--;
    if (in_loop && own_handling == 0 && event_waiting()) SwitchToFiber(caller_fiber);
    return result;
}
