// Without a fiber for the message loop (CreateFiberEx made to fail, in the
// test build of the library only), ui_next runs the loop on the caller's
// stack as it always did: no error box, the same events, and a size drag of
// the system's holds ui_next until it ends, then gives one layout.
#include "../harness.h"

#include "arm.h"

namespace {

DWORD g_test_thread = GetCurrentThreadId();

bool in_drag(DWORD thread) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(thread, &info);
    return (info.flags & GUI_INMOVESIZE) != 0;
}

// The press taken from the queue by the window's thread: its key state then
// says the button is down.
volatile bool g_pressed;
LRESULT CALLBACK press_hook(int code, WPARAM removed, LPARAM lparam) {
    if (code == HC_ACTION && removed == PM_REMOVE && reinterpret_cast<MSG*>(lparam)->message == WM_LBUTTONDOWN)
        g_pressed = true;
    return CallNextHookEx(nullptr, code, removed, lparam);
}

// The right edge dragged with the left button held, two steps of 8 pixels,
// from another thread, as a person drags: the button held keeps the
// system's size loop going under every Wine. On the bare display the frame
// is not the window's (../wine_behaviours.h): the button goes down in the
// client area and the press on the edge is posted as the system makes it;
// the loop takes the pointer's moves from where it is. Each step waits
// until the loop has resized the window. Which way the first step goes is
// not asserted: the loop starts from the position of the message that
// opened it (Wine's sys_command_size_move, dlls/win32u/defwnd.c), which for
// a posted press was now and then not the pointer's (the window widened by
// 300 pixels, 2 runs in about 10 under Wine 8).
DWORD WINAPI drag_the_edge(void* thread) {
    DWORD id = *static_cast<DWORD*>(thread);
    HWND window = main_window_of(id);
    RECT frame, client;
    GetWindowRect(window, &frame);
    GetClientRect(window, &client);
    POINT beside = {client.right - 4, client.bottom - 4};
    ClientToScreen(window, &beside);
    press_left_at(beside);
    for (int waited = 0; !g_pressed && waited < 5000; waited += 10) Sleep(10);
    POINT edge = {frame.right - 1, (frame.top + frame.bottom) / 2};
    PostMessageW(window, WM_NCLBUTTONDOWN, HTRIGHT, MAKELPARAM(edge.x, edge.y));
    POINT at = beside;
    for (int waited = 0; !in_drag(id) && waited < 5000; waited += 10) Sleep(10);
    for (int step = 1; step <= 2; step++) {
        RECT before, now;
        GetClientRect(window, &before);
        at.x -= 8;
        move_pointer(at);
        for (int waited = 0; waited < 4000; waited += 10) {
            GetClientRect(window, &now);
            if (now.right != before.right) break;
            Sleep(10);
        }
    }
    let_go_left_at(at);
    return 0;
}

TEST(LoopFallback, WithoutAFiberTheLoopRunsOnTheCallersStack) {
    inject_fail(call_fiber, 1);
    ui_open("Fallback");
    ui_button(1, "Button", 10, 10, 100, 30);
    ASSERT_EQ(next_event(), -1);  // the layout that opening leaves, before any wait
    HWND window = main_window();
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), reinterpret_cast<LPARAM>(control(1)));
    EXPECT_EQ(next_event(), 1);
    EXPECT_FALSE(IsThreadAFiber()) << "the thread was left a fiber";

    SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, TRUE, nullptr, 0);
    RECT client;
    GetClientRect(window, &client);
    HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, press_hook, nullptr, GetCurrentThreadId());
    HANDLE drag = CreateThread(nullptr, 0, drag_the_edge, &g_test_thread, 0, nullptr);
    EXPECT_EQ(next_event(), -1);
    WaitForSingleObject(drag, INFINITE);
    CloseHandle(drag);
    UnhookWindowsHookEx(hook);
    EXPECT_FALSE(in_drag(g_test_thread)) << "returned inside the drag";
    RECT after;
    GetClientRect(window, &after);
    EXPECT_NE(after.right, client.right) << "the drag did not resize the window";
    EXPECT_EQ(next_event_or_sentinel(), sentinel_id) << "one layout for the whole drag";
}

// A loop that says nothing of itself, run by another component inside a
// message that another program sent: it reads and dispatches what comes
// until told to end.
enum { quiet_loop_request = WM_APP + 23 };
WNDPROC g_library_proc;
HANDLE g_quiet_end;
volatile bool g_quiet_loop_runs;

LRESULT CALLBACK quiet_loop_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message != quiet_loop_request) return CallWindowProcW(g_library_proc, hwnd, message, wparam, lparam);
    g_quiet_loop_runs = true;
    while (WaitForSingleObject(g_quiet_end, 0) != WAIT_OBJECT_0) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        MsgWaitForMultipleObjects(1, &g_quiet_end, FALSE, INFINITE, QS_ALLINPUT);
    }
    return 0;
}

// Clicks the button inside the quiet loop and, once the click is answered,
// ends that loop.
DWORD WINAPI run_quiet_loop_then_click(void* button) {
    for (int waited = 0; !g_quiet_loop_runs && waited < 5000; waited += 10) Sleep(10);
    SendMessageW(static_cast<HWND>(button), BM_CLICK, 0, 0);
    SetEvent(g_quiet_end);
    return 0;
}

DWORD WINAPI send_quiet_loop(void* window) {
    SendMessageW(static_cast<HWND>(window), quiet_loop_request, 0, 0);
    return 0;
}

// The click made inside the other loop comes as the message that ran that
// loop returns, with nothing queued after it.
TEST(LoopFallback, AClickInsideAnotherLoopComesWhenThatLoopEnds) {
    inject_fail(call_fiber, 1);
    ui_open("Fallback");
    ui_button(1, "Button", 10, 10, 100, 30);
    ASSERT_EQ(next_event(), -1);
    HWND window = main_window();
    drain_posted();
    g_quiet_end = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_library_proc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(quiet_loop_proc)));
    HANDLE loop = CreateThread(nullptr, 0, send_quiet_loop, window, 0, nullptr);
    HANDLE clicker = CreateThread(nullptr, 0, run_quiet_loop_then_click, control(1), 0, nullptr);
    EXPECT_EQ(next_event(5000), 1) << "the click waits for later input";
    HANDLE both[2] = {loop, clicker};
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 10000), WAIT_OBJECT_0);
    CloseHandle(loop);
    CloseHandle(clicker);
    CloseHandle(g_quiet_end);
}

}  // namespace
