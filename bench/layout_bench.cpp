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
// Beside it, the library's part of a click's pass: the loop's three
// ui_set_text calls with the texts the labels already show, ended by
// ui_next; the layout passes set the same three texts after the layout, as
// the loop does, so that neither pass changes the window.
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
    auto set_texts = [] {
        ui_set_text(102, "0 / 3 approved");
        ui_set_text(103, "Keyboard navigation");
        ui_set_text(104, "Needs review");
    };
    set_texts();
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

    // Each round times passes with the layout, passes with the texts alone
    // and passes with neither, alternated; the differences are the layout's
    // and the texts' own costs, their end of pass included. Whatever reached
    // the queue meanwhile is handled between rounds.
    enum { layout_and_texts, texts_only, nothing };
    const int rounds = 15, passes = 500;
    std::vector<double> times[3];
    auto time_passes = [&](int kind) {
        double t0 = now_us();
        for (int i = 0; i < passes; i++) {
            if (kind == layout_and_texts) vesk_fn_layout();
            if (kind != nothing) set_texts();
            if (!end_pass()) return -1.0;
        }
        return 1e3 * (now_us() - t0) / passes;
    };
    for (int round = 0; round < rounds; round++) {
        for (int kind = 0; kind < 3; kind++) times[kind].push_back(time_passes(kind));
        pump();
    }
    double m[3];
    for (int kind = 0; kind < 3; kind++) {
        std::sort(times[kind].begin(), times[kind].end());
        m[kind] = times[kind][rounds / 2];
    }
    double median = m[layout_and_texts] - m[texts_only];
    printf("layout_pass_ns %.0f (per placement %.0f; medians of %d rounds of %d passes: %.0f with the "
           "layout and the texts, %.0f with the texts alone)\n",
           median, median / 7, rounds, passes, m[layout_and_texts], m[texts_only]);
    printf("texts_pass_ns %.0f (three unchanged texts; %.0f with them, %.0f with neither)\n",
           m[texts_only] - m[nothing], m[texts_only], m[nothing]);
    printf("window_changes %ld (texts set, fonts sent, moves, paints over %d passes)\n", changes,
           rounds * passes);
    DestroyWindow(window);
    return changes == 0 ? 0 : 1;
}
