// What other code does to the window, against the caller's loop: another
// component of the process ending the window inside the caller's pass, and
// another program hiding the window, maximised, between two events.
#include "review_thread.h"

namespace {

// ---- the end inside the pass -------------------------------------------------

// How a label's subclass (another component's code inside the pass, as an
// input method or an accessibility hook may be) lets the window end as the
// label takes its text.
enum how_it_ends {
    destroyed,        // it destroys the window itself
    closed_meanwhile  // it waits on a thread, which sends the window WM_CLOSE
};

struct end_case {
    const char* name;
    how_it_ends how;
};

const end_case end_cases[] = {
    {"destroys_the_window", destroyed},
    {"waits_while_another_thread_closes_it", closed_meanwhile},
};

void PrintTo(const end_case& c, std::ostream* out) { *out << c.name; }

WNDPROC g_label_proc;
how_it_ends g_how;
bool g_ending_armed;

DWORD WINAPI send_close(void* window) {
    SendMessageW(static_cast<HWND>(window), WM_CLOSE, 0, 0);
    return 0;
}

// As a component that waits on another thread does (a modal wait of COM's):
// what other threads send meanwhile is handled.
void wait_handling_sent(HANDLE thread) {
    while (WaitForSingleObject(thread, 0) == WAIT_TIMEOUT) {
        MsgWaitForMultipleObjectsEx(1, &thread, INFINITE, QS_SENDMESSAGE, MWMO_INPUTAVAILABLE);
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

LRESULT CALLBACK ending_label(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    LRESULT result = CallWindowProcW(g_label_proc, hwnd, message, wparam, lparam);
    if (message == WM_SETTEXT && g_ending_armed) {
        g_ending_armed = false;
        HWND window = GetParent(hwnd);
        if (g_how == destroyed) {
            DestroyWindow(window);
        } else {
            HANDLE closer = CreateThread(nullptr, 0, send_close, window, 0, nullptr);
            wait_handling_sent(closer);
            CloseHandle(closer);
        }
    }
    return result;
}

struct the_end_in_the_pass : testing::TestWithParam<end_case> {};

// The pass that a layout asks for sets the label's text, then moves the
// controls: the window ends in between, and the rest of the pass meets dead
// controls. That is the end, as from anywhere else, and no failure: ui_next
// returns 0 and no box comes up (the harness's watchdog reports a box).
TEST_P(the_end_in_the_pass, ReturnsZeroWithNoBox) {
    ui_open("End");
    ui_label(101, "before", 10, 10, 300, 30, 0);
    ui_button(1, "Button", 10, 50, 100, 30);
    ASSERT_EQ(next_event(), -1);
    HWND window = main_window();
    g_how = GetParam().how;
    g_label_proc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(control(101), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ending_label)));
    ASSERT_NE(g_label_proc, nullptr);

    g_ending_armed = true;
    ui_label(101, "after", 20, 20, 300, 30, 0);
    ui_button(1, "Button", 20, 60, 100, 30);
    EXPECT_EQ(next_event(), 0);
    EXPECT_FALSE(g_ending_armed) << "the label was not given its text";
    EXPECT_FALSE(IsWindow(window));
}

// The whole review, when the window ends inside the pass of a layout that
// puts back a label's text another program changed: its run ends with exit
// code 0 (the fixture's teardown checks it), and no box comes up.
TEST_F(review, TheWindowEndedInsideALayoutsPassEndsTheRunWithZero) {
    SetWindowTextW(control(count_label), L"set by another program");
    g_how = destroyed;
    g_label_proc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        control(count_label), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ending_label)));
    ASSERT_NE(g_label_proc, nullptr);
    g_ending_armed = true;
    // From a thread of its own: the review never answers the resize, since
    // its loop is not resumed after the end.
    HANDLE mover = CreateThread(
        nullptr, 0, [](void* self) -> DWORD {
            static_cast<review*>(self)->resize_client(480);
            return 0;
        },
        this, 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0) << "the review did not end";
    EXPECT_FALSE(g_ending_armed) << "the label was not given its text back";
    CloseHandle(mover);
}

INSTANTIATE_TEST_SUITE_P(label_subclass, the_end_in_the_pass, testing::ValuesIn(end_cases),
                         [](const testing::TestParamInfo<end_case>& info) { return info.param.name; });

// ---- hidden by another program ------------------------------------------------

// A tray tool or a boss key maximises the window and hides it. A click that
// comes then (an automation tool's) is handled as ever, and the window stays
// as that program left it: hidden and maximised. Only the first ui_next
// shows the window.
TEST(HiddenByAnotherProgram, AClickLeavesTheWindowHiddenAndMaximised) {
    ui_open("Hidden");
    ui_label(101, "0 clicks", 10, 10, 300, 30, 0);
    ui_button(1, "Button", 10, 50, 100, 30);
    ASSERT_EQ(next_event(), -1);
    HWND window = main_window();
    ASSERT_TRUE(IsWindowVisible(window));

    ShowWindow(window, SW_MAXIMIZE);
    ASSERT_EQ(next_event(), -1);
    ShowWindow(window, SW_HIDE);
    ASSERT_TRUE(IsZoomed(window));
    // Not fatal: a -1 here is the restore of a window shown again.
    EXPECT_EQ(next_event_or_sentinel(), sentinel_id);

    HANDLE sender = CreateThread(nullptr, 0, send_click, control(1), 0, nullptr);
    ASSERT_EQ(next_event(), 1);
    ui_set_text(101, "1 click");
    int64_t event = next_event_or_sentinel();
    EXPECT_EQ(text_of(control(101)), L"1 click");
    EXPECT_FALSE(IsWindowVisible(window)) << "shown again";
    EXPECT_TRUE(IsZoomed(window)) << "restored";
    ASSERT_EQ(event, sentinel_id);
    EXPECT_EQ(WaitForSingleObject(sender, 10000), WAIT_OBJECT_0) << "the click was not answered";
    CloseHandle(sender);
}

}  // namespace
