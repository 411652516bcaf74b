// Loaded into the review's process by the probe's window hooks. A font handle
// means nothing outside the process that made it, so the fonts of the
// window's controls are read here; the hooks also count what the review's
// thread does (layouts, passes of its loop, resizes, key messages taken from
// its queue), and act
// inside the process where only that shows a fault (a resize and a click
// handled in one message). Answers go back through shared memory.
#ifndef UNICODE
#define UNICODE
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "probe_hook.h"

// Per process: these live in the review's copy of the library.
static long layouts, passes, sizes, keys, last_key;

static HWND main_window(HWND hwnd) {
    HWND parent = GetParent(hwnd);
    return parent ? parent : hwnd;
}

static void answer(HWND window) {
    HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, probe_mapping);
    probe_shared* out =
        mapping ? static_cast<probe_shared*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(probe_shared)))
                : nullptr;
    if (out) {
        out->layouts = layouts;
        out->passes = passes;
        out->sizes = sizes;
        out->keys = keys;
        out->last_key = last_key;
        int count = 0;
        for (HWND child = GetWindow(window, GW_CHILD); child && count < probe_max_controls;
             child = GetWindow(child, GW_HWNDNEXT)) {
            probe_font* font = &out->fonts[count++];
            font->id = GetDlgCtrlID(child);
            HFONT handle = reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0));
            LOGFONTW face;
            if (handle && GetObjectW(handle, sizeof face, &face) == sizeof face) {
                font->height = face.lfHeight;
                font->weight = face.lfWeight;
                lstrcpynW(font->face, face.lfFaceName, LF_FACESIZE);
            } else {
                font->height = font->weight = 0;
                font->face[0] = 0;
            }
        }
        out->count = count;
        UnmapViewOfFile(out);
    }
    if (mapping) CloseHandle(mapping);
}

// A resize and a click that reach the review while it handles one message, as
// when a program resizes the window and presses a button in one go.
static void resize_click(HWND window, LPARAM width) {
    RECT client, frame;
    GetClientRect(window, &client);
    GetWindowRect(window, &frame);
    int extra_w = (frame.right - frame.left) - client.right;
    int extra_h = (frame.bottom - frame.top) - client.bottom;
    SetWindowPos(window, nullptr, 0, 0, static_cast<int>(width) + extra_w, client.bottom + extra_h,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(GetDlgItem(window, 1), BM_CLICK, 0, 0);
}

// Runs before the window procedure of every message sent to the review's
// thread, its own sends included.
extern "C" __declspec(dllexport) LRESULT CALLBACK probe_hook(int code, WPARAM wparam, LPARAM lparam) {
    const CWPSTRUCT* call = reinterpret_cast<const CWPSTRUCT*>(lparam);
    if (code == HC_ACTION) {
        if (call->message == RegisterWindowMessageW(probe_message)) {
            HWND window = main_window(call->hwnd);
            if (call->wParam == probe_focus_window) SetFocus(window);
            if (call->wParam == probe_resize_click) resize_click(window, call->lParam);
            answer(window);
        } else if (wparam && (call->message == WM_WINDOWPOSCHANGED || call->message == WM_SETTEXT)) {
            // Sent by the review's own thread. A control is only moved when
            // its rectangle differs, and the title label's rectangle differs
            // with every client width: one move of it per layout at a new
            // width. A label's text is only set when it differs, once per
            // pass of the loop: "Toggle approval" always changes the count
            // line and never the item, "Next item" always the item and never
            // the count line, so over those two clicks one of the two texts
            // is set per event the loop handled.
            int id = GetDlgCtrlID(call->hwnd);
            if (id == 101 && call->message == WM_WINDOWPOSCHANGED) layouts++;
            if ((id == 102 || id == 103) && call->message == WM_SETTEXT) passes++;
        } else if (call->message == WM_SIZE && !GetParent(call->hwnd) && call->wParam != SIZE_MINIMIZED) {
            sizes++;
        }
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

// Runs for every message the review's loop takes from its queue.
extern "C" __declspec(dllexport) LRESULT CALLBACK probe_queue_hook(int code, WPARAM wparam, LPARAM lparam) {
    const MSG* msg = reinterpret_cast<const MSG*>(lparam);
    if (code == HC_ACTION && wparam == PM_REMOVE && msg->message >= WM_KEYDOWN && msg->message <= WM_SYSKEYUP &&
        msg->message != WM_CHAR && msg->message != WM_DEADCHAR && msg->message != WM_SYSCHAR &&
        msg->message != WM_SYSDEADCHAR) {
        keys++;
        last_key = static_cast<long>(msg->message << 16 | (msg->wParam & 0xFFFF));
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}
