// Shared helpers of the in-process UI tests. The tests reach the library only
// through its seven operations and through Win32: they find its window and
// controls, log what a control is sent, read fonts back, drive ui_next under
// a watchdog and make real keyboard and mouse input.
//
// Each test case runs in a process of its own (the library's state lasts as
// long as the process), and other test processes may have windows of their
// own at the same time, so a window is always looked up on this thread.
#ifndef VESK_UI_HARNESS_H
#define VESK_UI_HARNESS_H

#include "main_window.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>

#include "ui.h"

// ---- the window and its controls -------------------------------------------

inline HWND control(int id) { return GetDlgItem(main_window(), id); }

// The DPI a test is registered to run at (VESK_TEST_DPI, set by CTest with
// the prefix of that DPI); 0 when not given.
inline int test_dpi() {
    const char* text = getenv("VESK_TEST_DPI");
    return text ? atoi(text) : 0;
}

// Checked before each test: the prefix is set to the DPI the test is
// registered for. A prefix that lost its setting runs at 96, where every
// test of another DPI would pass by reading the 96 row.
struct prefix_dpi_check : testing::Environment {
    void SetUp() override {
        DWORD dpi = 96, size = sizeof dpi;  // Wine's default when unset
        RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", RRF_RT_REG_DWORD,
                     nullptr, &dpi, &size);
        // Not fatal: a fatal failure here would report the tests as skipped.
        EXPECT_NE(test_dpi(), 0) << "VESK_TEST_DPI is not set";
        EXPECT_EQ(static_cast<int>(dpi), test_dpi()) << "the prefix's LogPixels";
    }
};

inline testing::Environment* const g_prefix_dpi_check =
    testing::AddGlobalTestEnvironment(new prefix_dpi_check);

// The DPI the window was opened with, which must be the test's.
inline int window_dpi() {
    int dpi = static_cast<int>(GetDpiForWindow(main_window()));
    EXPECT_EQ(dpi, test_dpi()) << "the window is not at the DPI the test is registered for";
    return dpi;
}

// The row of a table of expected values for the test's DPI; null, with a
// failure, when the window is at another DPI or the table has none.
template <class Row, size_t n>
const Row* row_for_dpi(const Row (&rows)[n]) {
    int dpi = test_dpi();
    if (window_dpi() != dpi) return nullptr;
    for (const Row& row : rows)
        if (row.dpi == dpi) return &row;
    ADD_FAILURE() << "no expected values for " << dpi << " DPI";
    return nullptr;
}

inline std::wstring text_of(HWND hwnd) {
    wchar_t text[512];
    int n = GetWindowTextW(hwnd, text, 512);
    return std::wstring(text, n > 0 ? n : 0);
}

inline std::wstring class_of(HWND hwnd) {
    wchar_t cls[64];
    int n = GetClassNameW(hwnd, cls, 64);
    std::wstring lower(cls, n > 0 ? n : 0);
    for (wchar_t& c : lower) c = static_cast<wchar_t>(towlower(c));
    return lower;
}

inline DWORD style_of(HWND hwnd) { return static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)); }

// A child's rectangle in its parent's client area, in pixels.
inline RECT child_rect(HWND child) {
    RECT rect = {};
    GetWindowRect(child, &rect);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

inline std::string describe(const RECT& r) {
    return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
           std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
}

inline void expect_rect(HWND child, LONG left, LONG top, LONG right, LONG bottom) {
    RECT want = {left, top, right, bottom};
    EXPECT_EQ(describe(child_rect(child)), describe(want));
}

// ---- logging what a control is sent -----------------------------------------

// The messages by which a placement changes a control, and the focus it is
// given. WM_WINDOWPOSCHANGING comes with every SetWindowPos,
// WM_WINDOWPOSCHANGED only when the window really moved or changed size.
struct logged {
    HWND hwnd;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
};

struct subclassed {
    HWND hwnd;
    WNDPROC old;
};

inline logged g_log[1024];
inline int g_log_count;
inline subclassed g_subclassed[64];
inline int g_subclassed_count;

inline LRESULT CALLBACK logging_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if ((message == WM_SETTEXT || message == WM_SETFONT || message == WM_WINDOWPOSCHANGING ||
         message == WM_WINDOWPOSCHANGED || message == WM_SETFOCUS) &&
        g_log_count < 1024)
        g_log[g_log_count++] = logged{hwnd, message, wparam, lparam};
    WNDPROC old = nullptr;
    for (int i = 0; i < g_subclassed_count; i++)
        if (g_subclassed[i].hwnd == hwnd) old = g_subclassed[i].old;
    return CallWindowProcW(old, hwnd, message, wparam, lparam);
}

