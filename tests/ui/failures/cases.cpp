// One failing scenario per process, named on the command line, for the
// watcher of failure_test.cpp. Built twice: against the shipped library
// (ui_failure_real) and, with VESK_INJECTED, against the build whose Win32
// calls can be made to fail (ui_failure_injected).
//
// Before the scenario runs, the program makes a hidden probe window. While
// the error box is up the watcher sends it probe_message with the box's icon
// in wParam; it runs on this thread, inside the box's modal loop, so it sees
// the library's state as the failure left it. It answers 1 when the icon is
// the system's error icon (in the injected build also: the box's type is
// exactly MB_OK | MB_ICONERROR) and the scenario's checks hold, else 2,
// saying why on stderr.
#include "../main_window.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "ui.h"
#ifdef VESK_INJECTED
#include "arm.h"
#endif

enum { probe_message = WM_APP + 1 };

// What the probe checks besides the icon, and what it compares against.
enum check_kind {
    check_icon_only,
    check_texts_again,
    check_kept_fonts,
    check_partly_moved,
    check_label_kept,
    check_sender_released,
    check_no_event_in_box
};
static struct {
    check_kind kind;
    int ids[3];     // check_kept_fonts: the controls
    HFONT kept[3];  // their fonts before the failing call
    int64_t width;  // ui_width expected while the box is up
    HFONT font;     // check_partly_moved: the font the control must hold
    RECT rect;      // the rectangle it must still have
    HANDLE sender;  // check_sender_released: the thread whose message failed
} expect;

// Events that ui_next returned after the failure (check_sender_released).
static int events_after_failure;

static HFONT font_of(int id) {
    return reinterpret_cast<HFONT>(SendDlgItemMessageW(main_window(), id, WM_GETFONT, 0, 0));
}

// A control's rectangle in the main window's client area.
static RECT rect_of(int id) {
    RECT rect;
    GetWindowRect(GetDlgItem(main_window(), id), &rect);
    MapWindowPoints(nullptr, main_window(), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

static bool verify(bool ok, const char* what) {
    if (!ok) fprintf(stderr, "probe: %s\n", what);
    return ok;
}

static bool state_holds() {
    bool ok = true;
    switch (expect.kind) {
    case check_icon_only:
        break;
    case check_texts_again:
        for (int id = 1; id <= 32; id++) {
            wchar_t text[16] = L"";
            GetDlgItemTextW(main_window(), id, text, 16);
            ok &= verify(lstrcmpW(text, L"again") == 0, "a control of the 32 was not placed again");
        }
        break;
    case check_kept_fonts:
        for (int i = 0; i < 3; i++)
            ok &= verify(font_of(expect.ids[i]) == expect.kept[i], "a control lost its font");
        ok &= verify(ui_width() == expect.width, "ui_width does not show the expected DPI");
        break;
    case check_sender_released:
        // Answered before the box came up.
        ok &= verify(WaitForSingleObject(expect.sender, 5000) == WAIT_OBJECT_0,
                     "the thread that sent the failing message is still waiting");
        break;
    case check_no_event_in_box: {
        // The box's own loop hands no event to the caller: a click of the
        // window's button, made here, inside it.
        int before = events_after_failure;
        SendDlgItemMessageW(main_window(), 1, BM_CLICK, 0, 0);
        ok &= verify(events_after_failure == before, "an event was handed over inside the error box");
        break;
    }
    case check_label_kept: {
        wchar_t text[16] = L"";
        GetDlgItemTextW(main_window(), 101, text, 16);
        ok &= verify(lstrcmpW(text, L"label") == 0, "label 101 lost its text");
        break;
    }
    case check_partly_moved: {
        wchar_t text[16] = L"";
        GetDlgItemTextW(main_window(), 101, text, 16);
        ok &= verify(lstrcmpW(text, L"new") == 0, "the text was not set before the move");
        ok &= verify(font_of(101) == expect.font, "the font was not sent before the move");
        RECT now = rect_of(101);
        ok &= verify(EqualRect(&now, &expect.rect) != 0, "the control moved");
        break;
    }
    }
    return ok;
}

static LRESULT CALLBACK probe_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != probe_message) return DefWindowProcW(hwnd, message, wparam, lparam);
    bool icon = verify(reinterpret_cast<HICON>(wparam) == LoadIconW(nullptr, IDI_ERROR),
                       "the box does not show the error icon");
#ifdef VESK_INJECTED
    // Wine shows neither MB_TOPMOST, MB_RIGHT, MB_RTLREADING nor the flags
    // of modality and focus; the type as given is checked here.
    icon &= verify(inject_box_type() == (MB_OK | MB_ICONERROR), "the box's type is not MB_OK | MB_ICONERROR");
#endif
    bool state = state_holds();
    fflush(stderr);
    return icon && state ? 1 : 2;
}

static void make_probe() {
    WNDCLASSW cls = {};
    cls.lpfnWndProc = probe_proc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"VeskFailureProbe";
    RegisterClassW(&cls);
    CreateWindowExW(0, L"VeskFailureProbe", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                    cls.hInstance, nullptr);
}

