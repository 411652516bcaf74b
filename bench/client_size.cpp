// Changes the review window of another process from outside, as a user or
// the system would, for bench/pictures.sh, which takes pictures of it without
// a window manager. Each form returns once its change is made (exit code 1
// when there is no review window or the change never comes about):
//
//   perf_client_size WIDTH HEIGHT   sets the client area to WIDTH by HEIGHT
//                                   DIPs at the system DPI, as a user
//                                   dragging the frame would end up, and
//                                   waits until the window has that size
//   perf_client_size dpi FROM TO    what the system does when the window
//                                   reaches a monitor of another DPI: sends
//                                   WM_DPICHANGED for TO with the window's
//                                   rectangle for the same client area in
//                                   DIPs (the window is at FROM now), waits
//                                   until the window has that rectangle and
//                                   prints its client size, WIDTHxHEIGHT
//                                   pixels: Wine keeps the frame of the
//                                   system DPI, so the client area can come
//                                   out a few pixels off the DIPs asked for
//   perf_client_size click ID       a click on the button with that id
//                                   (BM_CLICK)
//   perf_client_size repaint        the window and its children painted again
//                                   whole, erased first (RedrawWindow)
#ifndef UNICODE
#define UNICODE
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int usage() {
    fprintf(stderr,
            "usage: perf_client_size WIDTH HEIGHT (DIPs) | dpi FROM TO | click ID | repaint\n");
    return 2;
}

static bool wait_for_client(HWND window, int width, int height) {
    for (int i = 0; i < 500; i++) {
        RECT client;
        if (GetClientRect(window, &client) && client.right == width && client.bottom == height) return true;
        Sleep(10);
    }
    fprintf(stderr, "perf_client_size: the window did not take a client area of %dx%d pixels\n", width,
            height);
    return false;
}

// The rectangle goes to the window's own process: Wine passes the pointer of
// a WM_DPICHANGED sent from another process on as it is, so the rectangle
// must be at that address there. Where that address is free here too, the
// rectangle is put there as well, for a system that copies it across instead.
static bool send_dpi_changed(HWND window, int dpi, const RECT& suggested) {
    DWORD id = 0;
    GetWindowThreadProcessId(window, &id);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, id);
    if (!process) {
        fprintf(stderr, "perf_client_size: cannot open the review's process\n");
        return false;
    }
    void* there = VirtualAllocEx(process, nullptr, sizeof suggested, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    bool sent = false;
    if (there && WriteProcessMemory(process, there, &suggested, sizeof suggested, nullptr)) {
        void* here = VirtualAlloc(there, sizeof suggested, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
        if (here == there) memcpy(here, &suggested, sizeof suggested);
        DWORD_PTR result;
        sent = SendMessageTimeoutW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(there),
                                   SMTO_NORMAL, 10000, &result) != 0;
        if (!sent) fprintf(stderr, "perf_client_size: WM_DPICHANGED not handled (error %lu)\n", GetLastError());
        if (here) VirtualFree(here, 0, MEM_RELEASE);
    } else {
        fprintf(stderr, "perf_client_size: cannot put the rectangle into the review's process\n");
    }
    if (there) VirtualFreeEx(process, there, 0, MEM_RELEASE);
    CloseHandle(process);
    return sent;
}

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    // Aware, so that the sizes are real pixels and not scaled for us.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    HWND window = FindWindowW(nullptr, L"Kestrum | Release review");
    if (!window) {
        fprintf(stderr, "perf_client_size: no review window\n");
        return 1;
    }

    if (argc == 2 && strcmp(argv[1], "repaint") == 0) {
        return RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW)
                   ? 0
                   : 1;
    }
    if (argc == 3 && strcmp(argv[1], "click") == 0) {
        HWND button = GetDlgItem(window, atoi(argv[2]));
        if (!button) {
            fprintf(stderr, "perf_client_size: no control with id %s\n", argv[2]);
            return 1;
        }
        SendMessageW(button, BM_CLICK, 0, 0);
        return 0;
    }
    if (argc == 4 && strcmp(argv[1], "dpi") == 0) {
        int from = atoi(argv[2]), to = atoi(argv[3]);
        if (from <= 0 || to <= 0) return usage();
        RECT client, frame;
        GetClientRect(window, &client);
        GetWindowRect(window, &frame);
        int width = MulDiv(MulDiv(client.right, 96, from), to, 96);
        int height = MulDiv(MulDiv(client.bottom, 96, from), to, 96);
        RECT suggested = {0, 0, width, height};
        AdjustWindowRectExForDpi(&suggested, WS_OVERLAPPEDWINDOW, FALSE, 0, static_cast<UINT>(to));
        OffsetRect(&suggested, frame.left - suggested.left, frame.top - suggested.top);
        if (!send_dpi_changed(window, to, suggested)) return 1;
        for (int i = 0; i < 500; i++) {
            GetWindowRect(window, &frame);
            if (EqualRect(&frame, &suggested)) {
                GetClientRect(window, &client);
                printf("%ldx%ld\n", client.right, client.bottom);
                return 0;
            }
            Sleep(10);
        }
        fprintf(stderr, "perf_client_size: the window did not take the suggested rectangle\n");
        return 1;
    }
    if (argc != 3) return usage();

    int dpi = static_cast<int>(GetDpiForSystem());
    int width = MulDiv(atoi(argv[1]), dpi, 96), height = MulDiv(atoi(argv[2]), dpi, 96);
    RECT frame = {0, 0, width, height};
    AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, static_cast<UINT>(dpi));
    SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    return wait_for_client(window, width, height) ? 0 : 1;
}
