// Starts a window program, waits until its window "Kestrum | Release review"
// is visible with label 104 reading "Needs review", and measures it from the
// outside, as a user sees it:
//
//   launcher startup RUNS A.exe B.exe
//       RUNS start-ups of each program, alternated (A B, then B A, ...), each
//       from just before CreateProcessW to the window shown with its texts;
//       also the child's peak working set once its window is up. Prints every
//       run, the medians and the ratios B / A.
//   launcher idle EXE SECONDS [LIMIT_MS]
//       CPU time (user + kernel) that the child uses in SECONDS once its
//       window is up and no input arrives. With LIMIT_MS, exits 1 when the
//       figure is above it.
//
// Each child is closed with WM_CLOSE and must exit with 0. A path that starts
// with '/' is taken as a Unix path under Wine (drive Z:).
#ifndef UNICODE
#define UNICODE
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <psapi.h>
#include <winternl.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "clock.h"

struct child {
    PROCESS_INFORMATION process;
    HWND window;
    double cpu_at_ready_ms;  // user + kernel time of the child when ready
};

static double now_ms() { return now_us() / 1000.0; }

// The start of a SYSTEM_PROCESS_INFORMATION entry, up to the times.
struct process_entry {
    ULONG next_entry_offset;
    ULONG threads;
    LARGE_INTEGER working_set_private_size;
    ULONG hard_fault_count;
    ULONG threads_high_watermark;
    ULONGLONG cycle_time;
    LARGE_INTEGER create_time;
    LARGE_INTEGER user_time;
    LARGE_INTEGER kernel_time;
    UNICODE_STRING image_name;
    LONG base_priority;
    HANDLE process_id;
};

// User plus kernel time of a process, in ms, or -1. Read from the system's
// process list: under Wine 8, GetProcessTimes of another process gives the
// caller's own times.
static double cpu_ms(DWORD pid) {
    static std::vector<char> buffer(1 << 20);
    ULONG length = 0;
    NTSTATUS status;
    while ((status = NtQuerySystemInformation(SystemProcessInformation, buffer.data(),
                                              static_cast<ULONG>(buffer.size()), &length)) ==
           static_cast<NTSTATUS>(0xC0000004L))  // STATUS_INFO_LENGTH_MISMATCH
        buffer.resize(buffer.size() * 2);
    if (status != 0) return -1;
    for (size_t at = 0;;) {
        const process_entry* e = reinterpret_cast<const process_entry*>(buffer.data() + at);
        if (static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(e->process_id)) == pid)
            return static_cast<double>(e->user_time.QuadPart + e->kernel_time.QuadPart) / 10000.0;
        if (!e->next_entry_offset) return -1;
        at += e->next_entry_offset;
    }
}

static void to_windows_path(const char* path, wchar_t* out, int units) {
    char converted[MAX_PATH + 2];
    if (path[0] == '/') {
        snprintf(converted, sizeof converted, "Z:%s", path);
        for (char* c = converted; *c; c++)
            if (*c == '/') *c = '\\';
        path = converted;
    }
    MultiByteToWideChar(CP_UTF8, 0, path, -1, out, units);
}

// The review window of this process, once it is visible and label 104 shows
// its first text; the other labels are set before it, in both programs.
static HWND ready_window(DWORD pid) {
    HWND hwnd = nullptr;
    while ((hwnd = FindWindowExW(nullptr, hwnd, nullptr, L"Kestrum | Release review"))) {
        DWORD owner = 0;
        GetWindowThreadProcessId(hwnd, &owner);
        if (owner != pid || !IsWindowVisible(hwnd)) continue;
        wchar_t text[32] = {0};
        HWND label = GetDlgItem(hwnd, 104);
        if (label && GetWindowTextW(label, text, 32) && wcscmp(text, L"Needs review") == 0)
            return hwnd;
    }
    return nullptr;
}

static bool start(const char* path, child* c) {
    wchar_t exe[MAX_PATH + 2];
    to_windows_path(path, exe, MAX_PATH + 2);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    c->window = nullptr;
    if (!CreateProcessW(exe, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &c->process)) {
        fprintf(stderr, "cannot start %s (error %lu)\n", path, GetLastError());
        return false;
    }
    // Polls every millisecond: the wait adds at most that to either program.
    for (int waited = 0; waited < 60000; waited++) {
        if ((c->window = ready_window(c->process.dwProcessId))) {
            c->cpu_at_ready_ms = cpu_ms(c->process.dwProcessId);
            return true;
        }
        if (WaitForSingleObject(c->process.hProcess, 1) == WAIT_OBJECT_0) break;
    }
    fprintf(stderr, "%s showed no ready window\n", path);
    TerminateProcess(c->process.hProcess, 2);
    return false;
}

