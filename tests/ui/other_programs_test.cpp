// Messages from other programs. Another program may send, post or notify a
// loop's announcement or exit to the window (a window mover announces the
// drags it makes, and may never send the exit), may send a message whose
// handling runs a loop, and may wait on what it sent. None of it may leave a
// click waiting for input that may never come, end a loop that runs, or
// leave a sender waiting past the pass it caused.
#include "loop_fixture.h"

#include <string>

namespace {

// Sends, notifies or posts from here, as another program would. What is
// sent next meets it with no message read in between, as a mover's own
// moves meet its announcement: a notification is handled before a message
// sent after it, at the same look at the queue; a posted one is waited for
// until the window has handled it.
void deliver(UINT message, delivery how) {
    LONG seen = g_announcements_seen;
    if (how == from_another_thread) {
        SendMessageW(g_window, message, FALSE, 0);
    } else if (how == notified) {
        ASSERT_TRUE(SendNotifyMessageW(g_window, message, FALSE, 0));
        return;
    } else {
        ASSERT_TRUE(PostMessageW(g_window, message, FALSE, 0));
    }
    for (int waited = 0; g_announcements_seen == seen; waited += 1) {
        ASSERT_LT(waited, 5000) << "the window was not handed the message";
        Sleep(1);
    }
}

const UINT loop_messages[] = {WM_ENTERSIZEMOVE, WM_ENTERMENULOOP, WM_EXITSIZEMOVE, WM_EXITMENULOOP};

std::string name_of_loop_message(UINT message) {
    return message == WM_ENTERSIZEMOVE   ? "WM_ENTERSIZEMOVE"
           : message == WM_ENTERMENULOOP ? "WM_ENTERMENULOOP"
           : message == WM_EXITSIZEMOVE  ? "WM_EXITSIZEMOVE"
                                         : "WM_EXITMENULOOP";
}

// With no loop behind them, each is followed by a click that shows at once;
// and a loop of the system afterwards is live as ever.
TEST_F(loops, AnnouncementsWithNoLoopBehindThemChangeNothing) {
    bool approved = false;
    for (UINT message : loop_messages)
        for (delivery how : {from_another_thread, posted, notified}) {
            SCOPED_TRACE(std::string(name_of(how)) + " " + name_of_loop_message(message));
            deliver(message, how);
            click(2);
            approved = !approved;
            EXPECT_EQ(label_text(count_label), approved_count(approved));
            wait_idle();
        }
    ASSERT_TRUE(PostMessageW(g_window, WM_SYSCOMMAND, SC_KEYMENU, ' '));
    ASSERT_TRUE(wait_until(in_menu, true)) << "no menu";
    wait_idle();
    click(2);
    EXPECT_EQ(label_text(count_label), approved_count(!approved));
    EXPECT_TRUE(in_menu()) << "the menu closed";
    EXPECT_TRUE(is_under_way(WM_SYSCOMMAND, SC_KEYMENU)) << "the menu closed";
    key(VK_ESCAPE);
    key(VK_ESCAPE);
    ASSERT_TRUE(wait_until(no_message_under_way, true)) << "the menu did not close";
}

// Exits from another program while a loop runs: the system menu, a keyboard
// size waiting for its first key (each opened by a message posted to the
// window or sent to it by another program), or a size or move that the
// left button drags. A click takes the mouse capture, which clears the
// system's move-size flag while the loop goes on; the exits come after a
// first click, or before it, while the system still reports the loop.
// Every click shows at once, and the loop goes on.
struct running {
    const char* name;
    UINT opener;      // the message whose default handling runs the loop
    WPARAM command;   // its wParam: the command, or the part pressed
    LPARAM lparam;
    bool (*in_it)();  // the system's flag for it, before any click
    bool dragged;     // the button held on the part and moved; otherwise the keyboard's
    int exits_before;  // the click the exits come before: the first (0) or the second (1)
};

void PrintTo(const running& r, std::ostream* out) { *out << r.name; }

const running running_loops[] = {
    {"system_menu", WM_SYSCOMMAND, SC_KEYMENU, ' ', in_menu, false, 1},
    {"size_waiting_for_its_first_key", WM_SYSCOMMAND, SC_SIZE, 0, in_move_size, false, 1},
    {"size_under_way", WM_NCLBUTTONDOWN, HTRIGHT, 0, in_move_size, true, 1},
    {"size_under_way_exits_first", WM_NCLBUTTONDOWN, HTRIGHT, 0, in_move_size, true, 0},
    {"move_under_way", WM_NCLBUTTONDOWN, HTCAPTION, 0, in_move_size, true, 1},
};

const running* g_running;
bool the_loop_goes_on() { return is_under_way(g_running->opener, g_running->command); }

struct exits : loops, testing::WithParamInterface<running> {};

TEST_P(exits, AnExitFromAnotherProgramLeavesTheLoopLive) {
    const running& r = GetParam();
    g_running = &r;
    bool approved = false;
    for (delivery opened : {posted, from_another_thread, pressed})
        for (delivery how : {from_another_thread, posted, notified}) {
            if ((opened == pressed) != r.dragged) continue;
            SCOPED_TRACE(std::string("opened ") + name_of(opened) + ", exits " + name_of(how));
            SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, TRUE, nullptr, 0);
            sender s{g_window, r.opener, r.command, r.lparam, nullptr};
            if (r.dragged) {
                ASSERT_TRUE(press_on(static_cast<int>(r.command))) << "no loop";
                drag_by(-MulDiv(8, dpi, 96), MulDiv(8, dpi, 96));
            } else {
                deliver_opening(&s, opened);
                ASSERT_TRUE(wait_until(r.in_it, true)) << "no loop";
                wait_idle();
            }
            ASSERT_TRUE(the_loop_goes_on()) << "no loop";
            for (int round = 0; round < 2; round++) {
                if (round == r.exits_before)
                    for (UINT exit : {WM_EXITMENULOOP, WM_EXITSIZEMOVE}) deliver(exit, how);
                click(2);
                approved = !approved;
                EXPECT_EQ(label_text(count_label), approved_count(approved))
                    << (round ? "after the exits" : "before them");
                wait_idle();
                EXPECT_TRUE(the_loop_goes_on()) << "the loop ended";
            }
            if (r.dragged) {
                let_go_of_the_drag();
            } else {
                key(VK_ESCAPE);
                key(VK_ESCAPE);
            }
            ASSERT_TRUE(wait_until(no_message_under_way, true)) << "the loop did not end";
            if (opened == from_another_thread) {
                ASSERT_TRUE(answered(&s));
            }
            wait_idle();
        }
}

INSTANTIATE_TEST_SUITE_P(running_loops, exits, testing::ValuesIn(running_loops),
                         [](const testing::TestParamInfo<running>& info) { return std::string(info.param.name); });

// Another program's BM_CLICK (automation, a screen reader) and SetWindowPos
// (a window mover) return once the pass they caused is on the screen, as
// they do with a plain program: read straight after the call, with no wait.
TEST_F(loops, ASenderIsAnsweredAfterThePassItCaused) {
    click(2);
    EXPECT_EQ(label_text(count_label), L"1 / 3 approved");
    EXPECT_EQ(label_text(state_label), L"Approved");
    for (int width : {400, 700}) {
        SCOPED_TRACE("a client area " + std::to_string(width) + " DIPs wide");
        forget_moves();
        resize_client(width);
        expect_laid_out(dpi);
        expect_each_control_moved_once_at_most();
    }
    expect_as_repainted("sent-resize");
}

}  // namespace
