// What a resize, a DPI change and a click cost the review program and the
// plain program (bench/plain.cpp), side by side in one process. Each
// program's main (built here under another name) runs on a thread of its
// own; the main thread plays the user and alternates between the two, one
// change at a time, waiting until each change is fully handled before the
// next.
//
// Counting: the main window and its seven controls are subclassed from the
// driver, so the counts are what reaches their window procedures on the
// program's own thread, whichever way it came (sent or dispatched):
//   texts      WM_SETTEXT to a control (empty: to ""; unchanged: to the text
//              it already shows)
//   erases     WM_ERASEBKGND to the main window that painted the background
//              (returned nonzero); asks counts them all, including those
//              that leave the window marked for erasing by its next paint
//   paints     WM_PAINT to a control, plus WM_SETTEXT to a visible label:
//              Wine's static control draws itself at once on a new text,
//              without a WM_PAINT (Windows' would invalidate and get one);
//              wm_paint is the first part alone
//   moves      WM_WINDOWPOSCHANGED to a control that moved or changed size
//   fonts      WM_SETFONT to a control
//
// A change is complete when the program has handled it and nothing is left
// to paint: the driver posts a marker behind its request; the marker is
// retrieved once the program has handled the request and waits for input
// again (paint messages come only after every posted one), and its handler
// dispatches the WM_PAINTs still due, as the loop would have, then notes the
// time. Latency is from the driver's request to that moment; the same for
// both programs.
//
//   perf_paint [REPS]    10 of each change for the counts, then REPS
//                        resizes, REPS toggles and REPS "Next item" clicks
//                        sent, REPS toggles posted, of each program,
//                        alternated, for the latency medians
//                        (default 100), and REPS rounds of two size changes
//                        inside the system's size loop
#ifndef UNICODE
#define UNICODE
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "clock.h"

int vesk_review_main();
int vesk_plain_main();

enum { marker = WM_APP + 0x100, count_changes = 10 };

static const int control_ids[7] = {101, 102, 103, 104, 1, 2, 3};

struct counts {
    double texts, empty, unchanged, erases, asks, paints, wm_paints, moves, fonts;
};

struct program {
    const char* name;
    const wchar_t* window_class;
    HWND window;
    HWND controls[7];
    WNDPROC originals[8];  // the controls', then the main window's
    counts now;            // since the driver last cleared it
    double done_us;        // when the last change was complete
};

static program programs[2] = {
    {"review", L"VeskUiWindow", nullptr, {}, {}, {}, 0},
    {"plain", L"PlainReviewWindow", nullptr, {}, {}, {}, 0},
};
static HANDLE change_done;

static bool is_label(HWND hwnd) {
    wchar_t cls[8];
    return GetClassNameW(hwnd, cls, 8) && lstrcmpiW(cls, L"Static") == 0;
}

// The program and the slot (0..6 a control, 7 the main window) of a
// subclassed window.
static program* owner(HWND hwnd, int* slot) {
    for (program& p : programs) {
        for (int i = 0; i < 7; i++)
            if (p.controls[i] == hwnd) {
                *slot = i;
                return &p;
            }
        if (p.window == hwnd) {
            *slot = 7;
            return &p;
        }
    }
    return nullptr;
}

static LRESULT CALLBACK counting_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    int slot = 0;
    program* p = owner(hwnd, &slot);
    WNDPROC original = p->originals[slot];
    counts& c = p->now;
    if (slot == 7) {
        if (message == WM_ERASEBKGND) {
            LRESULT erased = CallWindowProcW(original, hwnd, message, wparam, lparam);
            c.asks++;
            if (erased) c.erases++;
            return erased;
        }
        if (message == marker) {
            // Bounded, in case a window never validates itself.
            MSG msg;
            for (int i = 0; i < 1000 && PeekMessageW(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE); i++)
                DispatchMessageW(&msg);
            p->done_us = now_us();
            SetEvent(change_done);
            return 0;
        }
        return CallWindowProcW(original, hwnd, message, wparam, lparam);
    }
    switch (message) {
    case WM_SETTEXT: {
        const wchar_t* text = reinterpret_cast<const wchar_t*>(lparam);
        wchar_t shown[256];
        LRESULT n = CallWindowProcW(original, hwnd, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(shown));
        shown[n >= 0 && n < 256 ? n : 0] = 0;
        c.texts++;
        if (!text || !*text) c.empty++;
        if (lstrcmpW(text ? text : L"", shown) == 0) c.unchanged++;
        if (is_label(hwnd) && IsWindowVisible(hwnd)) c.paints++;
        break;
    }
    case WM_PAINT:
        c.paints++;
        c.wm_paints++;
        break;
    case WM_WINDOWPOSCHANGED: {
        const WINDOWPOS* pos = reinterpret_cast<const WINDOWPOS*>(lparam);
        if ((pos->flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE)) c.moves++;
        break;
    }
    case WM_SETFONT:
        c.fonts++;
        break;
    }
    return CallWindowProcW(original, hwnd, message, wparam, lparam);
}

