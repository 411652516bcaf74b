// The library's main window, found from a test program: the in-process tests
// (through harness.h), the failing scenarios and the high-contrast tests.
// Other test processes may have windows of their own at the same time, so
// the window is looked up on this thread only.
#ifndef VESK_UI_MAIN_WINDOW_H
#define VESK_UI_MAIN_WINDOW_H

#define WINVER 0x0A00
#define _WIN32_WINNT 0x0A00
#define UNICODE
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

// The library's main window on the given thread; null before ui_open and
// after the window is destroyed.
inline HWND main_window_of(DWORD thread) {
    HWND found = nullptr;
    EnumThreadWindows(
        thread,
        [](HWND hwnd, LPARAM out) {
            wchar_t cls[32];
            if (GetClassNameW(hwnd, cls, 32) && lstrcmpW(cls, L"VeskUiWindow") == 0) {
                *reinterpret_cast<HWND*>(out) = hwnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The library's main window on this thread.
inline HWND main_window() { return main_window_of(GetCurrentThreadId()); }

#endif
