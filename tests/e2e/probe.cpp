// The end-to-end tests' eyes and hands inside Windows: a console program that
// finds the review window of another process by its class and reads it back
// the way an accessibility tool would, from outside (texts, rectangles, fonts,
// focus, and through a hook inside its process the fonts and what its thread
// has done), and sends it what a program rather than a person would send
// (window-system commands, button clicks, a resize and a click in one go).
//
// It reads one command per line on standard input and answers each with some
// lines and a final "." line, so one Wine process serves a whole test:
//   state                   the window and every child control
//   post MSG WPARAM LPARAM  PostMessageW to the window (decimal or 0x hex)
//   client W H              resize the window to a client area of W x H pixels
//   roundtrip               a message sent through the review's thread and back
//   focuswindow             the keyboard focus to the main window itself
//   resizeclick W           inside the review's process, while it handles one
//                           message: client width W pixels, then BM_CLICK on
//                           "Next item"
//   clicks N                N times BM_CLICK to "Toggle approval", then to
//                           "Next item", back to back
//   queuedclicks N          the same, sent without waiting for each
//   postkey VK              WM_KEYDOWN and WM_KEYUP of VK posted to the focus
//   closeclass CLASS        WM_CLOSE posted to another program's window
//   quit                    end the probe
#ifndef UNICODE
#define UNICODE
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "probe_hook.h"

static HWND find_window() { return FindWindowW(L"VeskUiWindow", nullptr); }

// UTF-16 to UTF-8 for printing; control texts here are short.
static void print_utf8(const wchar_t* text) {
    char out[1024];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof out, nullptr, nullptr);
    fputs(n > 0 ? out : "", stdout);
}

// WM_GETTEXT is marshalled across processes; a hung window gives an empty
// text after the timeout rather than hanging the test.
static void read_text(HWND hwnd, wchar_t* text, int units) {
    DWORD_PTR got = 0;
    text[0] = 0;
    if (SendMessageTimeoutW(hwnd, WM_GETTEXT, static_cast<WPARAM>(units),
                            reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, &got))
        text[got < static_cast<DWORD_PTR>(units) ? got : units - 1] = 0;
}

// Asks the hook library next to this program (see probe_hook.cpp) to act
// inside the review's process: read the fonts and the counters, and do what
// the request says first. Null when the library cannot be hooked in. The
// hooks stay in place while the probe runs, so that they count from the
// first request on.
static const probe_shared* ask_hook(HWND window, probe_request request, LPARAM arg) {
    static HMODULE library;
    static HOOKPROC sent_proc, queue_proc;
    static HHOOK sent_hook, queue_hook;
    static DWORD hooked_thread;
    static probe_shared* shared;
    if (!library) {
        wchar_t path[MAX_PATH];
        DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
        while (n > 0 && path[n - 1] != L'\\' && path[n - 1] != L'/') n--;
        path[n] = 0;
        lstrcatW(path, L"e2e_probe_hook.dll");
        library = LoadLibraryW(path);
        if (!library) return nullptr;
        sent_proc = reinterpret_cast<HOOKPROC>(reinterpret_cast<void (*)()>(GetProcAddress(library, "probe_hook")));
        queue_proc =
            reinterpret_cast<HOOKPROC>(reinterpret_cast<void (*)()>(GetProcAddress(library, "probe_queue_hook")));
        HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                            sizeof(probe_shared), probe_mapping);
        if (mapping)
            shared = static_cast<probe_shared*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(probe_shared)));
    }
    if (!sent_proc || !queue_proc || !shared) return nullptr;
    DWORD thread = GetWindowThreadProcessId(window, nullptr);
    if (sent_hook && hooked_thread != thread) {
        UnhookWindowsHookEx(sent_hook);
        UnhookWindowsHookEx(queue_hook);
        sent_hook = queue_hook = nullptr;
    }
    if (!sent_hook) {
        sent_hook = SetWindowsHookExW(WH_CALLWNDPROC, sent_proc, library, thread);
        queue_hook = SetWindowsHookExW(WH_GETMESSAGE, queue_proc, library, thread);
        hooked_thread = thread;
        if (!sent_hook || !queue_hook) return nullptr;
    }
    shared->count = -1;
    DWORD_PTR ignored = 0;
    if (!SendMessageTimeoutW(window, RegisterWindowMessageW(probe_message), static_cast<WPARAM>(request), arg,
                             SMTO_ABORTIFHUNG, 20000, &ignored) ||
        shared->count < 0)
        return nullptr;
    return shared;
}

