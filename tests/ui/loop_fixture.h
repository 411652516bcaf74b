// The review inside the system's own modal loops: sizing and moving the
// window, its menus, a caption button held, other programs' messages and
// other components' loops. On a display without a window manager Wine's
// user32 runs the same loops as Windows: a drag with the left button held
// (real input, through SendInput), the system menu's "Size" and "Move" from
// the keyboard (8 pixels per arrow key, Return or Escape to end), a menu.
// While a loop runs, every change must reach the screen at once, as it does
// outside one, and the loop must go on. Where Wine's loop itself differs
// from Windows, the difference is named in wine_behaviours.h.
//
// What a test sees is what anyone outside sees: the labels read straight
// after a sent click returns, the message that opened a loop not yet
// returned (the window is subclassed on the review's thread for that), the
// system's own flags, the controls' rectangles, the pictures.
#ifndef VESK_UI_LOOP_FIXTURE_H
#define VESK_UI_LOOP_FIXTURE_H

#include "review_thread.h"
#include "wine_behaviours.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

inline DWORD gui_flags() {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(g_review_thread, &info);
    return info.flags;
}

inline bool in_move_size() { return (gui_flags() & GUI_INMOVESIZE) != 0; }
inline bool in_menu() { return (gui_flags() & GUI_INMENUMODE) != 0; }

inline HWND capture() {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(g_review_thread, &info);
    return info.hwndCapture;
}

inline bool captured() { return capture() == g_window; }

// The loop's state is the review thread's, read from here: polled, 5 s at most.
inline bool wait_until(bool (*condition)(), bool wanted) {
    for (int waited = 0; waited < 5000; waited += 10) {
        if (condition() == wanted) return true;
        Sleep(10);
    }
    return false;
}

inline void key(WPARAM vk) { ASSERT_TRUE(PostMessageW(g_window, WM_KEYDOWN, vk, 0)); }

// The client area and the controls' rectangles at one moment.
const int layout_ids[] = {101, 102, 103, 104, 1, 2, 3};
struct snapshot {
    RECT client;
    RECT of[7];  // by layout_ids
};

inline snapshot take_snapshot() {
    snapshot now = {};
    GetClientRect(g_window, &now.client);
    for (int i = 0; i < 7; i++) now.of[i] = child_rect(GetDlgItem(g_window, layout_ids[i]));
    return now;
}

// The controls where the review's layout puts them for the client width, as
// the review sees it (ui_width): a column of at most 640 DIPs, 20 from each
// edge, centred in wider windows, with "Toggle approval" beside "Next item"
// from 520 DIPs on and under it below. Empty when they are; else what is not.
inline std::string layout_error(const snapshot& s, int dpi) {
    int width = MulDiv(s.client.right, 96, dpi);
    int content = std::min(std::max(width - 40, 0), 640);
    int x = (width - content) / 2;
    std::string at = " (client width " + std::to_string(width) + " DIPs at " + std::to_string(dpi) + " DPI)";
    const RECT& heading = s.of[0];
    if (heading.left != MulDiv(x, dpi, 96) || heading.right != MulDiv(x + content, dpi, 96))
        return "the heading at " + describe(heading) + at;
    const RECT& next = s.of[4];
    const RECT& toggle = s.of[5];
    if (next.bottom - next.top != MulDiv(44, dpi, 96)) return "\"Next item\" at " + describe(next) + at;
    bool two_columns = content + 12 >= 2 * 246;
    if (two_columns ? toggle.top != next.top : toggle.top <= next.bottom)
        return std::string(two_columns ? "not two columns" : "not one column") + at;
    for (int i = 0; i < 7; i++)
        if (s.of[i].right > s.client.right) return "control " + std::to_string(layout_ids[i]) + " cut off" + at;
    return "";
}

inline std::string layout_error(int dpi) { return layout_error(take_snapshot(), dpi); }

inline void expect_laid_out(int dpi) { EXPECT_EQ(layout_error(dpi), ""); }

// ---- what is under way on the review's thread --------------------------------
//
// The review's window is subclassed on its own thread, so that the messages
// to it that have not yet returned are known at any moment: a loop that a
// message opened goes on while that message is under way.

struct under_way {
    UINT message;
    WPARAM wparam;
};

under_way g_stack[64];
int g_depth;
WNDPROC g_review_proc;

inline bool no_message_under_way() { return g_depth == 0; }

inline bool is_under_way(UINT message, WPARAM wparam) {
    for (int i = 0; i < g_depth && i < 64; i++)
        if (g_stack[i].message == message && g_stack[i].wparam == wparam) return true;
    return false;
}