// Subclasses the control so that these messages are logged before it
// handles them.
inline void watch(HWND hwnd) {
    ASSERT_NE(hwnd, nullptr);
    ASSERT_LT(g_subclassed_count, 64);
    g_subclassed[g_subclassed_count].hwnd = hwnd;
    g_subclassed[g_subclassed_count++].old = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(logging_proc)));
}

inline void clear_log() { g_log_count = 0; }

inline int seen(HWND hwnd, UINT message) {
    int n = 0;
    for (int i = 0; i < g_log_count; i++)
        if (g_log[i].hwnd == hwnd && g_log[i].message == message) n++;
    return n;
}

// The texts set, fonts sent and moves made (the moves asked for, and those
// that changed the rectangle), as one value that reads well in a failure.
inline std::string changes(HWND hwnd) {
    return "text " + std::to_string(seen(hwnd, WM_SETTEXT)) + ", font " +
           std::to_string(seen(hwnd, WM_SETFONT)) + ", move " +
           std::to_string(seen(hwnd, WM_WINDOWPOSCHANGING)) + "/" +
           std::to_string(seen(hwnd, WM_WINDOWPOSCHANGED));
}

inline std::string changes(int texts, int fonts, int moves) {
    return "text " + std::to_string(texts) + ", font " + std::to_string(fonts) + ", move " +
           std::to_string(moves) + "/" + std::to_string(moves);
}

// ---- fonts ------------------------------------------------------------------

inline HFONT font_handle(HWND hwnd) {
    return reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
}

inline LOGFONTW font_of(HWND hwnd) {
    LOGFONTW face = {};
    EXPECT_NE(GetObjectW(font_handle(hwnd), sizeof face, &face), 0);
    return face;
}

// The system's message font for a DPI with height and weight replaced: what
// every font of the library must be.
inline LOGFONTW message_font(int dpi, LONG height, LONG weight) {
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    EXPECT_TRUE(SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0,
                                           static_cast<UINT>(dpi)));
    LOGFONTW face = metrics.lfMessageFont;
    face.lfHeight = height;
    face.lfWeight = weight;
    return face;
}

inline void expect_same_font(const LOGFONTW& got, const LOGFONTW& want) {
    EXPECT_EQ(got.lfHeight, want.lfHeight);
    EXPECT_EQ(got.lfWidth, want.lfWidth);
    EXPECT_EQ(got.lfEscapement, want.lfEscapement);
    EXPECT_EQ(got.lfOrientation, want.lfOrientation);
    EXPECT_EQ(got.lfWeight, want.lfWeight);
    EXPECT_EQ(got.lfItalic, want.lfItalic);
    EXPECT_EQ(got.lfUnderline, want.lfUnderline);
    EXPECT_EQ(got.lfStrikeOut, want.lfStrikeOut);
    EXPECT_EQ(got.lfCharSet, want.lfCharSet);
    EXPECT_EQ(got.lfOutPrecision, want.lfOutPrecision);
    EXPECT_EQ(got.lfClipPrecision, want.lfClipPrecision);
    EXPECT_EQ(got.lfQuality, want.lfQuality);
    EXPECT_EQ(got.lfPitchAndFamily, want.lfPitchAndFamily);
    EXPECT_EQ(std::wstring(got.lfFaceName), std::wstring(want.lfFaceName));
}