// One line per control, in z-order (the order of creation):
//   control ID CLASS LEFT TOP RIGHT BOTTOM HEIGHT WEIGHT VISIBLE TEXT
// with the rectangle in the main window's client coordinates and the font's
// lfHeight and lfWeight.
static void print_controls(HWND window, const probe_shared* fonts) {
    for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t cls[64];
        if (!GetClassNameW(child, cls, 64)) cls[0] = 0;
        RECT rect;
        GetWindowRect(child, &rect);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
        int id = GetDlgCtrlID(child);
        long height = 0, weight = 0;
        for (int i = 0; fonts && i < fonts->count; i++) {
            if (fonts->fonts[i].id == id) {
                height = fonts->fonts[i].height;
                weight = fonts->fonts[i].weight;
            }
        }
        wchar_t text[512];
        read_text(child, text, 512);
        printf("control %d ", id);
        print_utf8(cls);
        printf(" %ld %ld %ld %ld %ld %ld %d ", rect.left, rect.top, rect.right, rect.bottom,
               height, weight, IsWindowVisible(child) ? 1 : 0);
        print_utf8(text);
        printf("\n");
    }
}

// window PID VISIBLE ICONIC DPI CLIENT_W CLIENT_H SCREEN_X SCREEN_Y
// focus ID ACTIVE   (ID of the focused control, 0 for none or the window)
static void print_state() {
    HWND window = find_window();
    if (!window) {
        printf("nowindow\n");
        return;
    }
    DWORD pid = 0;
    DWORD thread = GetWindowThreadProcessId(window, &pid);
    RECT client;
    GetClientRect(window, &client);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    RECT frame;
    GetWindowRect(window, &frame);
    wchar_t title[256];
    read_text(window, title, 256);
    printf("window %lu %d %d %u %ld %ld %ld %ld\n", pid, IsWindowVisible(window) ? 1 : 0,
           IsIconic(window) ? 1 : 0, GetDpiForWindow(window), client.right, client.bottom,
           origin.x, origin.y);
    printf("frame %ld %ld %ld %ld\n", frame.left, frame.top, frame.right, frame.bottom);
    printf("title ");
    print_utf8(title);
    printf("\n");
    // GetFocus answers for the calling thread only; the GUI thread's own
    // record says where the review's keyboard focus is.
    GUITHREADINFO gui = {};
    gui.cbSize = sizeof gui;
    int focus = 0, active = 0;
    if (GetGUIThreadInfo(thread, &gui)) {
        if (gui.hwndFocus && GetParent(gui.hwndFocus) == window) focus = GetDlgCtrlID(gui.hwndFocus);
        active = gui.hwndActive == window;
    }
    printf("focus %d %d\n", focus, active);
    const probe_shared* shared = ask_hook(window, probe_read, 0);
    if (shared)
        printf("counters %ld %ld %ld %ld %ld\n", shared->layouts, shared->passes, shared->sizes, shared->keys,
               shared->last_key);
    print_controls(window, shared);
}

static bool post(const char* args) {
    HWND window = find_window();
    unsigned long long msg = 0, wparam = 0, lparam = 0;
    char* end = nullptr;
    msg = strtoull(args, &end, 0);
    wparam = strtoull(end, &end, 0);
    lparam = strtoull(end, &end, 0);
    return window && PostMessageW(window, static_cast<UINT>(msg), static_cast<WPARAM>(wparam),
                                  static_cast<LPARAM>(lparam));
}

// The frame for the client size comes from the window's own DPI, so the
// request is exact at any scale; the window's minimum size still applies.
static bool resize_client(const char* args) {
    HWND window = find_window();
    char* end = nullptr;
    long w = strtol(args, &end, 10);
    long h = strtol(end, &end, 10);
    if (!window) return false;
    RECT rect = {0, 0, w, h};
    UINT window_dpi = GetDpiForWindow(window);
    AdjustWindowRectExForDpi(&rect, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE,
                             static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)), window_dpi);
    return SetWindowPos(window, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                        SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A message sent through the review's thread and back: when it returns, the
// thread has handled everything that reached it before and waits again.
static bool round_trip() {
    HWND window = find_window();
    DWORD_PTR ignored = 0;
    return window && SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 20000, &ignored);
}