// The test's own messages to the window, for which the subclass below plays
// another component of the process: a menu of its own (a loop that no
// message of the system opens, which only announces itself), a loop that
// says nothing at all, a message box; and a message the window's own thread
// sends, as a component there does. The taskbar's message for a window's
// system menu is not in the headers.
enum {
    subclass_request = WM_APP + 21,
    own_menu_request = WM_APP + 22,
    quiet_loop_request = WM_APP + 23,
    box_request = WM_APP + 24,
    send_request = WM_APP + 25,
    popup_system_menu = 0x0313
};

// What the window's own thread sends on a send_request.
struct message_to_send {
    HWND to;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
};
message_to_send g_to_send;

// A menu of the test's own, run where the review's window procedure does
// not see it start: only the menu's own announcement tells the review.
inline void run_own_menu(HWND hwnd) {
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 1, L"Nothing");
    RECT frame;
    GetWindowRect(hwnd, &frame);
    TrackPopupMenu(menu, TPM_RETURNCMD, (frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2, 0, hwnd,
                   nullptr);
    DestroyMenu(menu);
}

// A loop of the test's own that announces nothing and sets no flag of the
// system's: it reads and dispatches the thread's messages until g_quiet_end
// is set, and then ends without reading another. g_quiet_running says it runs.
HANDLE g_quiet_end;
volatile bool g_quiet_running;
inline void run_quiet_loop() {
    g_quiet_running = true;
    while (WaitForSingleObject(g_quiet_end, 0) != WAIT_OBJECT_0) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(1, &g_quiet_end, FALSE, INFINITE, QS_ALLINPUT);
    }
    g_quiet_running = false;
}

inline bool quiet_loop_runs() { return g_quiet_running; }

inline HWND test_box() {
    HWND box = FindWindowW(L"#32770", L"Test box");
    return box && GetWindowThreadProcessId(box, nullptr) == g_review_thread ? box : nullptr;
}

inline bool box_up() { return test_box() != nullptr; }

// How many loop announcements and exits the window has been handed.
volatile LONG g_announcements_seen;
// The window has had its WM_DESTROY; messages the thread read since.
volatile bool g_destroyed;
volatile LONG g_reads_after_the_end;

inline LRESULT CALLBACK noting_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (g_depth < 64) g_stack[g_depth] = under_way{message, wparam};
    g_depth++;
    if (message == WM_ENTERSIZEMOVE || message == WM_EXITSIZEMOVE || message == WM_ENTERMENULOOP ||
        message == WM_EXITMENULOOP)
        InterlockedIncrement(&g_announcements_seen);
    if (message == WM_DESTROY) g_destroyed = true;
    LRESULT result = 0;
    if (message == own_menu_request)
        run_own_menu(hwnd);
    else if (message == quiet_loop_request)
        run_quiet_loop();
    else if (message == box_request)
        MessageBoxW(hwnd, L"A box of another component", L"Test box", MB_OK);
    else if (message == send_request)
        result = SendMessageW(g_to_send.to, g_to_send.message, g_to_send.wparam, g_to_send.lparam);
    else
        result = CallWindowProcW(g_review_proc, hwnd, message, wparam, lparam);
    g_depth--;
    return result;
}

// Each control's moves (WM_WINDOWPOSCHANGED), by id: a layout moves each
// control once at most. And the moves made while the WM_SIZE of a DPI
// change's own resize is under way: the change is one event, laid out as it
// returns, not as the resize inside it does.
int g_moves_of[max_id];
int g_moves_inside_the_dpi_changes_resize;

inline bool dpi_changes_resize_under_way() {
    bool in_change = false;
    for (int i = 0; i < g_depth && i < 64; i++) {
        if (g_stack[i].message == WM_DPICHANGED) in_change = true;
        if (in_change && g_stack[i].message == WM_SIZE) return true;
    }
    return false;
}