// ---- scenarios --------------------------------------------------------------

static void open_window() { ui_open("Vesk failure case"); }

static int64_t number(const char* text) { return text ? strtoll(text, nullptr, 0) : 0; }

// The texts that must not convert: too long, too long in surrogate pairs,
// invalid UTF-8, no text at all.
static const char* bad_text(const char* kind) {
    static std::string text;
    if (strcmp(kind, "ascii256") == 0) text.assign(256, 'a');
    if (strcmp(kind, "astral128") == 0)
        for (int i = 0; i < 128; i++) text += "\xF0\x9F\x98\x80";  // U+1F600, two units each
    if (strcmp(kind, "invalid") == 0) text = "ab\xFF" "cd";
    if (strcmp(kind, "null") == 0) return nullptr;
    return text.c_str();
}

static bool run_real(const char* name, char** arg) {
    if (strcmp(name, "style") == 0) {
        ui_style(number(arg[0]), number(arg[1]), number(arg[2]), number(arg[3]), number(arg[4]));
    } else if (strcmp(name, "style_after_open") == 0) {
        open_window();
        ui_style(0xFFFFFF, 0x171717, 15, 24, 40);
    } else if (strcmp(name, "open_twice") == 0) {
        open_window();
        open_window();
    } else if (strcmp(name, "text") == 0) {
        const char* text = bad_text(arg[1]);
        if (strcmp(arg[0], "open") == 0) ui_open(text);
        open_window();
        ui_label(101, "label", 10, 10, 100, 20, 0);
        if (strcmp(arg[0], "label") == 0) ui_label(102, text, 10, 40, 100, 20, 0);
        if (strcmp(arg[0], "button") == 0) ui_button(1, text, 10, 70, 100, 30);
        if (strcmp(arg[0], "set_text") == 0) ui_set_text(101, text);
    } else if (strcmp(name, "width_before_open") == 0) {
        ui_width();
    } else if (strcmp(name, "width_after_close") == 0) {
        open_window();
        PostMessageW(main_window(), WM_CLOSE, 0, 0);
        while (ui_next() != 0) {
        }
        // The quit message of the window's end is still queued and would
        // close the box at once (the caller makes no call after 0 returns).
        MSG quit;
        PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE);
        ui_width();
    } else if (strcmp(name, "label") == 0) {
        open_window();
        ui_label(number(arg[0]), "label", 10, 10, 100, 20, number(arg[1]));
    } else if (strcmp(name, "button") == 0) {
        open_window();
        ui_button(number(arg[0]), "button", 10, 10, 100, 30);
    } else if (strcmp(name, "thirty_three") == 0) {
        // Should any of the 64 placements fail, the probe finds a control
        // without its second text.
        expect.kind = check_texts_again;
        open_window();
        for (const char* text : {"first", "again"})
            for (int id = 1; id <= 32; id++) {
                int x = (id - 1) % 4 * 150, y = (id - 1) / 4 * 40;
                if (id % 2)
                    ui_label(id, text, x, y, 140, 30, id % 3);
                else
                    ui_button(id, text, x, y, 140, 30);
            }
        ui_next();  // applies the second texts; the layout left by opening returns at once
        ui_label(33, "one too many", 0, 330, 140, 30, 0);
    } else if (strcmp(name, "set_text") == 0) {
        // No other control's text changes.
        if (number(arg[1])) {
            open_window();
            ui_label(101, "label", 10, 10, 100, 20, 0);
            expect.kind = check_label_kept;
        }
        ui_set_text(number(arg[0]), "text");
    } else if (strcmp(name, "label_bad_id_and_text") == 0) {
        open_window();
        ui_label(0, bad_text("invalid"), 10, 10, 100, 20, 0);
    } else if (strcmp(name, "set_text_bad_text_and_id") == 0) {
        open_window();
        ui_set_text(0, bad_text("invalid"));
    } else {
        return false;
    }
    return true;
}

#ifdef VESK_INJECTED
// Labels 101 (kind 0) and 102 (kind 1) and button 1, their fonts recorded.
static void place_three() {
    open_window();
    ui_label(101, "regular", 10, 10, 200, 30, 0);
    ui_label(102, "semibold", 10, 50, 200, 40, 1);
    ui_button(1, "button", 10, 100, 120, 32);
    expect.kind = check_kept_fonts;
    int ids[3] = {101, 102, 1};
    for (int i = 0; i < 3; i++) {
        expect.ids[i] = ids[i];
        expect.kept[i] = font_of(ids[i]);
    }
}

// WM_DPICHANGED as the system sends it, to twice the window's DPI.
static void double_dpi(HWND hwnd) {
    UINT doubled = GetDpiForWindow(hwnd) * 2;
    RECT suggested;
    GetWindowRect(hwnd, &suggested);
    SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(doubled, doubled),
                 reinterpret_cast<LPARAM>(&suggested));
}

static DWORD WINAPI send_double_dpi(void* window) {
    double_dpi(static_cast<HWND>(window));
    return 0;
}

