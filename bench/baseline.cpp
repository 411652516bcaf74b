// The yardstick for the start-up and memory figures: the review window written
// as plainly as Win32 allows. Same title, same client size (640 by 340 DIPs,
// per-monitor DPI aware), the same seven controls with their texts, fonts and
// colours, the three changing labels already filled in before the window
// shows. No runtime, no UI library, no layout function: every number is
// written out for a client width of 640. It does nothing when clicked.
#ifndef UNICODE
#define UNICODE
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

static HBRUSH white;

static LRESULT CALLBACK baseline_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_CTLCOLORSTATIC:
        SetTextColor(reinterpret_cast<HDC>(wparam), RGB(0x17, 0x17, 0x17));
        SetBkColor(reinterpret_cast<HDC>(wparam), RGB(0xFF, 0xFF, 0xFF));
        return reinterpret_cast<LRESULT>(white);
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

int main() {
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    int dpi = static_cast<int>(GetDpiForSystem());
    white = CreateSolidBrush(RGB(0xFF, 0xFF, 0xFF));

    WNDCLASSW cls = {};
    cls.lpfnWndProc = baseline_proc;
    cls.hInstance = instance;
    cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    cls.hbrBackground = white;
    cls.lpszClassName = L"BaselineWindow";
    RegisterClassW(&cls);

    RECT frame = {0, 0, MulDiv(640, dpi, 96), MulDiv(340, dpi, 96)};
    AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, static_cast<UINT>(dpi));
    HWND window = CreateWindowExW(0, L"BaselineWindow", L"Kestrum | Release review",
                                  WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                  frame.right - frame.left, frame.bottom - frame.top, nullptr,
                                  nullptr, instance, nullptr);

    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0,
                               static_cast<UINT>(dpi));
    LOGFONTW face = metrics.lfMessageFont;
    face.lfHeight = -MulDiv(15, dpi, 96);
    face.lfWeight = FW_NORMAL;
    HFONT regular = CreateFontIndirectW(&face);
    face.lfHeight = -MulDiv(24, dpi, 96);
    face.lfWeight = FW_SEMIBOLD;
    HFONT semibold = CreateFontIndirectW(&face);

    struct {
        int id;
        const wchar_t* cls;
        const wchar_t* text;
        int x, y, width, height;
        HFONT font;
    } const controls[] = {
        {101, L"STATIC", L"Release review", 20, 20, 600, 34, semibold},
        {102, L"STATIC", L"0 / 3 approved", 20, 62, 600, 24, regular},
        {103, L"STATIC", L"Keyboard navigation", 20, 94, 600, 36, semibold},
        {104, L"STATIC", L"Needs review", 20, 138, 600, 24, regular},
        {1, L"BUTTON", L"Next item", 20, 170, 294, 44, regular},
        {2, L"BUTTON", L"Toggle approval", 326, 170, 294, 44, regular},
        {3, L"BUTTON", L"First item", 20, 222, 600, 44, regular},
    };
    for (const auto& c : controls) {
        DWORD style = c.id < 100 ? WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON
                                 : WS_CHILD | WS_VISIBLE | SS_NOPREFIX | SS_LEFT;
        HWND child = CreateWindowExW(0, c.cls, c.text, style, MulDiv(c.x, dpi, 96),
                                     MulDiv(c.y, dpi, 96), MulDiv(c.width, dpi, 96),
                                     MulDiv(c.height, dpi, 96), window,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)), instance,
                                     nullptr);
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(c.font), FALSE);
    }

    ShowWindow(window, SW_SHOWNORMAL);
    SetFocus(GetDlgItem(window, 1));

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (IsDialogMessageW(window, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    DeleteObject(regular);
    DeleteObject(semibold);
    DeleteObject(white);
    return 0;
}
