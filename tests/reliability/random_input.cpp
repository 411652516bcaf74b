// Random user input on the running review: starts release-review.exe, then
// performs a long random run of what a user does (button clicks, Tab, Enter,
// Space, Escape, resizing, minimising and restoring, a DPI change with its
// suggested rectangle) and after each one reads the window back from
// outside (client size, every control's text and rectangle, the focus) and
// compares it with a model. At the end it closes the window and expects exit
// code 0; an error box ("Vesk UI") at any point is a failure.
//
//   random_input EXE DPI   DPI: the DPI the prefix runs at (96 or 144)
// VESK_SEED=<seed> replays a run (the seed is printed), VESK_ACTIONS=<n> sets
// its length (500).
//
// Each action is followed by a marker message that a hook inside the review
// answers (input_hook.h): the review fetches the marker only once it has
// handled the action and is waiting again, so the read-back never races it.
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00  // the per-monitor DPI functions
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include "input_hook.h"
#include "review_model.h"

namespace {

struct session {
    PROCESS_INFORMATION process;
    HWND window;
    DWORD thread;  // the review's thread
    HHOOK hook;
    UINT marker_message;
    UINT dpi_message;
    WPARAM markers;
    int frame_w, frame_h;  // the window's non-client size, pixels
};

// What the window should show.
struct model {
    review_state state;
    int dpi;                 // the review's DPI
    int client_w, client_h;  // pixels
    int64_t layout_width;    // DIPs, read by the latest layout
    int focus;               // the focused control's id, 0 the window itself, -1 none
    int focus_kept;          // the button focused when the window was minimised
    bool minimised;
};

// a * b / c rounded to nearest, for the non-negative values here.
int64_t mul_div(int64_t a, int64_t b, int64_t c) { return (a * b + c / 2) / c; }

std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

uint64_t env_number(const char* name, uint64_t fallback) {
    const char* text = getenv(name);
    return text && *text ? strtoull(text, nullptr, 10) : fallback;
}

BOOL CALLBACK find_review(HWND hwnd, LPARAM param) {
    session* s = reinterpret_cast<session*>(param);
    DWORD pid = 0;
    wchar_t cls[64];
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == s->process.dwProcessId && GetClassNameW(hwnd, cls, 64) && lstrcmpW(cls, L"VeskUiWindow") == 0) {
        s->window = hwnd;
        return FALSE;
    }
    return TRUE;
}

bool review_running(const session* s) { return WaitForSingleObject(s->process.hProcess, 0) == WAIT_TIMEOUT; }

// An error box ("Vesk UI") of the review's own process: a box of another
// program in the prefix is none of this run's business.
bool error_box_shown(const session* s) {
    struct search {
        DWORD pid;
        bool found;
    } find = {s->process.dwProcessId, false};
    EnumWindows(
        [](HWND hwnd, LPARAM param) {
            search* f = reinterpret_cast<search*>(param);
            DWORD pid = 0;
            wchar_t caption[16];
            GetWindowThreadProcessId(hwnd, &pid);
            if (pid == f->pid && InternalGetWindowText(hwnd, caption, 16) && lstrcmpW(caption, L"Vesk UI") == 0) {
                f->found = true;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&find));
    return find.found;
}

// Posts a marker and waits until the review has fetched it.
bool settle(session* s) {
    WPARAM number = ++s->markers;
    if (!PostMessageW(s->window, s->marker_message, number, GetCurrentThreadId())) return false;
    DWORD deadline = GetTickCount() + 20000;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE)) {
            if (msg.wParam == number) return true;
        }
        DWORD now = GetTickCount();
        if (now >= deadline || !review_running(s)) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, deadline - now, QS_POSTMESSAGE);
    }
}