// ---- live brushes ---------------------------------------------------------------

// An entry of the GDI handle table that a 64-bit PEB points to at offset 0xF8
// (GdiSharedHandleTable).
struct gdi_entry {
    uint64_t object;
    uint32_t owner;  // low 16 bits: process id (0 in Wine, whose table is per process)
    uint16_t unique;
    uint8_t type;    // 0x10: a brush
    uint8_t flags;
    uint64_t user;
};

// The brushes alive in this process. Wine's GetGuiResources only reports that
// it is not implemented, so counting the handle table's entries is how a test
// sees a brush being created or deleted. Wine makes GDI objects of its own
// when it paints, so a test counts only across calls that paint nothing.
inline int live_brushes() {
    using peb_getter = void*(WINAPI*)();
    FARPROC proc = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetCurrentPeb");
    if (!proc) {
        ADD_FAILURE() << "no RtlGetCurrentPeb";
        return -1;
    }
    // Through void (*)(): a cast between unrelated function types otherwise.
    const char* peb = static_cast<const char*>(
        reinterpret_cast<peb_getter>(reinterpret_cast<void (*)()>(proc))());
    const gdi_entry* table = *reinterpret_cast<gdi_entry* const*>(peb + 0xF8);
    if (!table) {
        ADD_FAILURE() << "no GDI handle table";
        return -1;
    }
    uint32_t self = GetCurrentProcessId() & 0xFFFF;
    int n = 0;
    for (int i = 0; i < 16384; i++) {  // the size of Wine's table
        uint32_t owner = table[i].owner & 0xFFFF;
        if (table[i].type == 0x10 && (owner == 0 || owner == self)) n++;
    }
    return n;
}

// ---- painting into a bitmap ----------------------------------------------------

// A memory DC holding a bitmap of the screen's format.
struct canvas {
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
};

inline canvas make_canvas(int width, int height) {
    HDC screen = GetDC(nullptr);
    canvas c;
    c.dc = CreateCompatibleDC(screen);
    c.bitmap = CreateCompatibleBitmap(screen, width, height);
    c.old = SelectObject(c.dc, c.bitmap);
    ReleaseDC(nullptr, screen);
    return c;
}

inline void free_canvas(canvas c) {
    SelectObject(c.dc, c.old);
    DeleteObject(c.bitmap);
    DeleteDC(c.dc);
}

// ---- never hanging ---------------------------------------------------------------