inline LRESULT CALLBACK move_hook(int code, WPARAM wparam, LPARAM lparam) {
    const CWPSTRUCT* call = reinterpret_cast<const CWPSTRUCT*>(lparam);
    if (code == HC_ACTION && call->message == WM_WINDOWPOSCHANGED && is_control(call->hwnd)) {
        g_moves_of[id_of(call->hwnd)]++;
        if (dpi_changes_resize_under_way()) g_moves_inside_the_dpi_changes_resize++;
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

inline void expect_each_control_moved_once_at_most() {
    for (int id : {101, 102, 103, 104, 1, 2, 3}) EXPECT_LE(g_moves_of[id], 1) << "control " << id;
}

inline void forget_moves() {
    for (int& n : g_moves_of) n = 0;
    g_moves_inside_the_dpi_changes_resize = 0;
}

// The client area and the controls as each WM_SIZE (other than a minimise)
// and WM_DPICHANGED returns to whoever sent it.
struct at_return {
    UINT message;
    snapshot laid_out;
};
std::vector<at_return> g_returns;

inline LRESULT CALLBACK return_hook(int code, WPARAM wparam, LPARAM lparam) {
    const CWPRETSTRUCT* call = reinterpret_cast<const CWPRETSTRUCT*>(lparam);
    if (code == HC_ACTION && call->hwnd == g_window &&
        ((call->message == WM_SIZE && call->wParam != SIZE_MINIMIZED) || call->message == WM_DPICHANGED))
        g_returns.push_back(at_return{call->message, take_snapshot()});
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

// The last return of that message, laid out for the DPI in force.
inline void expect_laid_out_as_it_returned(UINT message, int dpi) {
    for (size_t i = g_returns.size(); i-- > 0;)
        if (g_returns[i].message == message) {
            EXPECT_EQ(layout_error(g_returns[i].laid_out, dpi), "") << "as the message returned";
            return;
        }
    ADD_FAILURE() << "the message did not come";
}

inline LRESULT CALLBACK subclass_hook(int code, WPARAM removed, LPARAM lparam) {
    MSG* msg = reinterpret_cast<MSG*>(lparam);
    if (code == HC_ACTION && removed == PM_REMOVE && g_destroyed) InterlockedIncrement(&g_reads_after_the_end);
    if (code == HC_ACTION && removed == PM_REMOVE && !msg->hwnd && msg->message == subclass_request) {
        g_review_proc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(g_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(noting_proc)));
        msg->message = WM_NULL;
    }
    return CallNextHookEx(nullptr, code, removed, lparam);
}

struct loops : review {
    void SetUp() override {
        review::SetUp();
        ASSERT_NE(SetWindowsHookExW(WH_GETMESSAGE, subclass_hook, nullptr, g_review_thread), nullptr);
        ASSERT_NE(SetWindowsHookExW(WH_CALLWNDPROC, move_hook, nullptr, g_review_thread), nullptr);
        ASSERT_NE(SetWindowsHookExW(WH_CALLWNDPROCRET, return_hook, nullptr, g_review_thread), nullptr);
        ASSERT_TRUE(PostThreadMessageW(g_review_thread, subclass_request, 0, 0));
        wait_idle();
        ASSERT_NE(g_review_proc, nullptr);
        g_quiet_end = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ASSERT_NE(g_quiet_end, nullptr);
    }
    void TearDown() override {
        review::TearDown();
        if (g_quiet_end) CloseHandle(g_quiet_end);
        g_quiet_end = nullptr;
    }
};

// ---- how a message comes --------------------------------------------------------

// posted: PostMessage, as the system posts input and a program may post;
// sent: SendMessage from the window's own thread, as another component there
// does; from_another_thread: SendMessage from a thread of its own, as
// another program does, which then waits for the answer; notified:
// SendNotifyMessage from another thread; pressed: real input (the pointer
// and the left button), the message the system makes of it.
enum delivery { posted, sent, from_another_thread, notified, pressed };

inline const char* name_of(delivery how) {
    return how == posted                ? "posted"
           : how == sent                ? "sent"
           : how == from_another_thread ? "from_another_thread"
           : how == notified            ? "notified"
                                        : "pressed";
}

// Sends a message to a window from a thread of its own, as another program
// does, and waits for the answer there.
struct sender {
    HWND to;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    HANDLE thread;
};

inline DWORD WINAPI send_from_a_thread(void* s) {
    sender* what = static_cast<sender*>(s);
    SendMessageW(what->to, what->message, what->wparam, what->lparam);
    return 0;
}

inline void start(sender* s) { s->thread = CreateThread(nullptr, 0, send_from_a_thread, s, 0, nullptr); }

inline bool answered(sender* s) {
    bool done = s->thread && WaitForSingleObject(s->thread, 10000) == WAIT_OBJECT_0;
    if (s->thread) CloseHandle(s->thread);
    s->thread = nullptr;
    return done;
}

// Delivers a message that does not return at once (it may run a loop):
// posted, sent on the window's own thread, or from another thread (whose
// sender is kept to be answered later).
inline void deliver_opening(sender* s, delivery how) {
    if (how == from_another_thread) {
        start(s);
    } else if (how == sent) {
        g_to_send = message_to_send{s->to, s->message, s->wparam, s->lparam};
        ASSERT_TRUE(PostMessageW(g_window, send_request, 0, 0));
    } else {
        ASSERT_TRUE(PostMessageW(s->to, s->message, s->wparam, s->lparam));
    }
}

// ---- the frame, and the pointer on it --------------------------------------------

// A point of the window's frame where the system finds this part (a hit-test
// code), in screen coordinates: asked of the window along the middle lines
// of the title bar and of each edge.
inline bool point_on(int part, POINT* at) {
    RECT f, c;
    GetWindowRect(g_window, &f);
    GetClientRect(g_window, &c);
    MapWindowPoints(g_window, nullptr, reinterpret_cast<POINT*>(&c), 2);
    int border = c.left - f.left;
    struct line {
        int x, y, dx, dy;
    } lines[] = {
        {f.left, (f.top + c.top) / 2, 1, 0},        // the title bar
        {f.left, f.top + border / 2, 1, 0},         // the top edge
        {f.left, (c.bottom + f.bottom) / 2, 1, 0},  // the bottom edge
        {f.left + border / 2, f.top, 0, 1},         // the left edge
        {(c.right + f.right) / 2, f.top, 0, 1},     // the right edge
    };
    for (const line& l : lines)
        for (POINT p = {l.x, l.y}; p.x < f.right && p.y < f.bottom; p.x += l.dx, p.y += l.dy)
            if (SendMessageW(g_window, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)) == part) {
                *at = p;
                return true;
            }
    return false;
}

// Presses the left button on a part of the frame (the caption, an edge),
// with the window drawn live as Windows does by default (the setting is
// this process's own), and waits until the system's size or move loop runs.
// The frame is out of the window's reach on the bare display
// (wine_behaviours.h), so the button goes down in the client area, right of
// the controls (where a drag to the left has room), and the press on the
// part is posted as the system makes it: the thread's key state says the
// button is down, as a person's press on the frame leaves it, and the loop
// takes the pointer's moves from where it is.
inline bool press_on(int part) {
    SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, TRUE, nullptr, 0);
    POINT on;
    if (!point_on(part, &on)) {
        ADD_FAILURE() << "no point of the frame is part " << part;
        return false;
    }
    RECT client;
    GetClientRect(g_window, &client);
    POINT beside = {client.right - MulDiv(8, static_cast<int>(GetDpiForWindow(g_window)), 96), client.bottom / 2};
    if (ChildWindowFromPointEx(g_window, beside, CWP_SKIPINVISIBLE) != g_window) {
        ADD_FAILURE() << "a control is beside the controls";
        return false;
    }
    ClientToScreen(g_window, &beside);
    press_left_at(beside);
    g_left_held = true;
    wait_idle();
    if (!PostMessageW(g_window, WM_NCLBUTTONDOWN, part, MAKELPARAM(on.x, on.y))) return false;
    return wait_until(in_move_size, true);
}