// The smallest window, as the review asks for it: a client of 320 by 320
// DIPs at its DPI.
SIZE least_window(int dpi) {
    RECT rect = {0, 0, static_cast<LONG>(mul_div(320, dpi, 96)), static_cast<LONG>(mul_div(320, dpi, 96))};
    AdjustWindowRectExForDpi(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0, static_cast<UINT>(dpi));
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

// The window given an outer size: no smaller than the review allows.
void model_resize(model* m, const session* s, int width, int height) {
    SIZE least = least_window(m->dpi);
    m->client_w = (width > least.cx ? width : least.cx) - s->frame_w;
    m->client_h = (height > least.cy ? height : least.cy) - s->frame_h;
}

void model_layout_again(model* m) { m->layout_width = mul_div(m->client_w, 96, m->dpi); }

int focused_id(const session* s) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(s->thread, &info) || !info.hwndFocus) return -1;
    return info.hwndFocus == s->window ? 0 : GetDlgCtrlID(info.hwndFocus);
}

// Reads the window back; an empty result means it matches the model.
std::string compare(const session* s, const model* m) {
    if (error_box_shown(s)) return "an error box \"Vesk UI\" is shown";
    if (!review_running(s)) return "the review has ended";
    char line[512];
    if ((IsIconic(s->window) != 0) != m->minimised) {
        snprintf(line, sizeof line, "minimised %d, expected %d", IsIconic(s->window) != 0, m->minimised);
        return line;
    }
    if (!m->minimised) {
        RECT client;
        GetClientRect(s->window, &client);
        if (client.right != m->client_w || client.bottom != m->client_h) {
            snprintf(line, sizeof line, "client %ld x %ld, expected %d x %d", client.right, client.bottom,
                     m->client_w, m->client_h);
            return line;
        }
    }
    int children = 0;
    for (HWND child = GetWindow(s->window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) children++;
    if (children != 7) return "the window has " + std::to_string(children) + " controls";

    dip_box boxes[7];
    model_layout(m->layout_width, boxes);
    for (int i = 0; i < 7; i++) {
        int id = static_cast<int>(model_ids[i]);
        HWND control = GetDlgItem(s->window, id);
        if (!control) return "no control " + std::to_string(id);
        std::string want = model_fixed_texts[i];
        if (id == 102) want = model_count_line(&m->state);
        if (id == 103) want = model_item(&m->state);
        if (id == 104) want = model_state_word(&m->state);
        wchar_t text[256];
        int n = GetWindowTextW(control, text, 256);
        std::wstring got(text, n > 0 ? n : 0);
        if (got != widen(want)) {
            return "control " + std::to_string(id) + " reads \"" + narrow(got) + "\", expected \"" + want + "\"";
        }

        RECT rect;
        GetWindowRect(control, &rect);
        MapWindowPoints(nullptr, s->window, reinterpret_cast<POINT*>(&rect), 2);
        const dip_box& b = boxes[i];
        RECT want_rect = {static_cast<LONG>(mul_div(b.x, m->dpi, 96)), static_cast<LONG>(mul_div(b.y, m->dpi, 96)),
                          static_cast<LONG>(mul_div(b.x + b.width, m->dpi, 96)),
                          static_cast<LONG>(mul_div(b.y + b.height, m->dpi, 96))};
        if (!EqualRect(&rect, &want_rect)) {
            snprintf(line, sizeof line,
                     "control %d at %ld,%ld-%ld,%ld, expected %ld,%ld-%ld,%ld (layout width %lld DIPs, DPI %d)", id,
                     rect.left, rect.top, rect.right, rect.bottom, want_rect.left, want_rect.top, want_rect.right,
                     want_rect.bottom, static_cast<long long>(m->layout_width), m->dpi);
            return line;
        }
    }
    int focus = focused_id(s);
    if (focus != m->focus) {
        return "the focus is on " + std::to_string(focus) + ", expected " + std::to_string(m->focus);
    }
    return "";
}

// A key pressed and released on the focused window, as the keyboard would
// post it.
void press(const session* s, UINT key) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    HWND target = GetGUIThreadInfo(s->thread, &info) && info.hwndFocus ? info.hwndFocus : s->window;
    LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC)) << 16;
    PostMessageW(target, WM_KEYDOWN, key, 1 | scan);
    PostMessageW(target, WM_KEYUP, key, 1 | scan | (static_cast<LPARAM>(3) << 30));
}

