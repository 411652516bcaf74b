// Drags and sizes: the window sized and moved by the pointer with the left
// button held, as a person does, a DPI change in the middle of a move, a
// drag cancelled, a maximise and a restore. Each size is laid out at once,
// as the message that made it returns, in one layout.
#include "loop_fixture.h"

#include <string>

namespace {

TEST_F(review, TheControlsFollowASizeDragStepByStep) {
    // The right edge pulled in from two columns to one, 8 DIPs a step.
    ASSERT_TRUE(press_on(HTRIGHT)) << "no drag";
    wait_idle();
    RECT client;
    GetClientRect(g_window, &client);
    int step = MulDiv(8, dpi, 96);
    int steps = 0;
    while (MulDiv(client.right, 96, dpi) >= 480) {
        ASSERT_LT(++steps, 40) << "the edge does not follow the pointer";
        LONG before = client.right;
        tally t = measure([step] {
            POINT at = pointer_position();
            move_pointer(POINT{at.x - step, at.y});
        });
        ASSERT_TRUE(in_move_size()) << "the drag ended";
        GetClientRect(g_window, &client);
        ASSERT_LT(client.right, before) << "the edge did not follow the pointer";
        expect_laid_out(dpi);
        EXPECT_EQ(t.texts, 0);
        EXPECT_LE(t.erases, 1);
        for (int id : label_ids) EXPECT_LE(t.drawn[id], 1) << "label " << id << " drawn again";
        expect_as_repainted("drag-" + std::to_string(steps));
    }
    let_go_of_the_drag();
    ASSERT_TRUE(wait_until(in_move_size, false)) << "the drag did not end";
    wait_idle();
    expect_laid_out(dpi);
}

// A DPI change while the window is dragged by its caption, as the system
// makes it on reaching a monitor of another DPI (sent, so handled in full
// when it returns): rescaled at once, as one event, and the move goes on.
TEST_F(loops, ADpiChangeDuringAMoveRescalesAtOnce) {
    ASSERT_TRUE(press_on(HTCAPTION)) << "no move";
    drag_by(MulDiv(8, dpi, 96), 0);
    forget_moves();
    g_returns.clear();
    tally t = measure([this] { change_dpi(dpi * 3 / 2); });
    ASSERT_TRUE(in_move_size()) << "the move ended";
    expect_laid_out(dpi);
    expect_laid_out_as_it_returned(WM_DPICHANGED, dpi);
    // One layout as the change returns, none at the WM_SIZE of its own
    // resize.
    EXPECT_EQ(g_moves_inside_the_dpi_changes_resize, 0) << "laid out before the change was done";
    expect_each_control_moved_once_at_most();
    for (int id : label_ids) EXPECT_LE(t.drawn[id], 1) << "label " << id << " drawn again";
    expect_as_repainted("move-dpi");
    let_go_of_the_drag();
    ASSERT_TRUE(wait_until(in_move_size, false)) << "the move did not end";
}

// A size drag cancelled with Escape: the system puts the window back as it
// was, and that size is laid out as it returns, in one layout.
TEST_F(loops, ADragCancelledWithEscapeIsLaidOutAgain) {
    RECT before;
    GetClientRect(g_window, &before);
    ASSERT_TRUE(press_on(HTRIGHT)) << "no drag";
    drag_by(-MulDiv(8, dpi, 96), 0);
    RECT during;
    GetClientRect(g_window, &during);
    ASSERT_LT(during.right, before.right) << "the edge did not follow the pointer";
    forget_moves();
    g_returns.clear();
    key(VK_ESCAPE);
    ASSERT_TRUE(wait_until(no_message_under_way, true)) << "the drag did not end";
    let_go_left_at(pointer_position());
    g_left_held = false;
    wait_idle();
    RECT after;
    GetClientRect(g_window, &after);
    EXPECT_EQ(after.right, before.right) << "the drag was not undone";
    expect_laid_out_as_it_returned(WM_SIZE, dpi);
    expect_each_control_moved_once_at_most();
    expect_laid_out(dpi);
}

// After a loop (a drag, or the minimise box pressed and let go away from
// it), a maximise or restore from the system menu is laid out as its
// WM_SIZE returns, in one layout.
TEST_F(loops, AMaximiseOrRestoreIsLaidOutAsItsSizeReturns) {
    for (bool drag : {true, false}) {
        SCOPED_TRACE(drag ? "after a drag" : "after the minimise box");
        if (drag) {
            ASSERT_TRUE(press_on(HTRIGHT)) << "no drag";
            drag_by(-MulDiv(8, dpi, 96), 0);
            let_go_of_the_drag();
        } else {
            ASSERT_TRUE(hold_minimise_box()) << "the button is not tracked";
            let_go_away();
        }
        ASSERT_TRUE(wait_until(no_message_under_way, true)) << "the loop did not end";
        ASSERT_FALSE(IsIconic(g_window));
        wait_idle();
        for (WPARAM command : {SC_MAXIMIZE, SC_RESTORE}) {
            SCOPED_TRACE(command == SC_MAXIMIZE ? "maximise" : "restore");
            forget_moves();
            g_returns.clear();
            ASSERT_TRUE(PostMessageW(g_window, WM_SYSCOMMAND, command, 0));
            wait_idle();
            EXPECT_EQ(IsZoomed(g_window) != 0, command == SC_MAXIMIZE);
            expect_laid_out_as_it_returned(WM_SIZE, dpi);
            expect_each_control_moved_once_at_most();
            expect_laid_out(dpi);
        }
    }
}

}  // namespace
