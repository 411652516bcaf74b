// The UI library over Win32: one top-level window with up to 32 labels and
// push buttons, three fonts built from the system message font for the
// window's DPI, an optional colour theme that gives way to high contrast, and
// the message loop that turns clicks, resizes, DPI changes and the window's
// end into integer events.
//
// Everything here runs on the one thread that calls ui_open, the message loop
// on a fiber of its own so that it can hand over events from inside the
// system's own loops. All state is the file-scope block below; nothing is
// allocated on the heap but that fiber, which the system makes, and every
// text is converted into a 256-unit buffer on the stack. Any failure shows a
// modal error box and ends the process with exit code 1.
//
// Order of the file: module state | fail and text conversion | placement |
// fonts, theme and contrast | live regions | window, loop and window
// procedure, with the loop's fiber.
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

// What a pass of the caller's loop asks of a control is kept here and
// applied when the pass ends (apply_pass), so that a text emptied by a layout
// and set again before the pass ends never reaches the screen.
struct control_slot {
    int id;     // control id, 1..65535, also the child window's id
    int font;   // font kind last given to the control
    HWND hwnd;  // null: the slot is free
    RECT rect;  // pixel rectangle last applied, in the window's client area
    bool label;      // a STATIC control: the only kind announced
    int live;        // 0 text not seen yet, 1 seen, 2 annotated as a live region
    int want_font;   // font kind asked for in this pass
    RECT want_rect;  // rectangle asked for in this pass
    bool text_due;   // want_text was asked for in this pass
    bool placed;     // placed in this pass: its text is compared with what it shows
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

static HWND window;
static HINSTANCE instance;
static int dpi = 96;
static int sizes[3] = {16, 26, 52};
static HFONT fonts[3];
static control_slot controls[max_controls];  // live slots form a prefix
static int contrast;
static int custom_colors;
static HBRUSH surface;
static COLORREF background;
static COLORREF foreground;
// Events not yet returned by ui_next: the activated buttons' ids, oldest
// first, and whether the controls must be laid out again. Nothing is
// dropped while the window lives; its end drops whatever still waits.
static int pending[max_waiting];
static int pending_first;
static int pending_count;
static int spilled;  // clicks posted as spilled_click and not yet listed
static bool layout_due;
static bool ended;
// The control that held the focus when the window last lost it.
static HWND focus_kept;
// The shown window's size changed and the layout that follows has not been
// applied yet (its erase waits for the paint after it); a paint of the
// window is under way.
static bool erase_after_layout;
static bool in_paint;
// update_fonts gave every control a font it has not drawn with yet.
static bool fonts_renewed;
static HDC measure_dc;  // for a label's text width (line_width); made at the first need
// The loop's own fiber and the caller's (see "the loop's fiber" below); both
// null when the loop runs on the caller's stack.
static void* loop_fiber;
static void* caller_fiber;
static bool loop_fiber_tried;
static bool quit_read;  // the loop read the quit message
static bool in_loop;    // running on the loop's fiber
static int proc_depth;  // calls of window_proc under way
// The system's loops that may be under way, outermost first (see "the
// loop's fiber"). Only the innermost counts.
struct loop_note {
    int depth;          // the proc_depth at which it dispatches
    bool opened;        // by a message of runs_system_loop, not only announced
    bool sent_inside;   // its code runs inside a message sent by another thread
    bool announced;     // its WM_ENTERMENULOOP or WM_ENTERSIZEMOVE came
    bool exit_seen;     // an exit that may be its own came
};
enum { max_loops = 8 };
static loop_note loops[max_loops];
static int loop_count;

// ---- fail and text conversion -------------------------------------------

[[noreturn]] static void fail(const wchar_t* message) {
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

// ---- placement ------------------------------------------------------------

static int scale(int64_t v) { return MulDiv(static_cast<int>(v), dpi, 96); }

static void place(int64_t id, const char* text, int64_t x, int64_t y, int64_t width,
                  int64_t height, int64_t font, int button) {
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
    place(id, text, x, y, width, height, font, 0);
}

void ui_button(int64_t id, const char* text, int64_t x, int64_t y, int64_t width, int64_t height) {
    place(id, text, x, y, width, height, 0, 1);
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

// ---- fonts, theme and contrast --------------------------------------------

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
    custom_colors = 1;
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
    // Without a redraw: the layout that follows a new DPI moves every
    // control, and each is then drawn once, whole (apply_pass).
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
        contrast = 1;
    else
        contrast = static_cast<int>(high.dwFlags & HCF_HIGHCONTRASTON);
}

static bool theme_in_force() { return custom_colors && !contrast; }

// ---- live regions -------------------------------------------------------------
//
// A label whose text changes while the window is shown is announced to screen
// readers: it is annotated once as a polite live region, and each change
// raises EVENT_OBJECT_LIVEREGIONCHANGED. The texts are compared as each pass
// ends (apply_pass), with what the labels showed before it, so that only a
// text that really changed is heard.
//
// Best effort throughout: COM is loaded from the system directory the first
// time a label is announced (so start-up and the import table stay as they
// are), and any failure on the way only leaves the annotation out. The event
// is raised even then, since it is what readers act on. The annotations and
// COM last until the process ends, which follows the window's end at once.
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

static int annotation_tried;
static IAccPropServices* annotations;  // null: no annotation service

static IAccPropServices* annotation_service() {
    if (annotation_tried) return annotations;
    annotation_tried = 1;
    // From the system directory only: a plain search starts in the program's
    // directory, where any ole32.dll would do.
    HMODULE ole = LoadLibraryExW(L"ole32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!ole) return nullptr;
    typedef HRESULT(WINAPI * init_fn)(void*, DWORD);
    typedef HRESULT(WINAPI * create_fn)(REFCLSID, IUnknown*, DWORD, REFIID, void**);
    // Through void (*)(): GetProcAddress's type says nothing of the real one.
    init_fn init =
        reinterpret_cast<init_fn>(reinterpret_cast<void (*)()>(GetProcAddress(ole, "CoInitializeEx")));
    create_fn create =
        reinterpret_cast<create_fn>(reinterpret_cast<void (*)()>(GetProcAddress(ole, "CoCreateInstance")));
    if (!init || !create) return nullptr;
    HRESULT result = init(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(result) && result != RPC_E_CHANGED_MODE) return nullptr;
    void* service = nullptr;
    if (FAILED(create(annotation_class, nullptr, CLSCTX_INPROC_SERVER, annotation_interface, &service)))
        return nullptr;
    annotations = static_cast<IAccPropServices*>(service);
    return annotations;
}

// A label whose text this pass changed is announced when the window is
// shown; the pass that first sees a control only notes it.
static void announce(control_slot* slot, bool changed, bool shown) {
    if (slot->live == 0) {
        slot->live = 1;
        return;
    }
    if (!changed || !shown || !slot->label) return;
    if (slot->live == 1) {
        slot->live = 2;
        if (IAccPropServices* service = annotation_service()) {
            VARIANT polite = {};
            polite.vt = VT_I4;
            polite.lVal = live_setting_polite;
            service->SetHwndProp(slot->hwnd, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                                 live_setting_property, polite);
        }
    }
    NotifyWinEvent(EVENT_OBJECT_LIVEREGIONCHANGED, slot->hwnd, OBJID_CLIENT, CHILDID_SELF);
}

// ---- window, loop and window procedure --------------------------------------

// Window size for a client area of w by h DIPs at the current DPI.
static SIZE frame_for_client(int w, int h) {
    RECT rect = {0, 0, MulDiv(w, dpi, 96), MulDiv(h, dpi, 96)};
    AdjustWindowRectExForDpi(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0, static_cast<UINT>(dpi));
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// Lists a click; a full list spills it into the message queue, where it
// waits until the list has room.
static void list_click(HWND hwnd, int id) {
    if (pending_count == max_waiting) {
        if (PostMessageW(hwnd, spilled_click, static_cast<WPARAM>(id), 0)) spilled++;
        return;
    }
    pending[(pending_first + pending_count) % max_waiting] = id;
    pending_count++;
    // Posted as a wake-up for whatever reads the queue; read_until_event does
    // not rely on it, since a loop run inside a message that another thread
    // sent may read it first.
    if (pending_count == 1) PostMessageW(hwnd, WM_NULL, 0, 0);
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
static void request_layout(HWND hwnd) {
    if (layout_due) return;
    layout_due = true;
    PostMessageW(hwnd, WM_NULL, 0, 0);
}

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

// The taskbar opens a window's system menu with this message (a press on the
// window's button with Shift and the right mouse button). It is not
// documented; its default handling runs the menu's loop.
enum { popup_system_menu = 0x0313 };

// Whether the default handling of a message may run a loop of the system's
// own, one that reads and dispatches the thread's messages until the user is
// done (see "the loop's fiber" below).
static bool runs_system_loop(UINT message, WPARAM wparam) {
    switch (message) {
    case WM_SYSCOMMAND:
        switch (wparam & 0xFFF0) {
        case SC_SIZE:       // from the frame, or from the keyboard, first waiting for a key
        case SC_MOVE:       // from the title bar (first waiting for the pointer to move) or the keyboard
        case SC_KEYMENU:    // the system menu from the keyboard
        case SC_MOUSEMENU:  // the system menu from its box
            return true;
        }
        return false;
    case WM_NCLBUTTONDOWN:
    case WM_NCRBUTTONDOWN:
        // A press on the title bar, its buttons, the system menu's box or
        // an edge of the frame is tracked until the button is let go or the
        // pointer moves.
        switch (wparam) {
        case HTCAPTION:
        case HTSYSMENU:
        case HTMINBUTTON:
        case HTMAXBUTTON:
        case HTCLOSE:
        case HTHELP:
        case HTLEFT:
        case HTRIGHT:
        case HTTOP:
        case HTTOPLEFT:
        case HTTOPRIGHT:
        case HTBOTTOM:
        case HTBOTTOMLEFT:
        case HTBOTTOMRIGHT:
            return true;
        }
        return false;
    case WM_CONTEXTMENU:     // the system menu, for a right click on the title bar
    case popup_system_menu:  // the system menu, from the taskbar
        return true;
    }
    return false;
}

// Whether window_proc is handling a message that another thread sent or
// notified, or runs inside one: InSendMessageEx answers for the outermost
// message that the thread received, so inside a loop run for such a message
// the loop's own announcements count too.
static bool inside_sent_message() {
    return (InSendMessageEx(nullptr) & (ISMEX_SEND | ISMEX_NOTIFY | ISMEX_CALLBACK)) != 0;
}

// Whether the system has the thread in a menu, or in a move or size loop.
// Asked at the moment it matters: a menu announces itself before it enters
// menu mode and leaves it before it announces its end, a move or size loop
// likewise, and a control that takes the mouse capture (a button clicked
// from outside) clears the move-size flag while the loop goes on.
static bool system_in_loop() {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetCurrentThreadId(), &info)) return false;
    return (info.flags & (GUI_INMENUMODE | GUI_INMOVESIZE | GUI_POPUPMENUMODE | GUI_SYSTEMMENUMODE)) != 0;
}

// A loop of the system may dispatch at this depth from now on: opened by a
// message of runs_system_loop, or announced. A loop noted at its start and
// announced again is the same loop; a loop can only be nested deeper than
// the one it runs inside. Loops nested deeper than the list holds are not
// noted: their events wait until they return, as they would without the
// fiber.
static void note_loop(int depth, bool opened) {
    if (loop_count > 0 && depth <= loops[loop_count - 1].depth) {
        if (depth == loops[loop_count - 1].depth && !opened) loops[loop_count - 1].announced = true;
        return;
    }
    if (loop_count < max_loops)
        loops[loop_count++] = loop_note{depth, opened, inside_sent_message(), !opened, false};
}

// A loop's exit announcement at this depth. Another program may send, post
// or notify one at any time, and one taken for the loop's would leave the
// loop's events waiting until it returns. It is the loop's own only if the
// loop announced its start, the system no longer has the thread in its mode,
// and it was not sent by another thread while the loop's own code runs
// outside any such message. Even so it only ends a loop that the system no
// longer reports (loop_is_live).
static void note_exit(int depth) {
    if (loop_count == 0 || loops[loop_count - 1].depth != depth) return;
    loop_note* loop = &loops[loop_count - 1];
    if (!loop->announced || (inside_sent_message() && !loop->sent_inside) || system_in_loop()) return;
    loop->exit_seen = true;
}

// Whether a noted loop runs now. One opened by its message runs until its
// exit or its message's return, whatever the system says: a caption
// button's tracking sets no flag, nor does a keyboard size or move loop once
// a click has taken the capture. One only announced, or after its exit,
// runs while the system says so: an announcement or an exit alone, from
// another program, changes nothing.
static bool loop_is_live(const loop_note& loop) {
    if (loop.opened && !loop.exit_seen) return true;
    return system_in_loop();
}

// The loops that dispatch at this depth or deeper are over.
static void end_loops(int depth) {
    while (loop_count > 0 && loops[loop_count - 1].depth >= depth) loop_count--;
}

// DefWindowProcW, noting first that a loop of the system may dispatch
// messages one level down while it runs; window_proc notes the loop's end
// when the message returns, at the latest.
static LRESULT default_handling(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (runs_system_loop(message, wparam)) note_loop(proc_depth + 1, true);
    return DefWindowProcW(hwnd, message, wparam, lparam);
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
        request_layout(hwnd);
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
    case WM_ENTERMENULOOP:
    case WM_ENTERSIZEMOVE:
        // A loop announces itself from its own code, at the depth at which it
        // dispatches: also one that no message of runs_system_loop opened.
        note_loop(proc_depth, false);
        break;
    case WM_EXITMENULOOP:
    case WM_EXITSIZEMOVE:
        note_exit(proc_depth);
        break;
    case WM_DPICHANGED: {
        // Fonts and dpi first, so the resize below and the next layout see
        // the new DPI.
        update_fonts(HIWORD(wparam));
        const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(hwnd, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        request_layout(hwnd);
        return 0;
    }
    }
    return default_handling(hwnd, message, wparam, lparam);
}

static bool event_waiting() { return ended || pending_count > 0 || layout_due; }

// ---- the loop's fiber -------------------------------------------------------
//
// The system runs loops of its own inside DefWindowProcW, which read and
// dispatch the thread's messages until the user is done; a loop in ui_next
// on the caller's stack would not return before then. They are recognised
// two ways, and a loop counts from whichever comes first:
// - by the message whose default handling runs one (runs_system_loop), from
//   its first moment, before the loop says anything: WM_SYSCOMMAND with
//   SC_SIZE, SC_MOVE, SC_KEYMENU or SC_MOUSEMENU (a keyboard size or move
//   first waits for a key, a press on the title bar first waits for the
//   pointer to move, on Windows, and only then is WM_ENTERSIZEMOVE sent); a
//   press of either mouse button on the title bar, a caption button, the
//   system menu's box or a frame edge (WM_NCLBUTTONDOWN, WM_NCRBUTTONDOWN),
//   tracked until the button is let go, before any WM_SYSCOMMAND: a caption
//   button held down, say; WM_CONTEXTMENU and the taskbar's
//   popup_system_menu, whose default handling opens the system menu;
// - by what the loop announces as it starts (WM_ENTERMENULOOP,
//   WM_ENTERSIZEMOVE), sent from the loop's own code: so a menu or a size or
//   move loop that no message of the list opened (another program's
//   message, sent or posted, a later version's, a subclass's TrackPopupMenu)
//   is live from its announcement. Another program may send, post or notify
//   an announcement with no loop behind it, so one alone is not believed:
//   such a loop counts while the system has the thread in a menu or a move
//   or size loop (system_in_loop), asked when an event is to be handed
//   over.
// Either way the loop is noted with the depth of window_proc at which it
// dispatches (note_loop): one below the message that runs it, or the depth
// of its announcement. A loop noted at its start and announced again is the
// same loop. Its end is noted by its own exit announcement (WM_EXITMENULOOP,
// WM_EXITSIZEMOVE; note_exit tells it from another program's) or, at the
// latest, when the message whose handling ran it returns (end_loops): in
// window_proc, or in read_until_event once the message it read, or a message
// another thread sent meanwhile, is handled, so no loop is noted between
// two messages. Only the innermost loop counts.
//
// So the message loop runs on a fiber of its own:
//
// - The caller's stack (caller_fiber) runs the caller and the library's
//   operations, apply_pass included, and ui_next up to the switch.
// - The loop's stack (loop_fiber) runs read_until_event and everything that
//   a message it reads leads to: IsDialogMessageW, DispatchMessageW,
//   window_proc, and the system's loops that DefWindowProcW runs.
//
// ui_next switches to the loop's fiber, and the loop switches back once an
// event waits, at one of two points and no others:
// - in read_until_event, between two messages, as the loop on the caller's
//   stack would return: outside the system's loops nothing else changes;
// - inside such a loop, as window_proc returns from a message at the depth
//   that the innermost loop dispatches at, while that loop is live
//   (loop_is_live): a message that the loop dispatched, or sent from within
//   it (a WM_SIZE of the size loop's own SetWindowPos, a click sent by
//   another program while the loop waits). Our own handling of that message
//   is complete then, and the system's loop is between two of its steps,
//   where it expects any window procedure to run code of its own; what the
//   caller does next (laying out, setting texts, the SetWindowPos of the
//   moves) is what a window procedure does in WM_SIZE or WM_COMMAND. A
//   message that another thread sends while read_until_event looks at the
//   queue, with no loop behind it, does not switch: its sender waits for it,
//   and the event is handed over as soon as it returns. Deeper calls do not
//   switch: a WM_SIZE sent from within our WM_DPICHANGED waits for the
//   fonts, the resize and its layout request to be done, so that the change
//   makes one event. Once a loop has returned it no longer counts: the
//   WM_SIZE of a maximise or restore chosen from the system menu after the
//   menu has closed is handed over between two messages, when the command
//   is done.
//
// Both stacks belong to the one thread: the window, the queue, the focus and
// the capture stay where they are, and nothing runs on two stacks at once,
// so the switch needs no lock. The next ui_next applies the caller's pass and
// switches back, and the modal loop goes on from the point where it left.
//
// The window's end is handed over like any event, so also inside a loop (the
// close box is let go inside the tracking of its press; another program may
// close the window mid-drag), and the loop's fiber is not resumed: that loop
// stays parked, and the caller ends the process (ui.h says so). Waiting for
// the loop to return first was weighed and left: what the system's size,
// move and menu loops, or a caption button's tracking, do when their window
// is destroyed inside them is not documented, and a tracking loop that waits
// for the button's release could then hold the end for ever, the release
// going to another window. The caller ends the process at once, with no
// further UI: until then a menu so parked keeps its popup and the mouse
// capture, and the window answers nothing. A program still waiting on a
// message sent to the window is not answered; it is released as the process
// exits, and its SendMessage returns 0.
//
// Setting up is best effort, like COM: without a fiber, the loop runs on the
// caller's stack, and a modal loop holds ui_next until it ends.

static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    proc_depth++;
    LRESULT result = handle_message(hwnd, message, wparam, lparam);
    // A loop that this message's handling ran is over once it returns.
    end_loops(proc_depth + 1);
    if (in_loop && loop_count > 0 && proc_depth == loops[loop_count - 1].depth && event_waiting() &&
        loop_is_live(loops[loop_count - 1]))
        SwitchToFiber(caller_fiber);
    proc_depth--;
    return result;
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
static void apply_pass() {
    if (!window) return;
    bool changed[max_controls];
    int moves = 0;
    for (int i = 0; i < max_controls && controls[i].hwnd; i++) {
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
        if (!batch || !EndDeferWindowPos(batch)) fail(L"Posisi kontrol tidak bisa diperbarui.");
        for (int i = 0; i < max_controls && controls[i].hwnd; i++) controls[i].rect = controls[i].want_rect;
    }
    erase_after_layout = false;
    fonts_renewed = false;
    bool shown = IsWindowVisible(window) != 0;
    for (int i = 0; i < max_controls && controls[i].hwnd; i++) announce(&controls[i], changed[i], shown);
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

enum { loop_stack_reserve = 1 << 20 };  // as a thread's stack: room for the system's loops and boxes

// Reads and handles messages until an event waits or the quit message comes.
// A message that another thread sends is handled inside PeekMessageW, and a
// loop that it runs (a menu tracked for it) may read and dispatch every
// posted message, the wake-up of an event set inside it included: so the
// events are looked at after every look at the queue, and the loop waits
// only when neither an event nor a message is there.
static void read_until_event() {
    while (!event_waiting()) {
        // Minimising, or another window taking the activation, can take the
        // focus away without telling this window first.
        keep_focus(window);
        MSG msg;
        while (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // Whatever ran a loop for a message sent meanwhile has returned.
            end_loops(1);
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
        // Whatever ran a loop for this message has returned: between two
        // messages no loop runs, whatever was announced.
        end_loops(1);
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
    if (window && !IsWindowVisible(window)) {
        ShowWindow(window, SW_SHOWNORMAL);
        SetFocus(GetNextDlgTabItem(window, nullptr, FALSE));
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
