// The review inside the system's own modal loops: sizing and moving the
// window, and its system menu. On a display without a window manager Wine's
// user32 runs the same loops as Windows, driven here by the keyboard: the
// loop starts with WM_SYSCOMMAND, moves 8 pixels per arrow key and ends on
// Return. While such a loop runs, every change must reach the caller's loop
// and the screen at once, as it does outside one.
#include "review_thread.h"

#include <algorithm>

namespace {

DWORD gui_flags() {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(g_review_thread, &info);
    return info.flags;
}

bool in_move_size() { return (gui_flags() & GUI_INMOVESIZE) != 0; }
bool in_menu() { return (gui_flags() & GUI_INMENUMODE) != 0; }

// The loop's state is the review thread's, read from here: polled, 5 s at most.
bool wait_until(bool (*condition)(), bool wanted) {
    for (int waited = 0; waited < 5000; waited += 10) {
        if (condition() == wanted) return true;
        Sleep(10);
    }
    return false;
}

void key(WPARAM vk) { ASSERT_TRUE(PostMessageW(g_window, WM_KEYDOWN, vk, 0)); }

// A size or move loop from the keyboard, as the system menu starts one. The
// loop takes each key's position as the pointer's, and moves the pointer 8
// pixels per arrow key from there; so the pointer starts on the point that
// is moved, the right edge's middle for a size, and the loop is told it.
// The window is drawn live during the loop, as Windows does by default (the
// setting is this process's own).
bool start_loop(WPARAM command) {
    SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, TRUE, nullptr, 0);
    RECT frame;
    GetWindowRect(g_window, &frame);
    POINT at = {(command & 0xFFF0) == SC_SIZE ? frame.right - 1 : (frame.left + frame.right) / 2,
                (frame.top + frame.bottom) / 2};
    SetCursorPos(at.x, at.y);
    PostMessageW(g_window, WM_SYSCOMMAND, command, MAKELPARAM(at.x, at.y));
    if (!wait_until(in_move_size, true)) return false;
    wait_idle();
    return true;
}

// The controls where the review's layout puts them for the client width, as
// the review sees it (ui_width): a column of at most 640 DIPs, 20 from each
// edge, centred in wider windows, with "Toggle approval" beside "Next item"
// from 520 DIPs on and under it below.
void expect_laid_out(int dpi) {
    RECT client;
    GetClientRect(g_window, &client);
    int width = MulDiv(client.right, 96, dpi);
    int content = std::min(std::max(width - 40, 0), 640);
    int x = (width - content) / 2;
    SCOPED_TRACE("client width " + std::to_string(width) + " DIPs at " + std::to_string(dpi) + " DPI");
    RECT heading = child_rect(GetDlgItem(g_window, 101));
    EXPECT_EQ(heading.left, MulDiv(x, dpi, 96));
    EXPECT_EQ(heading.right, MulDiv(x + content, dpi, 96));
    RECT next = child_rect(GetDlgItem(g_window, 1));
    RECT toggle = child_rect(GetDlgItem(g_window, 2));
    EXPECT_EQ(next.bottom - next.top, MulDiv(44, dpi, 96));
    if (content + 12 >= 2 * 246)
        EXPECT_EQ(toggle.top, next.top) << "two columns";
    else
        EXPECT_GT(toggle.top, next.bottom) << "one column";
    for (int id : {101, 102, 103, 104, 1, 2, 3}) {
        RECT r = child_rect(GetDlgItem(g_window, id));
        EXPECT_LE(r.right, client.right) << "control " << id << " cut off";
    }
}

TEST_F(review, TheControlsFollowASizeDragStepByStep) {
    // The right edge pulled in from two columns to one.
    ASSERT_TRUE(start_loop(SC_SIZE | WMSZ_RIGHT));
    RECT client;
    GetClientRect(g_window, &client);
    int steps = 0;
    while (MulDiv(client.right, 96, dpi) >= 480) {
        ASSERT_LT(++steps, 40) << "the edge does not follow the keys";
        LONG before = client.right;
        tally t = measure([] { key(VK_LEFT); });
        ASSERT_TRUE(in_move_size()) << "the drag ended";
        GetClientRect(g_window, &client);
        ASSERT_LT(client.right, before);
        expect_laid_out(dpi);
        EXPECT_EQ(t.texts, 0);
        EXPECT_LE(t.erases, 1);
        for (int id : label_ids) EXPECT_LE(t.drawn[id], 1) << "label " << id << " drawn again";
        expect_as_repainted("drag-" + std::to_string(steps));
    }
    key(VK_RETURN);
    ASSERT_TRUE(wait_until(in_move_size, false)) << "the drag did not end";
    wait_idle();
    expect_laid_out(dpi);
}

TEST_F(review, ADpiChangeDuringAMoveRescalesAtOnce) {
    ASSERT_TRUE(start_loop(SC_MOVE));
    key(VK_RIGHT);
    wait_idle();
    // As the system does on reaching a monitor of another DPI mid-move; sent,
    // so handled in full when it returns.
    change_dpi(dpi * 3 / 2);
    ASSERT_TRUE(in_move_size()) << "the move ended";
    expect_laid_out(dpi);
    expect_as_repainted("move-dpi");
    key(VK_RETURN);
    ASSERT_TRUE(wait_until(in_move_size, false)) << "the move did not end";
}

TEST_F(review, AClickWhileTheSystemMenuIsOpenShowsAtOnce) {
    ASSERT_TRUE(PostMessageW(g_window, WM_SYSCOMMAND, SC_KEYMENU, ' '));
    ASSERT_TRUE(wait_until(in_menu, true)) << "no menu";
    // Sent from here, as automation does: handled in full when it returns.
    click(2);
    EXPECT_TRUE(in_menu()) << "the click closed the menu";
    EXPECT_EQ(label_text(count_label), L"1 / 3 approved");
    EXPECT_EQ(label_text(state_label), L"Approved");
    expect_as_repainted("menu-click");
    key(VK_ESCAPE);
    key(VK_ESCAPE);
    ASSERT_TRUE(wait_until(in_menu, false)) << "the menu did not close";
    wait_idle();
    EXPECT_EQ(label_text(count_label), L"1 / 3 approved");
}

TEST_F(review, ClosingTheWindowDuringADragEndsTheRun) {
    ASSERT_TRUE(start_loop(SC_SIZE | WMSZ_RIGHT));
    key(VK_LEFT);
    wait_idle();
    // Another program's WM_CLOSE; no answer comes once the run has ended.
    DWORD_PTR answer;
    SendMessageTimeoutW(g_window, WM_CLOSE, 0, 0, SMTO_NORMAL, 10000, &answer);
    ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0) << "the run did not end";
    // The exit code, 0, is checked as the test ends.
}

}  // namespace
