// Resizes the review window of another process, as a user dragging its frame
// would end up: perf_client_size WIDTH HEIGHT sets its client area to WIDTH
// by HEIGHT DIPs at the system DPI and returns once the window has that
// client size (exit code 1 when there is no such window or it never gets
// there). bench/pictures.sh uses it to take pictures at several widths
// without a window manager.
#ifndef UNICODE
#define UNICODE
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: perf_client_size WIDTH HEIGHT (DIPs)\n");
        return 2;
    }
    // Aware, so that the sizes are real pixels and not scaled for us.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    int dpi = static_cast<int>(GetDpiForSystem());
    int width = MulDiv(atoi(argv[1]), dpi, 96), height = MulDiv(atoi(argv[2]), dpi, 96);
    HWND window = FindWindowW(nullptr, L"Kestrum | Release review");
    if (!window) {
        fprintf(stderr, "perf_client_size: no review window\n");
        return 1;
    }
    RECT frame = {0, 0, width, height};
    AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, static_cast<UINT>(dpi));
    SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    for (int i = 0; i < 500; i++) {
        RECT client;
        if (GetClientRect(window, &client) && client.right == width && client.bottom == height) return 0;
        Sleep(10);
    }
    fprintf(stderr, "perf_client_size: the window did not take a client area of %dx%d pixels\n", width,
            height);
    return 1;
}
