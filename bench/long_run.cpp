// A long session of the real review loop: the application's main (built here
// under another name) runs on the main thread with the real UI library, and a
// driver thread plays the user: 100,000 clicks on "Toggle approval", then
// 10,000 resizes between client widths 640 and 480 (two button columns, then
// one), each a real layout. Every event is timed from the moment the driver
// posts it until the loop has handled it and waits again; memory is read
// before and after each phase.
//
// The driver knows that a pass is over by a WM_APP posted right behind the
// input: the main window is subclassed to signal when that reaches it, which
// is after the loop has taken the event, set its texts and called ui_next
// again.
#ifndef UNICODE
#define UNICODE
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "clock.h"
#include "vesk_runtime.h"

int vesk_review_main();

static HANDLE handled;
static WNDPROC original_proc;
static int toggles = 100000;
static int layouts = 10000;

static LRESULT CALLBACK signalling_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_APP) {
        SetEvent(handled);
        return 0;
    }
    return CallWindowProcW(original_proc, hwnd, message, wparam, lparam);
}

struct memory {
    double arena_used;      // bytes handed out by the system arena
    double arena_reserved;  // bytes of its slabs
    double private_bytes;   // the process's committed private memory
};

static memory read_memory() {
    memory m = {0, 0, 0};
    for (uint64_t i = 0; i < g_vesk_sys_arena.count; i++) {
        if (i <= g_vesk_sys_arena.cur) m.arena_used += static_cast<double>(g_vesk_sys_arena.slabs[i].used);
        m.arena_reserved += static_cast<double>(g_vesk_sys_arena.slabs[i].size);
    }
    // Committed private memory, region by region: Wine leaves the process
    // counters' PrivateUsage at 0.
    MEMORY_BASIC_INFORMATION region;
    const char* at = nullptr;
    while (VirtualQuery(at, &region, sizeof region) == sizeof region) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE)
            m.private_bytes += static_cast<double>(region.RegionSize);
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        if (next <= at) break;
        at = next;
    }
    return m;
}

static double median(std::vector<double>::const_iterator first, std::vector<double>::const_iterator last) {
    std::vector<double> part(first, last);
    std::sort(part.begin(), part.end());
    return part[part.size() / 2];
}

// Medians of the first and the last tenth of the events.
static void report(const char* what, const std::vector<double>& times) {
    size_t tenth = times.size() / 10;
    double first = median(times.begin(), times.begin() + static_cast<long>(tenth));
    double last = median(times.end() - static_cast<long>(tenth), times.end());
    printf("%s_us first_tenth %.1f last_tenth %.1f ratio_last_over_first %.3f\n", what, first, last,
           last / first);
}

// Posts the input, then the marker, and waits until the marker is handled.
static double handle(HWND target, UINT message, HWND window) {
    double t0 = now_us();
    PostMessageW(target, message, 0, 0);
    PostMessageW(window, WM_APP, 0, 0);
    WaitForSingleObject(handled, INFINITE);
    return now_us() - t0;
}

static double resize(HWND window, const SIZE& frame) {
    double t0 = now_us();
    SetWindowPos(window, nullptr, 0, 0, frame.cx, frame.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    PostMessageW(window, WM_APP, 0, 0);
    WaitForSingleObject(handled, INFINITE);
    return now_us() - t0;
}

static SIZE frame_for_client(HWND window, int width, int height) {
    UINT dpi = GetDpiForWindow(window);
    RECT rect = {0, 0, MulDiv(width, static_cast<int>(dpi), 96), MulDiv(height, static_cast<int>(dpi), 96)};
    AdjustWindowRectExForDpi(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

static DWORD WINAPI driver(void*) {
    HWND window = nullptr;
    for (;;) {
        window = FindWindowW(L"VeskUiWindow", nullptr);
        wchar_t text[32] = {0};
        if (window && IsWindowVisible(window) && GetWindowTextW(GetDlgItem(window, 104), text, 32)) break;
        Sleep(1);
    }
    original_proc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(signalling_proc)));
    HWND toggle = GetDlgItem(window, 2);
    // Settle whatever start-up left in the queue.
    PostMessageW(window, WM_APP, 0, 0);
    WaitForSingleObject(handled, INFINITE);

    std::vector<double> toggle_times, layout_times;
    toggle_times.reserve(static_cast<size_t>(toggles));
    layout_times.reserve(static_cast<size_t>(layouts));

    memory m0 = read_memory();
    for (int i = 0; i < toggles; i++) toggle_times.push_back(handle(toggle, BM_CLICK, window));
    memory m1 = read_memory();
    SIZE frames[2] = {frame_for_client(window, 480, 340), frame_for_client(window, 640, 340)};
    for (int i = 0; i < layouts; i++) layout_times.push_back(resize(window, frames[i % 2]));
    memory m2 = read_memory();

    wchar_t count[64] = {0};
    GetWindowTextW(GetDlgItem(window, 102), count, 64);
    printf("after %d toggles and %d layouts the count label reads \"%ls\"\n", toggles, layouts, count);
    printf("arena_bytes_per_toggle %.2f (reserved %.0f -> %.0f bytes)\n",
           (m1.arena_used - m0.arena_used) / toggles, m0.arena_reserved, m1.arena_reserved);
    printf("arena_bytes_per_layout %.2f (reserved -> %.0f bytes)\n", (m2.arena_used - m1.arena_used) / layouts,
           m2.arena_reserved);
    printf("private_bytes_per_toggle %.2f per_layout %.2f (%.0f KiB at start, %.0f KiB at end)\n",
           (m1.private_bytes - m0.private_bytes) / toggles, (m2.private_bytes - m1.private_bytes) / layouts,
           m0.private_bytes / 1024, m2.private_bytes / 1024);
    // The arena takes its slabs 4 MiB at a time: over the whole run the
    // process should grow by those slabs and nothing else.
    printf("growth_kib private %.0f arena_slabs %.0f\n", (m2.private_bytes - m0.private_bytes) / 1024,
           (m2.arena_reserved - m0.arena_reserved) / 1024);
    report("toggle", toggle_times);
    report("layout", layout_times);
    fflush(stdout);
    PostMessageW(window, WM_CLOSE, 0, 0);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3) {
        toggles = atoi(argv[1]);
        layouts = atoi(argv[2]);
    }
    if (toggles < 10 || layouts < 10) {
        fprintf(stderr, "usage: long_run [TOGGLES LAYOUTS], each at least 10\n");
        return 2;
    }
    handled = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, driver, nullptr, 0, nullptr);
    int code = vesk_review_main();
    WaitForSingleObject(thread, INFINITE);
    printf("review loop returned %d\n", code);
    return code;
}
