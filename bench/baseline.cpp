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

#include "plain_window.h"

int main() {
    int dpi = 96;
    HWND window = plain_open(L"BaselineWindow", plain_default_proc, &dpi);
    HINSTANCE instance = GetModuleHandleW(nullptr);
    HFONT fonts[2];
    plain_fonts(dpi, fonts);
    HFONT regular = fonts[0], semibold = fonts[1];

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

    plain_run(window, fonts);
    return 0;
}
