// What the calls cost that the end of a pass makes per control, under the
// real Win32 (Wine's, here), each as a mean over many calls on a static
// control of this thread:
// - reading a control's text back (GetWindowTextW), which a placement does
//   for each control, to put back a text that another program changed;
// - a label's one-line text width, as keeps_pixels asks for it for each
//   label that a resize leaves in place: with a memory DC made and deleted
//   for each label, and with one DC kept for the process, as the library
//   now does.
#ifndef UNICODE
#define UNICODE
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>

#include <algorithm>
#include <vector>

#include "clock.h"

static const wchar_t text[] = L"Keyboard navigation";
static const int text_length = 19;

int main() {
    HWND label = CreateWindowExW(0, L"STATIC", text, WS_POPUP | SS_NOPREFIX, 0, 0, 600, 36, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
    NONCLIENTMETRICSW metrics = {};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    LOGFONTW face = metrics.lfMessageFont;
    face.lfHeight = -24;
    face.lfWeight = FW_SEMIBOLD;
    HFONT font = CreateFontIndirectW(&face);
    if (!label || !font) return 1;

    const int rounds = 15, calls = 2000;
    HDC kept = CreateCompatibleDC(nullptr);
    wchar_t shown[257];
    SIZE size;
    enum { read_back, width_own_dc, width_kept_dc, kinds };
    std::vector<double> times[kinds];
    for (int round = 0; round < rounds; round++) {
        for (int kind = 0; kind < kinds; kind++) {
            double t0 = now_us();
            for (int i = 0; i < calls; i++) {
                if (kind == read_back) {
                    GetWindowTextW(label, shown, 257);
                } else {
                    HDC dc = kind == width_kept_dc ? kept : CreateCompatibleDC(nullptr);
                    HGDIOBJ old = SelectObject(dc, font);
                    GetTextExtentPoint32W(dc, text, text_length, &size);
                    SelectObject(dc, old);
                    if (kind == width_own_dc) DeleteDC(dc);
                }
            }
            times[kind].push_back(1e3 * (now_us() - t0) / calls);
        }
    }
    double m[kinds];
    for (int kind = 0; kind < kinds; kind++) {
        std::sort(times[kind].begin(), times[kind].end());
        m[kind] = times[kind][rounds / 2];
    }
    printf("read_back_ns %.0f (GetWindowTextW of a static control; median of %d rounds of %d calls)\n",
           m[read_back], rounds, calls);
    printf("line_width_ns own_dc %.0f kept_dc %.0f (a label's text width; medians of %d rounds of %d calls)\n",
           m[width_own_dc], m[width_kept_dc], rounds, calls);
    DeleteDC(kept);
    DeleteObject(font);
    DestroyWindow(label);
    return 0;
}
