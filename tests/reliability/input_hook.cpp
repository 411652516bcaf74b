// Loaded into the review's process by the random-input driver's message hook
// (input_hook.h says what it does).
#ifndef UNICODE
#define UNICODE
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "input_hook.h"

// Called as the review's thread takes a message from its queue; only the
// driver's two messages are acted on, and only when they are removed.
extern "C" __declspec(dllexport) LRESULT CALLBACK reliability_hook(int code, WPARAM wparam, LPARAM lparam) {
    MSG* msg = reinterpret_cast<MSG*>(lparam);
    if (code == HC_ACTION && wparam == PM_REMOVE) {
        if (msg->message == RegisterWindowMessageW(RELIABILITY_MARKER_MESSAGE)) {
            PostThreadMessageW(static_cast<DWORD>(msg->lParam), WM_APP, msg->wParam, 0);
            msg->message = WM_NULL;
        } else if (msg->message == RegisterWindowMessageW(RELIABILITY_DPI_MESSAGE)) {
            UINT64 packed = static_cast<UINT64>(msg->lParam);
            RECT suggested;
            suggested.left = static_cast<INT16>(packed & 0xFFFF);
            suggested.top = static_cast<INT16>((packed >> 16) & 0xFFFF);
            suggested.right = suggested.left + static_cast<INT16>((packed >> 32) & 0xFFFF);
            suggested.bottom = suggested.top + static_cast<INT16>((packed >> 48) & 0xFFFF);
            WORD dpi = static_cast<WORD>(msg->wParam);
            HWND window = msg->hwnd;
            msg->message = WM_NULL;
            SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
        }
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}
