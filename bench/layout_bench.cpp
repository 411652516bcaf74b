// Cost of laying the review window out again when nothing has changed: the
// application's own vesk_fn_layout (one ui_width, four ui_label, three
// ui_button) called over and over on the shown window, against real Win32.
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
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    pump();
    vesk_fn_layout();
    pump();

    const int ids[] = {101, 102, 103, 104, 1, 2, 3};
    for (int id : ids) {
        HWND control = GetDlgItem(window, id);
        LONG_PTR original = GetWindowLongPtrW(control, GWLP_WNDPROC);
        SetWindowLongPtrW(control, GWLP_USERDATA, original);
        SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(counting_proc));
    }

    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const int rounds = 15, passes = 2000;
    std::vector<double> per_pass;
    for (int round = 0; round < rounds; round++) {
        LARGE_INTEGER t0, t1;
        QueryPerformanceCounter(&t0);
        for (int i = 0; i < passes; i++) vesk_fn_layout();
        QueryPerformanceCounter(&t1);
        per_pass.push_back(1e9 * static_cast<double>(t1.QuadPart - t0.QuadPart) /
                           static_cast<double>(frequency.QuadPart) / passes);
        pump();
    }
    std::sort(per_pass.begin(), per_pass.end());
    double median = per_pass[rounds / 2];
    printf("layout_pass_ns %.0f (per placement %.0f; min %.0f, max %.0f; %d rounds of %d passes)\n",
           median, median / 7, per_pass.front(), per_pass.back(), rounds, passes);
    printf("window_changes %ld (texts set, fonts sent, moves, paints over %d passes)\n", changes,
           rounds * passes);
    DestroyWindow(window);
    return changes == 0 ? 0 : 1;
}
