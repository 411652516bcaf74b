// High contrast against the theme, with the system's answer to the
// high-contrast query injected (a real system will not switch on demand):
// while it is on, or cannot be read, the window's background and its labels
// get the default handling; a settings change reads it again and repaints
// the window and its children.
#include "../main_window.h"

#include <gtest/gtest.h>

#include "arm.h"
#include "ui.h"

namespace {

const COLORREF theme_background = RGB(0x12, 0x34, 0x56);
const COLORREF theme_text = RGB(0xAB, 0xCD, 0xEF);

HWND label() { return GetDlgItem(main_window(), 101); }

void open_themed() {
    ui_style(0x123456, 0xABCDEF, 16, 26, 52);
    ui_open("High contrast");
    ui_label(101, "label", 10, 10, 200, 30, 1);
    ASSERT_NE(main_window(), nullptr);
}

// What WM_ERASEBKGND paints and WM_CTLCOLORSTATIC answers, from the window or
// from DefWindowProcW, on a small bitmap.
struct handling {
    LRESULT erase_result;
    COLORREF erased;
    LRESULT brush;
    COLORREF text;
};

handling handle(bool by_default) {
    HWND hwnd = main_window();
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 8, 8);
    HGDIOBJ kept = SelectObject(dc, bitmap);
    WPARAM w = reinterpret_cast<WPARAM>(dc);
    LPARAM from = reinterpret_cast<LPARAM>(label());

    handling h;
    h.erase_result = by_default ? DefWindowProcW(hwnd, WM_ERASEBKGND, w, 0)
                                : SendMessageW(hwnd, WM_ERASEBKGND, w, 0);
    h.erased = GetPixel(dc, 4, 4);
    SetTextColor(dc, RGB(1, 2, 3));
    h.brush = by_default ? DefWindowProcW(hwnd, WM_CTLCOLORSTATIC, w, from)
                         : SendMessageW(hwnd, WM_CTLCOLORSTATIC, w, from);
    h.text = GetTextColor(dc);

    SelectObject(dc, kept);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return h;
}

void expect_default_handling() {
    handling window = handle(false), by_default = handle(true);
    EXPECT_NE(by_default.erased, theme_background) << "the comparison needs a distinct theme colour";
    EXPECT_EQ(window.erase_result, by_default.erase_result);
    EXPECT_EQ(window.erased, by_default.erased);
    EXPECT_EQ(window.brush, by_default.brush);
    EXPECT_EQ(window.text, by_default.text);
}

void expect_theme() {
    handling window = handle(false), by_default = handle(true);
    EXPECT_EQ(window.erase_result, 1);
    EXPECT_EQ(window.erased, theme_background);
    EXPECT_NE(window.brush, by_default.brush);
    EXPECT_EQ(window.text, theme_text);
}

TEST(high_contrast, on_gives_default_background_and_label_colours) {
    inject_report_contrast(HCF_HIGHCONTRASTON);
    open_themed();
    expect_default_handling();
}

// Windows sets HCF_AVAILABLE and HCF_HOTKEYAVAILABLE while high contrast is
// off: only HCF_HIGHCONTRASTON counts, at the start and on a settings change.
TEST(high_contrast, only_the_on_flag_counts) {
    const DWORD off_flags = HCF_AVAILABLE | HCF_HOTKEYAVAILABLE | HCF_HOTKEYACTIVE | HCF_CONFIRMHOTKEY |
                            HCF_HOTKEYSOUND | HCF_INDICATOR;
    inject_report_contrast(off_flags);
    open_themed();
    expect_theme();
    inject_report_contrast(off_flags | HCF_HIGHCONTRASTON);
    SendMessageW(main_window(), WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
    expect_default_handling();
    inject_report_contrast(HCF_AVAILABLE | HCF_HOTKEYAVAILABLE);
    SendMessageW(main_window(), WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
    expect_theme();
}

TEST(high_contrast, unreadable_setting_counts_as_on) {
    inject_fail(call_contrast, 1);
    inject_report_contrast(0);
    open_themed();
    expect_default_handling();
    // Read again on the next settings change, it lets the theme back in.
    SendMessageW(main_window(), WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, 0);
    expect_theme();
}

// ---- repainting on a settings change ----------------------------------------

int main_erases, label_paints;
WNDPROC main_proc, label_proc;

LRESULT CALLBACK counting_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    bool main = hwnd == main_window();
    if (main && message == WM_ERASEBKGND) main_erases++;
    if (!main && (message == WM_PAINT || message == WM_ERASEBKGND)) label_paints++;
    return CallWindowProcW(main ? main_proc : label_proc, hwnd, message, wparam, lparam);
}

void pump(DWORD ms) {
    ULONGLONG until = GetTickCount64() + ms;
    while (GetTickCount64() < until) {
        MSG msg;
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            Sleep(5);
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Shown and pumped until nothing more is painted for a while.
void show_until_quiet() {
    ShowWindow(main_window(), SW_SHOWNORMAL);
    main_proc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        main_window(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(counting_proc)));
    label_proc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(label(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(counting_proc)));
    for (int round = 0; round < 50; round++) {
        main_erases = label_paints = 0;
        pump(200);
        if (main_erases == 0 && label_paints == 0) return;
    }
    FAIL() << "the window never stopped painting";
}

// Sends the change, pumps, and expects the window erased and the label painted.
void expect_repaint_after(UINT message) {
    main_erases = label_paints = 0;
    SendMessageW(main_window(), message, message == WM_SETTINGCHANGE ? SPI_SETHIGHCONTRAST : 0, 0);
    pump(300);
    EXPECT_GT(main_erases, 0) << "window not erased";
    EXPECT_GT(label_paints, 0) << "label not repainted";
}

TEST(high_contrast, switching_it_rereads_and_repaints) {
    inject_report_contrast(0);
    open_themed();
    expect_theme();
    show_until_quiet();

    inject_report_contrast(HCF_HIGHCONTRASTON);
    expect_repaint_after(WM_SETTINGCHANGE);
    expect_default_handling();

    inject_report_contrast(0);
    expect_repaint_after(WM_SYSCOLORCHANGE);
    expect_theme();
}

}  // namespace