static void subclass(program& p) {
    for (int i = 0; i < 7; i++) {
        p.controls[i] = GetDlgItem(p.window, control_ids[i]);
        p.originals[i] = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(p.controls[i], GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(counting_proc)));
    }
    p.originals[7] = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(p.window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(counting_proc)));
}

// ---- changes --------------------------------------------------------------

// A click is sent, as automation sends it (its sender waits for the answer),
// or posted, as input that nobody waits on reaches the button.
enum change_kind { resize_change, dpi_change, click_change, posted_click_change };

struct change {
    change_kind kind;
    int value;  // client width in DIPs, the new DPI, or the button's id
};

static int current_dpi = 96;  // both programs' windows, as the driver last set it

static SIZE frame_for_client(int width, int height, int dpi) {
    RECT rect = {0, 0, MulDiv(width, dpi, 96), MulDiv(height, dpi, 96)};
    AdjustWindowRectExForDpi(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0, static_cast<UINT>(dpi));
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// Makes the change on p's window, waits until it is complete, and returns
// the time it took in microseconds; p.now holds what it cost.
static double make(program& p, change ch) {
    p.now = counts{};
    ResetEvent(change_done);
    double t0 = now_us();
    switch (ch.kind) {
    case resize_change: {
        SIZE frame = frame_for_client(ch.value, 340, current_dpi);
        SetWindowPos(p.window, nullptr, 0, 0, frame.cx, frame.cy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        break;
    }
    case dpi_change: {
        // What the system would suggest: the same corner, the same client
        // size in DIPs.
        RECT now;
        GetWindowRect(p.window, &now);
        SIZE frame = frame_for_client(640, 340, ch.value);
        RECT suggested = {now.left, now.top, now.left + frame.cx, now.top + frame.cy};
        SendMessageW(p.window, WM_DPICHANGED, MAKEWPARAM(ch.value, ch.value),
                     reinterpret_cast<LPARAM>(&suggested));
        break;
    }
    case click_change:
        SendMessageW(GetDlgItem(p.window, ch.value), BM_CLICK, 0, 0);
        break;
    case posted_click_change:
        PostMessageW(GetDlgItem(p.window, ch.value), BM_CLICK, 0, 0);
        break;
    }
    PostMessageW(p.window, marker, 0, 0);
    WaitForSingleObject(change_done, INFINITE);
    return p.done_us - t0;
}

// ---- checks that both programs did the same --------------------------------

static void text_of(HWND hwnd, wchar_t* text) {
    int n = GetWindowTextW(hwnd, text, 64);
    text[n > 0 && n < 64 ? n : 0] = 0;
}

// False, with the first difference printed, unless both windows show the
// same texts with the same controls in the same client rectangles.
static bool same_window() {
    RECT clients[2];
    for (int k = 0; k < 2; k++) GetClientRect(programs[k].window, &clients[k]);
    if (!EqualRect(&clients[0], &clients[1])) {
        printf("differ client %ldx%ld against %ldx%ld\n", clients[0].right, clients[0].bottom,
               clients[1].right, clients[1].bottom);
        return false;
    }
    for (int i = 0; i < 7; i++) {
        RECT r[2];
        wchar_t text[2][64];
        for (int k = 0; k < 2; k++) {
            GetWindowRect(programs[k].controls[i], &r[k]);
            MapWindowPoints(nullptr, programs[k].window, reinterpret_cast<POINT*>(&r[k]), 2);
            text_of(programs[k].controls[i], text[k]);
        }
        if (!EqualRect(&r[0], &r[1]) || lstrcmpW(text[0], text[1]) != 0) {
            printf("differ control %d: (%ld,%ld)-(%ld,%ld) \"%ls\" against (%ld,%ld)-(%ld,%ld) \"%ls\"\n",
                   control_ids[i], r[0].left, r[0].top, r[0].right, r[0].bottom, text[0], r[1].left,
                   r[1].top, r[1].right, r[1].bottom, text[1]);
            return false;
        }
    }
    return true;
}

// ---- the run -----------------------------------------------------------------

static bool all_same = true;

// Makes each change on both programs, alternately, and prints the mean
// cost per change of each.
static void count(const char* what, const change* changes, int n) {
    counts sum[2] = {};
    for (int i = 0; i < n; i++) {
        for (int k = 0; k < 2; k++) {
            make(programs[k], changes[i]);
            counts& c = programs[k].now;
            sum[k].texts += c.texts;
            sum[k].empty += c.empty;
            sum[k].unchanged += c.unchanged;
            sum[k].erases += c.erases;
            sum[k].asks += c.asks;
            sum[k].paints += c.paints;
            sum[k].wm_paints += c.wm_paints;
            sum[k].moves += c.moves;
            sum[k].fonts += c.fonts;
        }
        if (changes[i].kind == dpi_change) current_dpi = changes[i].value;
        if (!same_window()) all_same = false;
    }
    for (int k = 0; k < 2; k++) {
        const counts& s = sum[k];
        printf("%s_%s texts %g empty %g unchanged %g erases %g asks %g paints %g wm_paint %g moves %g "
               "fonts %g (mean of %d)\n",
               programs[k].name, what, s.texts / n, s.empty / n, s.unchanged / n, s.erases / n,
               s.asks / n, s.paints / n, s.wm_paints / n, s.moves / n, s.fonts / n, n);
    }
}

static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// reps changes of each program, alternated with the order swapped every
// round, so that neither always goes first; medians in microseconds.
static void time_changes(const char* what, change a, change b, int reps) {
    std::vector<double> times[2];
    for (int i = 0; i < reps; i++) {
        change ch = i % 2 ? b : a;
        int first = (i / 2) % 2;
        for (int j = 0; j < 2; j++) {
            int k = first ^ j;
            times[k].push_back(make(programs[k], ch));
        }
    }
    double m0 = median(times[0]), m1 = median(times[1]);
    printf("%s_us review %.1f plain %.1f ratio %.3f (medians of %d each, alternated)\n", what, m0, m1,
           m0 / m1, reps);
}

// ---- steps of the system's size loop ------------------------------------------

// The thread of p's window is inside a size or move loop of the system.
static bool in_size_loop(program& p) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(p.window, nullptr), &info);
    return (info.flags & GUI_INMOVESIZE) != 0;
}

