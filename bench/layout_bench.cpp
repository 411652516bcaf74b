// Cost of laying the review window out again when nothing has changed: the
// application's own vesk_fn_layout (one ui_width, four ui_label, three
// ui_button) called over and over on the shown window, against real Win32,
// each pass ended by ui_next, which is where the library compares what the
// pass asked for with what the controls show. A click of an id no control
// has, listed before ui_next is entered, makes it return at once, without
// waiting for a message.
// Each of the seven controls is subclassed to count what reaches it, so the
// figure comes with proof that the passes set no text, sent no font, moved
// nothing and painted nothing.
#ifndef UNICODE
#define UNICODE
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>

#include <algorithm>
#include <vector>

#include "clock.h"
#include "review.h"
#include "ui.h"

static long changes;

static LRESULT CALLBACK counting_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_SETTEXT || message == WM_SETFONT || message == WM_WINDOWPOSCHANGED ||
        message == WM_PAINT)
        changes++;
    WNDPROC original = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    return CallWindowProcW(original, hwnd, message, wparam, lparam);
}

static void pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

int main() {
    ui_style(0xFFFFFF, 0x171717, 15, 24, 40);
    ui_open("Kestrum | Release review");
    vesk_fn_layout();
    HWND window = FindWindowW(L"VeskUiWindow", nullptr);
    ui_next();  // shows the window; the layout that opening leaves returns at once
    vesk_fn_layout();
    const int end_of_pass = 999;
    auto end_pass = [&] {
        SendMessageW(window, WM_COMMAND, MAKEWPARAM(end_of_pass, BN_CLICKED), reinterpret_cast<LPARAM>(window));
        return ui_next() == end_of_pass;
    };
    if (!end_pass()) return 1;
    UpdateWindow(window);
    pump();

    const int ids[] = {101, 102, 103, 104, 1, 2, 3};
    for (int id : ids) {
        HWND control = GetDlgItem(window, id);
        LONG_PTR original = GetWindowLongPtrW(control, GWLP_WNDPROC);
        SetWindowLongPtrW(control, GWLP_USERDATA, original);
        SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(counting_proc));
    }

    // Each round times passes with the layout and, alternated with them,
    // passes without it; the difference is the layout's own cost, its end of
    // pass included. The wake-ups that the clicks post are drained between
    // rounds.
    const int rounds = 15, passes = 500;
    std::vector<double> with_layout, without;
    auto time_passes = [&](bool layout) {
        double t0 = now_us();
        for (int i = 0; i < passes; i++) {
            if (layout) vesk_fn_layout();
            if (!end_pass()) return -1.0;
        }
        return 1e3 * (now_us() - t0) / passes;
    };
    for (int round = 0; round < rounds; round++) {
        with_layout.push_back(time_passes(true));
        without.push_back(time_passes(false));
        pump();
    }
    std::sort(with_layout.begin(), with_layout.end());
    std::sort(without.begin(), without.end());
    double median = with_layout[rounds / 2] - without[rounds / 2];
    printf("layout_pass_ns %.0f (per placement %.0f; medians of %d rounds of %d passes: %.0f with the "
           "layout, %.0f without)\n",
           median, median / 7, rounds, passes, with_layout[rounds / 2], without[rounds / 2]);
    printf("window_changes %ld (texts set, fonts sent, moves, paints over %d passes)\n", changes,
           rounds * passes);
    DestroyWindow(window);
    return changes == 0 ? 0 : 1;
}