static bool finish(const char* path, child* c) {
    PostMessageW(c->window, WM_CLOSE, 0, 0);
    DWORD code = 3;
    if (WaitForSingleObject(c->process.hProcess, 20000) != WAIT_OBJECT_0) {
        TerminateProcess(c->process.hProcess, 3);
        WaitForSingleObject(c->process.hProcess, 5000);
    }
    GetExitCodeProcess(c->process.hProcess, &code);
    CloseHandle(c->process.hThread);
    CloseHandle(c->process.hProcess);
    if (code != 0) fprintf(stderr, "%s exited with %lu\n", path, code);
    return code == 0;
}

static double peak_working_set_kib(HANDLE process) {
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(process, &counters, sizeof counters)) return 0;
    return static_cast<double>(counters.PeakWorkingSetSize) / 1024.0;
}

static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

static double mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

static int run_startup(int runs, const char* paths[2]) {
    std::vector<double> time[2], peak[2], cpu[2];
    // One start of each first, untimed: the first start of a program after
    // a build reads it cold from disk.
    for (int which = 0; which < 2; which++) {
        child c;
        if (!start(paths[which], &c) || !finish(paths[which], &c)) return 1;
    }
    for (int run = 0; run < runs; run++) {
        for (int k = 0; k < 2; k++) {
            int which = run % 2 ? 1 - k : k;  // A B, B A, A B, ...
            child c;
            double t0 = now_ms();
            if (!start(paths[which], &c)) return 1;
            double t1 = now_ms();
            // Let the first paint finish before reading the peak.
            Sleep(300);
            double kib = peak_working_set_kib(c.process.hProcess);
            if (!finish(paths[which], &c)) return 1;
            time[which].push_back(t1 - t0);
            peak[which].push_back(kib);
            cpu[which].push_back(c.cpu_at_ready_ms);
            printf("run %2d %c start-up %8.2f ms  CPU %6.1f ms  peak working set %8.0f KiB\n",
                   run + 1, "AB"[which], t1 - t0, c.cpu_at_ready_ms, kib);
            fflush(stdout);
        }
    }
    double t[2] = {median(time[0]), median(time[1])};
    double p[2] = {median(peak[0]), median(peak[1])};
    printf("A = %s\nB = %s\n", paths[0], paths[1]);
    printf("startup_median_ms A %.2f B %.2f ratio_A_over_B %.3f\n", t[0], t[1], t[0] / t[1]);
    // CPU time comes in ticks of 10 ms under Wine: the mean says more than
    // the median there.
    double m[2] = {mean(cpu[0]), mean(cpu[1])};
    printf("startup_cpu_mean_ms A %.1f B %.1f ratio_A_over_B %.3f\n", m[0], m[1], m[0] / m[1]);
    printf("peak_ws_median_kib A %.0f B %.0f ratio_A_over_B %.3f\n", p[0], p[1], p[0] / p[1]);
    return 0;
}

static int run_idle(const char* path, double seconds, double limit_ms) {
    child c;
    if (!start(path, &c)) return 1;
    // The first paint and focus change are start-up, not idling.
    Sleep(500);
    double before = cpu_ms(c.process.dwProcessId);
    Sleep(static_cast<DWORD>(seconds * 1000));
    double after = cpu_ms(c.process.dwProcessId);
    bool alive = WaitForSingleObject(c.process.hProcess, 0) == WAIT_TIMEOUT;
    if (!finish(path, &c) || !alive || before < 0 || after < 0) return 1;
    printf("idle_cpu_ms %.2f over %.1f s (%.2f ms of CPU time before) %s\n", after - before,
           seconds, before, path);
    if (limit_ms >= 0 && after - before > limit_ms) {
        printf("idle CPU time above %.0f ms\n", limit_ms);
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 5 && strcmp(argv[1], "startup") == 0) {
        const char* paths[2] = {argv[3], argv[4]};
        return run_startup(atoi(argv[2]), paths);
    }
    if ((argc == 4 || argc == 5) && strcmp(argv[1], "idle") == 0)
        return run_idle(argv[2], atof(argv[3]), argc == 5 ? atof(argv[4]) : -1);
    fprintf(stderr,
            "usage: launcher startup RUNS A.exe B.exe\n"
            "       launcher idle EXE SECONDS [LIMIT_MS]\n");
    return 2;
}