static bool wait_size_loop(program& p, bool wanted) {
    for (int i = 0; i < 5000 && in_size_loop(p) != wanted; i++) Sleep(1);
    return in_size_loop(p) == wanted;
}

// A keyboard size loop on p's right edge, as the system menu's Size starts
// one, with the window drawn live (the setting is this process's). Only one
// loop runs at a time: the pointer is shared.
static bool start_size_loop(program& p) {
    RECT frame;
    GetWindowRect(p.window, &frame);
    POINT edge = {frame.right - 1, (frame.top + frame.bottom) / 2};
    SetCursorPos(edge.x, edge.y);
    PostMessageW(p.window, WM_SYSCOMMAND, SC_SIZE | WMSZ_RIGHT, MAKELPARAM(edge.x, edge.y));
    return wait_size_loop(p, true);
}

// reps rounds, alternating the programs and swapping the order every round:
// a size loop started on one program, its client made 8 pixels narrower and
// wider again while the loop runs, the loop ended. The sizes are set by the
// driver, as the loop would set them on a step: the pointer's own moves come
// back from the X server late and would move the edge again. Medians of the
// steps' times, from the size change to the controls laid out and painted;
// means of their counts.
static void time_drag_steps(int reps) {
    SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, TRUE, nullptr, 0);
    std::vector<double> times[2];
    counts sum[2] = {};
    for (int i = 0; i < reps; i++) {
        for (int j = 0; j < 2; j++) {
            int k = ((i / 2) % 2) ^ j;
            program& p = programs[k];
            if (!start_size_loop(p)) {
                printf("drag_step: no size loop on %s\n", p.name);
                all_same = false;
                return;
            }
            for (int width : {632, 640}) {
                times[k].push_back(make(p, change{resize_change, width}));
                sum[k].texts += p.now.texts;
                sum[k].erases += p.now.erases;
                sum[k].paints += p.now.paints;
                sum[k].moves += p.now.moves;
            }
            PostMessageW(p.window, WM_KEYDOWN, VK_RETURN, 0);
            wait_size_loop(p, false);
        }
        if (!same_window()) all_same = false;
    }
    double steps = 2.0 * reps;
    for (int k = 0; k < 2; k++)
        printf("%s_drag_step texts %g erases %g paints %g moves %g (mean of %g)\n", programs[k].name,
               sum[k].texts / steps, sum[k].erases / steps, sum[k].paints / steps, sum[k].moves / steps,
               steps);
    double m0 = median(times[0]), m1 = median(times[1]);
    printf("drag_step_us review %.1f plain %.1f ratio %.3f (medians of %d each, alternated)\n", m0, m1,
           m0 / m1, static_cast<int>(steps));
}