static int64_t width_at(UINT new_dpi) {
    RECT client;
    GetClientRect(main_window(), &client);
    return MulDiv(client.right, 96, static_cast<int>(new_dpi));
}

static bool run_injected(const char* name, char** arg) {
    if (strcmp(name, "brush") == 0) {
        inject_fail(call_brush, 1);
        ui_style(0xFFFFFF, 0x171717, 15, 24, 40);
    } else if (strcmp(name, "main_window") == 0) {
        inject_fail_window(L"VeskUiWindow", 1);
        open_window();
    } else if (strcmp(name, "metrics_open") == 0) {
        inject_fail(call_metrics, 1);
        open_window();
    } else if (strcmp(name, "metrics_dpi") == 0) {
        // Nothing changes: the fonts and the DPI stay.
        place_three();
        expect.width = ui_width();
        inject_fail(call_metrics, 1);
        double_dpi(main_window());
    } else if (strcmp(name, "font_open") == 0) {
        inject_fail(call_font, static_cast<int>(number(arg[0])));
        open_window();
    } else if (strcmp(name, "font_dpi") == 0) {
        // The controls keep their fonts, while the DPI is already the new one.
        place_three();
        expect.width = width_at(GetDpiForWindow(main_window()) * 2);
        inject_fail(call_font, static_cast<int>(number(arg[0])));
        double_dpi(main_window());
    } else if (strcmp(name, "font_dpi_sent") == 0) {
        // The DPI change comes from another thread while ui_next waits.
        place_three();
        ui_next();  // the layout left by opening: returned at once
        expect.kind = check_sender_released;
        inject_fail(call_font, 1);
        expect.sender = CreateThread(nullptr, 0, send_double_dpi, main_window(), 0, nullptr);
        for (;;) ui_next();
    } else if (strcmp(name, "control") == 0) {
        open_window();
        ui_label(101, "label", 10, 10, 100, 20, 0);
        ui_button(1, "button", 10, 40, 100, 30);
        bool button = strcmp(arg[0], "button") == 0;
        inject_fail_window(button ? L"BUTTON" : L"STATIC", 1);
        if (button)
            ui_button(2, "second", 10, 80, 100, 30);
        else
            ui_label(102, "second", 10, 80, 100, 20, 1);
    } else if (strcmp(name, "move") == 0) {
        // Text and font are applied before the moves, which come at the end
        // of the pass; the one that fails (a control's, or the batch's)
        // ends the process before any input is read.
        open_window();
        ui_label(101, "old", 10, 10, 100, 20, 0);
        ui_label(102, "reference", 10, 40, 100, 20, 1);
        ui_next();  // the layout left by opening: returned at once
        expect.kind = check_partly_moved;
        expect.font = font_of(102);
        expect.rect = rect_of(101);
        inject_fail(strcmp(arg[0], "batch") == 0 ? call_move_batch : call_move, 1);
        ui_label(101, "new", 20, 70, 120, 30, 1);
        ui_label(102, "reference", 10, 80, 100, 20, 1);
        // Were the failure left for later, reading input would fail first.
        inject_fail(call_message, 1);
        ui_next();
    } else if (strcmp(name, "move_in_drag") == 0) {
        // The layout of a step of a size drag, applied while the system's
        // loop runs, fails as any other.
        open_window();
        ui_label(101, "label", 10, 10, 600, 20, 0);
        ui_next();
        SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, TRUE, nullptr, 0);
        RECT frame;
        GetWindowRect(main_window(), &frame);
        POINT edge = {frame.right - 1, (frame.top + frame.bottom) / 2};
        SetCursorPos(edge.x, edge.y);
        PostMessageW(main_window(), WM_SYSCOMMAND, SC_SIZE | WMSZ_RIGHT, MAKELPARAM(edge.x, edge.y));
        PostMessageW(main_window(), WM_KEYDOWN, VK_LEFT, 0);
        if (ui_next() != -1) return true;
        GUITHREADINFO info = {};
        info.cbSize = sizeof info;
        GetGUIThreadInfo(0, &info);
        if (!(info.flags & GUI_INMOVESIZE)) {
            fprintf(stderr, "the drag's layout came after the drag\n");
            return true;
        }
        inject_fail(call_move, 1);
        ui_label(101, "label", 10, 10, ui_width() - 20, 20, 0);
        ui_next();
    } else if (strcmp(name, "input") == 0) {
        open_window();
        ui_button(1, "button", 10, 10, 100, 30);
        ui_next();  // the layout left by opening: returned at once
        expect.kind = check_no_event_in_box;
        inject_fail(call_message, 1);
        for (;;) {
            ui_next();
            events_after_failure++;
        }
    } else {
        return false;
    }
    return true;
}
#endif

int main(int argc, char** argv) {
    if (argc < 2) return 3;
    char* none[6] = {};
    char** arg = argc > 2 ? argv + 2 : none;
    make_probe();
    bool known = run_real(argv[1], arg);
#ifdef VESK_INJECTED
    known = known || run_injected(argv[1], arg);
#endif
    fprintf(stderr, known ? "scenario %s ended without a failure\n" : "no scenario %s\n", argv[1]);
    return 3;
}