// The library's error box on one of this process's threads, if one is up.
inline HWND error_box() {
    HWND found = nullptr;
    EnumWindows(
        [](HWND hwnd, LPARAM out) {
            DWORD process = 0;
            GetWindowThreadProcessId(hwnd, &process);
            wchar_t caption[16];
            // InternalGetWindowText sends no message to the busy main thread.
            if (process == GetCurrentProcessId() && InternalGetWindowText(hwnd, caption, 16) &&
                lstrcmpW(caption, L"Vesk UI") == 0) {
                *reinterpret_cast<HWND*>(out) = hwnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Started with the program: a failure of the library that a test did not
// expect shows a modal box, and the test would wait on it for ever. This
// reports the box's message and ends the process instead, as it does with a
// test that runs for more than 30 seconds.
inline DWORD WINAPI process_watchdog(void*) {
    for (int waited = 0; waited < 30000; waited += 50) {
        if (HWND box = error_box()) {
            wchar_t message[256] = L"";
            DWORD_PTR ignored;
            // 0xFFFF: the id of a message box's text.
            SendMessageTimeoutW(GetDlgItem(box, 0xFFFF), WM_GETTEXT, 256,
                                reinterpret_cast<LPARAM>(message), SMTO_BLOCK, 2000, &ignored);
            fprintf(stderr, "the library failed: \"%ls\"\n", message);
            fflush(stderr);
            TerminateProcess(GetCurrentProcess(), 4);
        }
        Sleep(50);
    }
    fprintf(stderr, "the test did not finish within 30 s\n");
    fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
    return 0;
}

inline const HANDLE g_process_watchdog = CreateThread(nullptr, 0, process_watchdog, nullptr, 0, nullptr);

// ---- driving ui_next -----------------------------------------------------------

struct watchdog_args {
    HANDLE done;
    DWORD ms;
};

inline DWORD WINAPI watchdog(void* arg) {
    watchdog_args* args = static_cast<watchdog_args*>(arg);
    if (WaitForSingleObject(args->done, args->ms) == WAIT_TIMEOUT) {
        fprintf(stderr, "ui_next did not return within %lu ms\n", args->ms);
        fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    return 0;
}

// ui_next, with a watchdog that ends the process with a failure instead of
// letting a lost event hang the test. Only called when an event is known to
// come: input or a message already sent, or a sentinel.
inline int64_t next_event(DWORD ms = 10000) {
    watchdog_args args = {CreateEventW(nullptr, TRUE, FALSE, nullptr), ms};
    HANDLE thread = CreateThread(nullptr, 0, watchdog, &args, 0, nullptr);
    int64_t event = ui_next();
    SetEvent(args.done);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(args.done);
    return event;
}

// "No event" is shown by a sentinel, the click of a button that no test
// places, sent from a timer. A timer message is read only when no sent,
// posted, input or paint message waits, so when it comes everything queued
// before has been handled. The timer is started only once the loop has read
// a thread message posted behind the test's own posted messages and the
// marker key that follows each input of press and click; so input still on
// its way counts as queued, and no fixed time is waited. next_event's
// watchdog bounds the wait.
enum { sentinel_id = 999, sentinel_post = WM_APP + 8, marker_key = VK_F24 };

inline bool g_sentinel_post_read;  // the posted marker has been read
inline int g_marker_keys_sent;     // by press and click
inline int g_marker_keys_read;

inline void CALLBACK sentinel_timer(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    HWND window = main_window();
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(sentinel_id, BN_CLICKED),
                 reinterpret_cast<LPARAM>(window));
}

inline void start_sentinel_once_markers_read() {
    if (!g_sentinel_post_read || g_marker_keys_read != g_marker_keys_sent) return;
    g_sentinel_post_read = false;
    SetTimer(nullptr, 0, USER_TIMER_MINIMUM, sentinel_timer);
}

// Sees every message the loop reads and takes the markers out, so that the
// library never handles one.
inline LRESULT CALLBACK marker_hook(int code, WPARAM removed, LPARAM lparam) {
    MSG* msg = reinterpret_cast<MSG*>(lparam);
    if (code == HC_ACTION && removed == PM_REMOVE) {
        bool key = (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP) && msg->wParam == marker_key;
        bool posted = msg->message == sentinel_post && !msg->hwnd;
        if (key && msg->message == WM_KEYUP) g_marker_keys_read++;
        if (posted) g_sentinel_post_read = true;
        if (key || posted) {
            msg->message = WM_NULL;
            start_sentinel_once_markers_read();
        }
    }
    return CallNextHookEx(nullptr, code, removed, lparam);
}

inline void hook_markers() {
    static HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, marker_hook, nullptr, GetCurrentThreadId());
    EXPECT_NE(hook, nullptr);
}

// ui_next when the test expects no event from what it did: returns
// sentinel_id when there was none.
inline int64_t next_event_or_sentinel() {
    hook_markers();
    EXPECT_TRUE(PostThreadMessageW(GetCurrentThreadId(), sentinel_post, 0, 0));
    return next_event();
}

// Ends a pass of the caller's loop: ui_next applies what the placements and
// texts since the last one asked of the controls, then waits. Expects no
// event, beyond the layout that opening the window leaves for the first
// call.
inline void end_pass() {
    int64_t event = next_event_or_sentinel();
    if (event == -1) event = next_event();
    EXPECT_EQ(event, sentinel_id);
}

// Handles the posted messages waiting now, so that what a test posts next is
// the first a read would take.
inline void drain_posted() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE | PM_QS_POSTMESSAGE)) DispatchMessageW(&msg);
}