// One random action, done and applied to the model; returns what it was.
std::string act(session* s, model* m, std::mt19937_64* random) {
    auto below = [random](int n) { return static_cast<int>((*random)() % static_cast<uint64_t>(n)); };
    char what[160];
    if (m->minimised) {
        // Nothing else reaches a minimised window; restoring lays it out again
        // and gives the focus back to the button that had it.
        ShowWindow(s->window, SW_RESTORE);
        m->minimised = false;
        model_layout_again(m);
        m->focus = m->focus_kept;
        return "restore";
    }
    int pick = below(100);
    if (pick < 30) {
        int id = 1 + below(3);
        PostMessageW(GetDlgItem(s->window, id), BM_CLICK, 0, 0);
        model_event(&m->state, id);
        m->focus = id;  // a click focuses its button
        snprintf(what, sizeof what, "click %d", id);
        return what;
    }
    if (pick < 42) {
        press(s, VK_TAB);
        m->focus = m->focus >= 1 && m->focus <= 2 ? m->focus + 1 : 1;
        return "Tab";
    }
    if (pick < 54) {
        // Enter clicks the focused button, and only that.
        press(s, VK_RETURN);
        if (m->focus >= 1) model_event(&m->state, m->focus);
        return "Enter";
    }
    if (pick < 64) {
        press(s, VK_SPACE);
        if (m->focus >= 1) model_event(&m->state, m->focus);
        return "Space";
    }
    if (pick < 68) {
        press(s, VK_ESCAPE);  // no event
        return "Escape";
    }
    if (pick < 84) {
        // Some sizes put the client at a width where the layout changes.
        static const int edges[] = {519, 520, 521, 680, 681, 682};
        int width = 200 + below(1400), height = 200 + below(800);
        if (below(3) == 0) width = s->frame_w + static_cast<int>(mul_div(edges[below(6)], m->dpi, 96));
        SetWindowPos(s->window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        int old_w = m->client_w, old_h = m->client_h;
        model_resize(m, s, width, height);
        if (m->client_w != old_w || m->client_h != old_h) model_layout_again(m);
        snprintf(what, sizeof what, "resize to %d x %d", width, height);
        return what;
    }
    if (pick < 90) {
        // No event. The window keeps the focused button for the restore.
        ShowWindow(s->window, SW_MINIMIZE);
        m->minimised = true;
        if (m->focus >= 1) m->focus_kept = m->focus;
        return "minimise";
    }
    static const int dpis[] = {96, 120, 144};
    int dpi = dpis[below(3)];
    int left = below(200), top = below(200), width = 300 + below(1200), height = 300 + below(700);
    UINT64 packed = static_cast<UINT64>(left) | static_cast<UINT64>(top) << 16 |
                    static_cast<UINT64>(width) << 32 | static_cast<UINT64>(height) << 48;
    PostMessageW(s->window, s->dpi_message, static_cast<WPARAM>(dpi), static_cast<LPARAM>(packed));
    m->dpi = dpi;
    model_resize(m, s, width, height);
    model_layout_again(m);
    snprintf(what, sizeof what, "DPI %d with %d,%d %d x %d", dpi, left, top, width, height);
    return what;
}

int stop(session* s, uint64_t seed, const std::string& why) {
    printf("FAILED: %s\nseed %llu (replay with VESK_SEED=%llu)\n", why.c_str(), static_cast<unsigned long long>(seed),
           static_cast<unsigned long long>(seed));
    fflush(stdout);
    if (s->hook) UnhookWindowsHookEx(s->hook);
    if (s->process.hProcess && review_running(s)) TerminateProcess(s->process.hProcess, 3);
    return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        printf("usage: random_input EXE DPI\n");
        return 2;
    }
    // Sizes and rectangles in the review's own pixels: to a DPI-unaware
    // caller, Wine 10 (as Windows) gives another process's window scaled to
    // 96 DPI, so at 144 DPI its client of 960 x 510 would read 640 x 340.
    // Wine 8 makes every process per-monitor aware already, and refuses the
    // call; what counts is the awareness in force.
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
    if (GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()) != DPI_AWARENESS_PER_MONITOR_AWARE) {
        printf("FAILED: this program is not per-monitor DPI aware, so it would read scaled sizes\n");
        return 1;
    }
    uint64_t seed = env_number("VESK_SEED", std::random_device()());
    uint64_t actions = env_number("VESK_ACTIONS", 500);
    printf("random input: %llu actions, seed %llu\n", static_cast<unsigned long long>(actions),
           static_cast<unsigned long long>(seed));
    fflush(stdout);
    std::mt19937_64 random(seed);

    session s = {};
    s.marker_message = RegisterWindowMessageW(RELIABILITY_MARKER_MESSAGE);
    s.dpi_message = RegisterWindowMessageW(RELIABILITY_DPI_MESSAGE);
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // this thread's queue, for the hook's answers

    // The hook's library lies beside this program.
    wchar_t library[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, library, MAX_PATH);
    while (n > 0 && library[n - 1] != L'\\' && library[n - 1] != L'/') n--;
    library[n] = 0;
    lstrcatW(library, L"reliability_hook.dll");
    HMODULE hook_module = LoadLibraryW(library);
    // Through void*: GetProcAddress's type says nothing of the real one.
    void* found = hook_module ? reinterpret_cast<void*>(GetProcAddress(hook_module, RELIABILITY_HOOK_PROC)) : nullptr;
    HOOKPROC hook_proc = reinterpret_cast<HOOKPROC>(found);
    if (!hook_proc) return stop(&s, seed, "cannot load reliability_hook.dll");

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    std::wstring command = L"\"" + std::wstring(argv[1]) + L"\"";
    if (!CreateProcessW(argv[1], &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &s.process)) {
        return stop(&s, seed, "cannot start " + narrow(argv[1]));
    }
    // 60 s: a loaded machine can take long to start a Wine process.
    for (int i = 0; i < 1200 && !(s.window && IsWindowVisible(s.window)); i++) {
        Sleep(50);
        EnumWindows(find_review, reinterpret_cast<LPARAM>(&s));
    }
    if (!s.window || !IsWindowVisible(s.window)) return stop(&s, seed, "the review's window did not appear");
    s.thread = GetWindowThreadProcessId(s.window, nullptr);
    s.hook = SetWindowsHookExW(WH_GETMESSAGE, hook_proc, hook_module, s.thread);
    if (!s.hook) return stop(&s, seed, "cannot hook the review's thread");
    if (!settle(&s)) return stop(&s, seed, "the review did not answer after starting");

    RECT outer, client;
    GetWindowRect(s.window, &outer);
    GetClientRect(s.window, &client);
    s.frame_w = (outer.right - outer.left) - client.right;
    s.frame_h = (outer.bottom - outer.top) - client.bottom;

    // Opened at 640 by 340 DIPs, the focus on the first button.
    model m = {{0, {0, 0, 0}, 0}, _wtoi(argv[2]), 0, 0, 640, 1, 1, false};
    m.client_w = static_cast<int>(mul_div(640, m.dpi, 96));
    m.client_h = static_cast<int>(mul_div(340, m.dpi, 96));
    std::string why = compare(&s, &m);
    if (!why.empty()) return stop(&s, seed, "at the start: " + why);

    std::vector<std::string> done;
    for (uint64_t i = 0; i < actions; i++) {
        done.push_back(act(&s, &m, &random));
        if (!settle(&s)) why = "the review did not answer";
        if (why.empty()) why = compare(&s, &m);
        if (!why.empty()) {
            std::string recent;
            for (size_t j = done.size() > 8 ? done.size() - 8 : 0; j < done.size(); j++) recent += "\n  " + done[j];
            return stop(&s, seed, "after action " + std::to_string(i + 1) + ": " + why + "\nlast actions:" + recent);
        }
    }

    UnhookWindowsHookEx(s.hook);
    s.hook = nullptr;
    PostMessageW(s.window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(s.process.hProcess, 20000) != WAIT_OBJECT_0) {
        return stop(&s, seed, "the review did not end after WM_CLOSE");
    }
    DWORD code = 99;
    GetExitCodeProcess(s.process.hProcess, &code);
    if (code != 0) return stop(&s, seed, "exit code " + std::to_string(code));
    printf("passed: %llu actions, exit code 0\n", static_cast<unsigned long long>(actions));
    return 0;
}