// The held pointer moved by so many pixels, and the review idle after it.
inline void drag_by(int dx, int dy) {
    POINT at = pointer_position();
    move_pointer(POINT{at.x + dx, at.y + dy});
    wait_idle();
}

// Lets go of the held button where the pointer is. A click sent meanwhile
// has taken the capture from the system's loop (the button pressed takes it,
// and lets it go), so the button's up then reaches the window under the
// pointer: as WM_NCLBUTTONUP on the frame, which Wine 8's loop passes over.
// The WM_LBUTTONUP posted with it is what the loop's capture would have
// had; it comes first (a posted message before input), and the real one
// after it finds no loop.
inline void let_go_of_the_drag() {
    POINT at = pointer_position();
    let_go_left_at(at);
    g_left_held = false;
    ScreenToClient(g_window, &at);
    PostMessageW(g_window, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
}

// The client area's centre, where a held button is let go so that nothing
// is chosen; in screen coordinates too, when asked.
inline POINT client_centre(POINT* screen) {
    RECT client;
    GetClientRect(g_window, &client);
    POINT at = {client.right / 2, client.bottom / 2};
    if (screen) {
        *screen = at;
        ClientToScreen(g_window, screen);
    }
    return at;
}

// Presses the minimise box, the pointer over the client area, and waits
// until the system tracks the press.
inline bool hold_minimise_box() {
    POINT screen;
    client_centre(&screen);
    SetCursorPos(screen.x, screen.y);
    return PostMessageW(g_window, WM_NCLBUTTONDOWN, HTMINBUTTON, MAKELPARAM(screen.x, screen.y)) &&
           wait_until(captured, true);
}

// Lets a posted press go over the client area, away from its box.
inline void let_go_away() {
    POINT at = client_centre(nullptr);
    PostMessageW(g_window, WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
    PostMessageW(g_window, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
}

inline std::wstring approved_count(bool approved) { return approved ? L"1 / 3 approved" : L"0 / 3 approved"; }

}  // namespace

#endif
