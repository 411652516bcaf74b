// The yardstick for the paint and latency figures: the review program written
// the obvious way in one window procedure, with no runtime and no UI library.
// Same window as the exe (title, style, 640 by 340 DIP client, per-monitor
// DPI aware, white background, the theme's text colour and fonts), the same
// seven controls and ids, the same layout rule as vesk_fn_layout and the same
// buttons: next item, toggle approval, first item. WM_SIZE places every
// control with one SetWindowPos each; WM_COMMAND sets the three changing
// labels with SetWindowTextW; WM_DPICHANGED rebuilds the fonts and takes the
// suggested rectangle. Nothing is deferred, compared or clipped: the point is
// what the plainest program costs.
#ifndef UNICODE
#define UNICODE
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "plain_window.h"

static int dpi = 96;
static HFONT fonts[2];  // 0: 15 DIPs, normal; 1: 24 DIPs, semibold

static const wchar_t* const names[3] = {L"Keyboard navigation", L"Compact layout",
                                        L"Window lifecycle"};
static bool approved[3];
static int approved_count;
static int current;

static void set_fonts(HWND window) {
    const int kinds[][2] = {{101, 1}, {102, 0}, {103, 1}, {104, 0}, {1, 0}, {2, 0}, {3, 0}};
    for (const auto& k : kinds)
        SendMessageW(GetDlgItem(window, k[0]), WM_SETFONT, reinterpret_cast<WPARAM>(fonts[k[1]]),
                     TRUE);
}

static void show_item(HWND window) {
    wchar_t count[32];
    wsprintfW(count, L"%d / 3 approved", approved_count);
    SetWindowTextW(GetDlgItem(window, 102), count);
    SetWindowTextW(GetDlgItem(window, 103), names[current]);
    SetWindowTextW(GetDlgItem(window, 104), approved[current] ? L"Approved" : L"Needs review");
}

// x, y, width and height in DIPs; pixels edge by edge, as the exe does, so
// that controls touching in DIPs touch in pixels.
static void put(HWND window, int id, int x, int y, int width, int height) {
    int left = MulDiv(x, dpi, 96), top = MulDiv(y, dpi, 96);
    SetWindowPos(GetDlgItem(window, id), nullptr, left, top, MulDiv(x + width, dpi, 96) - left,
                 MulDiv(y + height, dpi, 96) - top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The review's layout: a column of at most 640 DIPs with a margin of 20,
// centred; "Next item" and "Toggle approval" in as many 234-wide columns as
// fit (gaps of 12), "First item" across the column below them.
static void layout(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    int width = MulDiv(client.right, 96, dpi);
    int content = width - 40;
    if (content < 0) content = 0;
    if (content > 640) content = 640;
    int x = (width - content) / 2;
    put(window, 101, x, 20, content, 34);
    put(window, 102, x, 62, content, 24);
    put(window, 103, x, 94, content, 36);
    put(window, 104, x, 138, content, 24);
    int columns = (content + 12) / 246;
    if (columns == 0) columns = 1;
    int cells = content - 12 * (columns - 1);
    for (int i = 0; i < 2; i++) {
        int column = i % columns, row = i / columns;
        int left = column * cells / columns, right = (column + 1) * cells / columns;
        put(window, 1 + i, x + left + 12 * column, 170 + 56 * row, right - left, 44);
    }
    put(window, 3, x, 170 + 56 * (1 / columns) + 44 + 8, content, 44);
}

static LRESULT CALLBACK plain_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_SIZE:
        if (GetDlgItem(hwnd, 3)) layout(hwnd);
        return 0;
    case WM_COMMAND:
        if (lparam == 0 || HIWORD(wparam) != BN_CLICKED) break;
        switch (LOWORD(wparam)) {
        case 1:
            current = (current + 1) % 3;
            break;
        case 2:
            approved[current] = !approved[current];
            approved_count += approved[current] ? 1 : -1;
            break;
        case 3:
            current = 0;
            break;
        default:
            return 0;
        }
        show_item(hwnd);
        return 0;
    case WM_DPICHANGED: {
        HFONT old[2] = {fonts[0], fonts[1]};
        dpi = HIWORD(wparam);
        plain_fonts(dpi, fonts);
        set_fonts(hwnd);
        DeleteObject(old[0]);
        DeleteObject(old[1]);
        const RECT* r = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(hwnd, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    }
    return plain_default_proc(hwnd, message, wparam, lparam);
}

int main() {
    HWND window = plain_open(L"PlainReviewWindow", plain_proc, &dpi);
    HINSTANCE instance = GetModuleHandleW(nullptr);

    struct {
        int id;
        const wchar_t* text;
    } const controls[] = {
        {101, L"Release review"}, {102, L""}, {103, L""}, {104, L""},
        {1, L"Next item"}, {2, L"Toggle approval"}, {3, L"First item"},
    };
    for (const auto& c : controls) {
        bool button = c.id < 100;
        DWORD style = button ? WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON
                             : WS_CHILD | WS_VISIBLE | SS_NOPREFIX | SS_LEFT;
        CreateWindowExW(0, button ? L"BUTTON" : L"STATIC", c.text, style, 0, 0, 0, 0, window,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)), instance, nullptr);
    }
    plain_fonts(dpi, fonts);
    set_fonts(window);
    layout(window);
    show_item(window);

    plain_run(window, fonts);
    return 0;
}