// A thread message posted as a marker: still in the queue afterwards when
// ui_next has read no message since (or, after drain_posted, none beyond
// what was posted before the marker).
enum { marker = WM_APP + 7 };

inline void post_marker() { PostThreadMessageW(GetCurrentThreadId(), marker, 0, 0); }

inline bool marker_queued() {
    MSG msg;
    return PeekMessageW(&msg, nullptr, marker, marker, PM_REMOVE) != 0;
}

// ---- real input ----------------------------------------------------------------

// The marker key behind an input: it reaches the queue after that input, and
// the hook takes it out unhandled.
inline void send_marker_key() {
    hook_markers();
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_KEYBOARD;
    in[0].ki.wVk = in[1].ki.wVk = marker_key;
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    ASSERT_EQ(SendInput(2, in, sizeof(INPUT)), 2u);
    g_marker_keys_sent++;
}

// A key press and release through the system's input queue, to the
// foreground window's focus, while a modifier (VK_CONTROL, VK_SHIFT; 0 for
// none) is held.
inline void press_with(WORD modifier, WORD vk) {
    INPUT in[4] = {};
    UINT n = 0;
    const WORD keys[4] = {modifier, vk, vk, modifier};
    for (int i = 0; i < 4; i++) {
        if (!keys[i]) continue;
        in[n].type = INPUT_KEYBOARD;
        in[n].ki.wVk = keys[i];
        in[n++].ki.dwFlags = i < 2 ? 0 : KEYEVENTF_KEYUP;
    }
    ASSERT_EQ(SendInput(n, in, sizeof(INPUT)), n);
    send_marker_key();
}

inline void press(WORD vk, bool shift = false) { press_with(shift ? VK_SHIFT : 0, vk); }

// The real pointer moved to a point of the screen, the left button pressed
// or let go there: the system routes it as a person's (to the window under
// the pointer, or to the one holding the capture) and the receiving thread's
// key state follows it. Absolute positions map 0..65536 onto the primary
// screen; each is rounded up so that it lands on the pixel asked for.
inline void pointer_input(POINT at, DWORD button) {
    int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    INPUT in = {};
    in.type = INPUT_MOUSE;
    in.mi.dx = static_cast<LONG>((static_cast<long long>(at.x) * 65536 + width - 1) / width);
    in.mi.dy = static_cast<LONG>((static_cast<long long>(at.y) * 65536 + height - 1) / height);
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | button;
    ASSERT_EQ(SendInput(1, &in, sizeof(INPUT)), 1u);
}

inline void move_pointer(POINT to) { pointer_input(to, 0); }
inline void press_left_at(POINT at) { pointer_input(at, MOUSEEVENTF_LEFTDOWN); }
inline void let_go_left_at(POINT at) { pointer_input(at, MOUSEEVENTF_LEFTUP); }

// BM_CLICK sent to a button from a thread of CreateThread's, as automation
// presses it; the thread ends once the window's thread has answered.
inline DWORD WINAPI send_click(void* button) {
    SendMessageW(static_cast<HWND>(button), BM_CLICK, 0, 0);
    return 0;
}

// A left click at the centre of a window, with the real pointer.
inline void click(HWND hwnd) {
    RECT rect;
    ASSERT_TRUE(GetWindowRect(hwnd, &rect));
    ASSERT_TRUE(SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2));
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_MOUSE;
    in[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    in[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    ASSERT_EQ(SendInput(2, in, sizeof(INPUT)), 2u);
    send_marker_key();
}

#endif
