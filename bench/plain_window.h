// What the two plain yardsticks, baseline.cpp and plain.cpp, have in common,
// written straight against Win32: the review's window (640 by 340 DIPs of
// client area, per-monitor DPI aware, white), its two fonts, the labels'
// colours and a dialog loop.
#ifndef VESK_BENCH_PLAIN_WINDOW_H
#define VESK_BENCH_PLAIN_WINDOW_H

#include <windows.h>

static HBRUSH plain_white;

// The window, not shown yet, at the system DPI, which goes to *dpi.
static inline HWND plain_open(const wchar_t* class_name, WNDPROC proc, int* dpi) {
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    *dpi = static_cast<int>(GetDpiForSystem());
    plain_white = CreateSolidBrush(RGB(0xFF, 0xFF, 0xFF));

    WNDCLASSW cls = {};
    cls.lpfnWndProc = proc;
    cls.hInstance = instance;
    cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    cls.hbrBackground = plain_white;
    cls.lpszClassName = class_name;
    RegisterClassW(&cls);

    RECT frame = {0, 0, MulDiv(640, *dpi, 96), MulDiv(340, *dpi, 96)};
    AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, static_cast<UINT>(*dpi));
    return CreateWindowExW(0, class_name, L"Kestrum | Release review", WS_OVERLAPPEDWINDOW,
                           CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
                           frame.bottom - frame.top, nullptr, nullptr, instance, nullptr);
}

// fonts[0]: 15 DIPs, normal; fonts[1]: 24 DIPs, semibold; both the system's
// message font at dpi.
static inline void plain_fonts(int dpi, HFONT fonts[2]) {
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0,
                               static_cast<UINT>(dpi));
    LOGFONTW face = metrics.lfMessageFont;
    face.lfHeight = -MulDiv(15, dpi, 96);
    face.lfWeight = FW_NORMAL;
    fonts[0] = CreateFontIndirectW(&face);
    face.lfHeight = -MulDiv(24, dpi, 96);
    face.lfWeight = FW_SEMIBOLD;
    fonts[1] = CreateFontIndirectW(&face);
}

// What both window procedures do alike: the labels in the theme's dark grey
// on white, the end of the loop with the window, and the system's default.
static LRESULT CALLBACK plain_default_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_CTLCOLORSTATIC:
        SetTextColor(reinterpret_cast<HDC>(wparam), RGB(0x17, 0x17, 0x17));
        SetBkColor(reinterpret_cast<HDC>(wparam), RGB(0xFF, 0xFF, 0xFF));
        return reinterpret_cast<LRESULT>(plain_white);
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Shows the window with the focus on "Next item" and runs the dialog loop
// until the window is gone; then frees the fonts and the brush.
static inline void plain_run(HWND window, HFONT fonts[2]) {
    ShowWindow(window, SW_SHOWNORMAL);
    SetFocus(GetDlgItem(window, 1));

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (IsDialogMessageW(window, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    DeleteObject(fonts[0]);
    DeleteObject(fonts[1]);
    DeleteObject(plain_white);
}

#endif