static DWORD WINAPI run_review(void*) { return static_cast<DWORD>(vesk_review_main()); }
static DWORD WINAPI run_plain(void*) { return static_cast<DWORD>(vesk_plain_main()); }

int main(int argc, char** argv) {
    int reps = argc > 1 ? atoi(argv[1]) : 100;
    if (reps < 2) {
        fprintf(stderr, "usage: perf_paint [REPS], at least 2\n");
        return 2;
    }
    change_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE threads[2] = {
        CreateThread(nullptr, 0, run_review, nullptr, 0, nullptr),
        CreateThread(nullptr, 0, run_plain, nullptr, 0, nullptr),
    };

    // Both windows shown with their texts. They are placed side by side so
    // that neither uncovers or covers the other when it changes size.
    for (program& p : programs) {
        for (;;) {
            p.window = FindWindowW(p.window_class, nullptr);
            wchar_t text[64] = {0};
            if (p.window && IsWindowVisible(p.window) && GetDlgItem(p.window, 104) &&
                GetWindowTextW(GetDlgItem(p.window, 104), text, 64))
                break;
            Sleep(1);
        }
    }
    SetWindowPos(programs[0].window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(programs[1].window, nullptr, 960, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    for (program& p : programs) {
        subclass(p);
        make(p, change{resize_change, 640});  // settles whatever start-up left
        make(p, change{resize_change, 640});
    }
    for (program& p : programs) {
        LONG style = GetWindowLongW(p.window, GWL_STYLE);
        printf("%s_clipchildren %s\n", p.name, style & WS_CLIPCHILDREN ? "yes" : "no");
    }
    all_same = same_window();

    change resizes[count_changes], dpis[count_changes], toggles[count_changes], nexts[count_changes];
    for (int i = 0; i < count_changes; i++) {
        resizes[i] = change{resize_change, i % 2 ? 640 : 480};
        dpis[i] = change{dpi_change, i % 2 ? 96 : 120};
        toggles[i] = change{click_change, 2};
        nexts[i] = change{click_change, 1};
    }
    count("resize", resizes, count_changes);
    count("dpi", dpis, count_changes);
    count("toggle", toggles, count_changes);
    count("next", nexts, count_changes);
    printf("same_window %s (texts and control rectangles after every counted change)\n",
           all_same ? "yes" : "NO");

    time_changes("resize", change{resize_change, 480}, change{resize_change, 640}, reps);
    time_changes("click", change{click_change, 2}, change{click_change, 2}, reps);
    time_changes("click_next", change{click_change, 1}, change{click_change, 1}, reps);
    time_changes("click_posted", change{posted_click_change, 2}, change{posted_click_change, 2}, reps);
    time_drag_steps(reps);
    fflush(stdout);

    for (program& p : programs) PostMessageW(p.window, WM_CLOSE, 0, 0);
    WaitForMultipleObjects(2, threads, TRUE, INFINITE);
    DWORD codes[2] = {1, 1};
    GetExitCodeThread(threads[0], &codes[0]);
    GetExitCodeThread(threads[1], &codes[1]);
    printf("exit review %lu plain %lu\n", codes[0], codes[1]);
    return codes[0] == 0 && codes[1] == 0 && all_same ? 0 : 1;
}