static bool hook_request(probe_request request, LPARAM arg) {
    HWND window = find_window();
    return window && ask_hook(window, request, arg);
}

// BM_CLICK to "Toggle approval", then to "Next item", N times, back to back
// as automation presses buttons: each sent as soon as the one before has
// returned, or (queued) all sent at once without waiting, so that they reach
// the review's thread together.
static bool click_pairs(const char* args, bool queued) {
    HWND window = find_window();
    long n = strtol(args, nullptr, 10);
    if (!window) return false;
    HWND toggle = GetDlgItem(window, 2), next = GetDlgItem(window, 1);
    DWORD_PTR ignored = 0;
    for (long i = 0; i < n; i++) {
        bool sent = queued ? SendNotifyMessageW(toggle, BM_CLICK, 0, 0) && SendNotifyMessageW(next, BM_CLICK, 0, 0)
                           : SendMessageTimeoutW(toggle, BM_CLICK, 0, 0, SMTO_NORMAL, 20000, &ignored) &&
                                 SendMessageTimeoutW(next, BM_CLICK, 0, 0, SMTO_NORMAL, 20000, &ignored);
        if (!sent) return false;
    }
    return true;
}

// A key pressed and released on the review's focused control (the main
// window when none), posted as the keyboard would queue it.
static bool post_key(const char* args) {
    HWND window = find_window();
    WPARAM vk = static_cast<WPARAM>(strtoul(args, nullptr, 0));
    if (!window) return false;
    GUITHREADINFO gui = {};
    gui.cbSize = sizeof gui;
    HWND target = GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &gui) && gui.hwndFocus
                      ? gui.hwndFocus
                      : window;
    UINT scan = MapVirtualKeyW(static_cast<UINT>(vk), MAPVK_VK_TO_VSC);
    return PostMessageW(target, WM_KEYDOWN, vk, static_cast<LPARAM>(1 | scan << 16)) &&
           PostMessageW(target, WM_KEYUP, vk, static_cast<LPARAM>(1 | scan << 16 | 0xC0000000u));
}

// WM_CLOSE posted to another program's window, found by its class.
static bool close_class(const char* name) {
    wchar_t wide[128];
    if (!MultiByteToWideChar(CP_UTF8, 0, name, -1, wide, 128)) return false;
    HWND other = FindWindowW(wide, nullptr);
    return other && PostMessageW(other, WM_CLOSE, 0, 0);
}

int main() {
    // Rectangles in the review's own pixels, whatever the DPI.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    char line[512];
    while (fgets(line, sizeof line, stdin)) {
        line[strcspn(line, "\r\n")] = 0;
        if (strcmp(line, "quit") == 0) break;
        if (strcmp(line, "state") == 0)
            print_state();
        else if (strncmp(line, "post ", 5) == 0)
            printf(post(line + 5) ? "ok\n" : "failed\n");
        else if (strncmp(line, "client ", 7) == 0)
            printf(resize_client(line + 7) ? "ok\n" : "failed\n");
        else if (strcmp(line, "roundtrip") == 0)
            printf(round_trip() ? "ok\n" : "failed\n");
        else if (strcmp(line, "focuswindow") == 0)
            printf(hook_request(probe_focus_window, 0) ? "ok\n" : "failed\n");
        else if (strncmp(line, "resizeclick ", 12) == 0)
            printf(hook_request(probe_resize_click, strtol(line + 12, nullptr, 10)) ? "ok\n" : "failed\n");
        else if (strncmp(line, "clicks ", 7) == 0)
            printf(click_pairs(line + 7, false) ? "ok\n" : "failed\n");
        else if (strncmp(line, "queuedclicks ", 13) == 0)
            printf(click_pairs(line + 13, true) ? "ok\n" : "failed\n");
        else if (strncmp(line, "closeclass ", 11) == 0)
            printf(close_class(line + 11) ? "ok\n" : "failed\n");
        else if (strncmp(line, "postkey ", 8) == 0)
            printf(post_key(line + 8) ? "ok\n" : "failed\n");
        else
            printf("unknown command\n");
        printf(".\n");
        fflush(stdout);
    }
    return 0;
}
