// The end-to-end tests' eyes and hands inside Windows: a console program that
// finds the review window of another process by its class and reads it back
// the way an accessibility tool would, from outside (texts, rectangles, fonts,
// focus), and sends it the few window-system commands that X input cannot
// give without a window manager (minimise, restore, close).
//
// It reads one command per line on standard input and answers each with some
// lines and a final "." line, so one Wine process serves a whole test:
//   state                   the window and every child control
//   post MSG WPARAM LPARAM  PostMessageW to the window (decimal or 0x hex)
//   client W H              resize the window to a client area of W x H pixels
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

// The fonts of the window's controls, read inside the review's process by
// the hook library next to this program (see probe_hook.cpp). Null when the
// library cannot be hooked in.
static const probe_fonts* read_fonts(HWND window) {
    static HMODULE library;
    static HOOKPROC proc;
    static HHOOK hook;
    static DWORD hooked_thread;
    static probe_fonts* shared;
    if (!library) {
        wchar_t path[MAX_PATH];
        DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
        while (n > 0 && path[n - 1] != L'\\' && path[n - 1] != L'/') n--;
        path[n] = 0;
        lstrcatW(path, L"e2e_probe_hook.dll");
        library = LoadLibraryW(path);
        if (!library) return nullptr;
        proc = reinterpret_cast<HOOKPROC>(reinterpret_cast<void (*)()>(GetProcAddress(library, "probe_hook")));
        HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                            sizeof(probe_fonts), probe_fonts_mapping);
        if (mapping)
            shared = static_cast<probe_fonts*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(probe_fonts)));
    }
    if (!proc || !shared) return nullptr;
    DWORD thread = GetWindowThreadProcessId(window, nullptr);
    if (hook && hooked_thread != thread) {
        UnhookWindowsHookEx(hook);
        hook = nullptr;
    }
    if (!hook) {
        hook = SetWindowsHookExW(WH_CALLWNDPROC, proc, library, thread);
        hooked_thread = thread;
        if (!hook) return nullptr;
    }
    shared->count = -1;
    DWORD_PTR ignored = 0;
    if (!SendMessageTimeoutW(window, RegisterWindowMessageW(probe_fonts_message), 0, 0, SMTO_ABORTIFHUNG,
                             2000, &ignored) ||
        shared->count < 0)
        return nullptr;
    return shared;
}

// One line per control, in z-order (the order of creation):
//   control ID CLASS LEFT TOP RIGHT BOTTOM HEIGHT WEIGHT VISIBLE TEXT
// with the rectangle in the main window's client coordinates and the font's
// lfHeight and lfWeight.
static void print_controls(HWND window) {
    const probe_fonts* fonts = read_fonts(window);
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
    print_controls(window);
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
        else
            printf("unknown command\n");
        printf(".\n");
        fflush(stdout);
    }
    return 0;
}
