// The whole review in-process: its main (renamed) runs on a thread of its
// own, and a test drives it from outside that thread as the system and a
// user would (sizes, a DPI change, clicks, the system's modal loops), then
// waits until the review's thread has nothing left to do, its paints
// included. Window hooks on the review's thread count the screen work of
// each change, and pictures of the window are read from its own surface.
#ifndef VESK_UI_REVIEW_THREAD_H
#define VESK_UI_REVIEW_THREAD_H

#include "harness.h"
#include "pictures.h"

#include <string>

int review_main();

namespace {

enum { count_label = 102, item_label = 103, state_label = 104, max_id = 128 };
const int label_ids[] = {101, count_label, item_label, state_label};
const int button_ids[] = {1, 2, 3};

struct tally {
    int texts;        // WM_SETTEXT to a control
    int empty_texts;  // of them, with the empty text
    int erases;       // the main window's background painted (WM_ERASEBKGND returning nonzero)
    int moves;        // WM_WINDOWPOSCHANGED to a control
    int drawn[max_id];  // by control id: each time it asked for its colours to draw
};

DWORD g_review_thread;
HWND g_window;
tally g_tally;
HANDLE g_idle;  // set once the review's thread has handled everything
enum { idle_request = WM_APP + 20, idle_timer = 0x1D1E };

// A child of the window: GetParent would also give the owner of a popup (a
// menu, a box).
bool is_control(HWND hwnd) { return hwnd && GetAncestor(hwnd, GA_PARENT) == g_window; }

int id_of(HWND hwnd) {
    int id = GetDlgCtrlID(hwnd);
    return id > 0 && id < max_id ? id : 0;
}

// Sent messages, on the review's thread.
LRESULT CALLBACK sent_hook(int code, WPARAM wparam, LPARAM lparam) {
    const CWPSTRUCT* call = reinterpret_cast<const CWPSTRUCT*>(lparam);
    if (code == HC_ACTION && g_window) {
        if (call->message == WM_SETTEXT && is_control(call->hwnd)) {
            g_tally.texts++;
            if (!call->lParam || *reinterpret_cast<const wchar_t*>(call->lParam) == 0) g_tally.empty_texts++;
        } else if (call->message == WM_WINDOWPOSCHANGED && is_control(call->hwnd)) {
            g_tally.moves++;
        } else if ((call->message == WM_CTLCOLORSTATIC || call->message == WM_CTLCOLORBTN) &&
                   call->hwnd == g_window) {
            // A control asks for its colours each time it draws itself, from
            // its WM_PAINT or straight away (a static whose text is set).
            g_tally.drawn[id_of(reinterpret_cast<HWND>(call->lParam))]++;
        }
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

// Results of sent messages: a WM_ERASEBKGND that returns nonzero has painted
// the background; one that returns zero leaves the window marked for
// erasing by its next paint.
LRESULT CALLBACK result_hook(int code, WPARAM wparam, LPARAM lparam) {
    const CWPRETSTRUCT* call = reinterpret_cast<const CWPRETSTRUCT*>(lparam);
    if (code == HC_ACTION && g_window && call->message == WM_ERASEBKGND && call->hwnd == g_window &&
        call->lResult) {
        g_tally.erases++;
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

// Messages the review's loop takes from its queue. A thread timer comes only
// when no sent, posted, input or paint message waits: once it does, the
// change has been handled and painted.
LRESULT CALLBACK queue_hook(int code, WPARAM removed, LPARAM lparam) {
    MSG* msg = reinterpret_cast<MSG*>(lparam);
    if (code == HC_ACTION && removed == PM_REMOVE && !msg->hwnd) {
        if (msg->message == idle_request) {
            SetTimer(nullptr, idle_timer, USER_TIMER_MINIMUM, nullptr);
            msg->message = WM_NULL;
        } else if (msg->message == WM_TIMER) {
            KillTimer(nullptr, msg->wParam);
            SetEvent(g_idle);
            msg->message = WM_NULL;
        }
    }
    return CallNextHookEx(nullptr, code, removed, lparam);
}

// The left button held down by the test, through real input.
bool g_left_held;

POINT pointer_position() {
    POINT at = {};
    GetCursorPos(&at);
    return at;
}

DWORD WINAPI run_review(void*) { return static_cast<DWORD>(review_main()); }

void wait_idle() {
    ResetEvent(g_idle);
    ASSERT_TRUE(PostThreadMessageW(g_review_thread, idle_request, 0, 0));
    ASSERT_EQ(WaitForSingleObject(g_idle, 10000), WAIT_OBJECT_0) << "the review did not go idle";
}

// What one change cost, from the review's idle state to the next.
template <class F>
tally measure(F change) {
    g_tally = tally{};
    change();
    wait_idle();
    return g_tally;
}

struct review : testing::Test {
    HANDLE thread = nullptr;
    int dpi = 96;

    void SetUp() override {
        g_idle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread = CreateThread(nullptr, 0, run_review, nullptr, 0, &g_review_thread);
        ASSERT_NE(thread, nullptr);
        for (int waited = 0; !(g_window = main_window_of(g_review_thread)) || !IsWindowVisible(g_window); waited += 10) {
            ASSERT_LT(waited, 10000) << "the review's window did not show";
            Sleep(10);
        }
        dpi = static_cast<int>(GetDpiForWindow(g_window));
        ASSERT_EQ(dpi, test_dpi()) << "the window is not at the DPI the test is registered for";
        ASSERT_NE(SetWindowsHookExW(WH_CALLWNDPROC, sent_hook, nullptr, g_review_thread), nullptr);
        ASSERT_NE(SetWindowsHookExW(WH_CALLWNDPROCRET, result_hook, nullptr, g_review_thread), nullptr);
        ASSERT_NE(SetWindowsHookExW(WH_GETMESSAGE, queue_hook, nullptr, g_review_thread), nullptr);
        wait_idle();
    }

    void TearDown() override {
        // The button stays down for the whole Wine desktop until let go.
        if (g_left_held) let_go_left_at(pointer_position());
        g_left_held = false;
        if (g_window) PostMessageW(g_window, WM_CLOSE, 0, 0);
        if (thread) {
            EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
            DWORD code = 1;
            GetExitCodeThread(thread, &code);
            EXPECT_EQ(code, 0u) << "the review's exit code";
            CloseHandle(thread);
        }
        g_window = nullptr;
    }

    HWND control(int id) { return GetDlgItem(g_window, id); }
    HWND window() { return g_window; }

    std::wstring label_text(int id) {
        wchar_t text[256];
        // Another thread's window: the text is read without a message that
        // the hooks would see.
        int n = InternalGetWindowText(control(id), text, 256);
        return std::wstring(text, n > 0 ? n : 0);
    }

    void resize_client(int width_dips, int height_dips = 340) {
        RECT frame = {0, 0, MulDiv(width_dips, dpi, 96), MulDiv(height_dips, dpi, 96)};
        AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, static_cast<UINT>(dpi));
        SetWindowPos(g_window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    void click(int id) { SendMessageW(control(id), BM_CLICK, 0, 0); }

    // What the system does when the window reaches a monitor of another DPI:
    // WM_DPICHANGED with the window's rectangle for the same client area in
    // DIPs at the new DPI.
    void change_dpi(int new_dpi) {
        RECT client, frame;
        GetClientRect(g_window, &client);
        GetWindowRect(g_window, &frame);
        RECT suggested = {0, 0, MulDiv(MulDiv(client.right, 96, dpi), new_dpi, 96),
                          MulDiv(MulDiv(client.bottom, 96, dpi), new_dpi, 96)};
        AdjustWindowRectExForDpi(&suggested, WS_OVERLAPPEDWINDOW, FALSE, 0, static_cast<UINT>(new_dpi));
        OffsetRect(&suggested, frame.left - suggested.left, frame.top - suggested.top);
        dpi = new_dpi;
        SendMessageW(g_window, WM_DPICHANGED, MAKEWPARAM(new_dpi, new_dpi), reinterpret_cast<LPARAM>(&suggested));
    }
};

// ---- pictures ---------------------------------------------------------------

// The window as it is now against a full repaint of it, once the review is
// idle: no pixel may differ. The two pictures are kept, by the name, when
// some do. Inline: not every program of the review uses it.
inline void expect_as_repainted(const std::string& name) {
    wait_idle();
    RECT client;
    GetClientRect(g_window, &client);
    EXPECT_EQ(differing_from_repaint(g_window, [] { wait_idle(); },
                                     "picture-" + std::to_string(test_dpi()) + "-" + name),
              0)
        << "of " << client.right << " by " << client.bottom;
}

}  // namespace

#endif
