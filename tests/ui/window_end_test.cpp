// The window's end: 0 comes at once, whatever runs. The run ends with exit
// code 0 (the review's teardown done, checked as the test ends), and the
// review's thread reads no message after the window's WM_DESTROY.
#include "loop_fixture.h"

#include <string>

namespace {

struct closing {
    const char* name;
    bool in_drag;   // the right edge held and dragged by the left button
    delivery how;   // posted: SC_CLOSE, as the close box; from_another_thread: WM_CLOSE
};

void PrintTo(const closing& c, std::ostream* out) { *out << c.name; }

const closing closings[] = {
    {"close_box", false, posted},
    {"close_sent_from_another_program", false, from_another_thread},
    {"close_box_during_a_drag", true, posted},
    {"close_sent_during_a_drag", true, from_another_thread},
};

struct the_end : loops, testing::WithParamInterface<closing> {};

TEST_P(the_end, ComesAtOnceWhateverRuns) {
    const closing& c = GetParam();
    if (c.in_drag) {
        ASSERT_TRUE(press_on(HTRIGHT)) << "no drag";
        drag_by(-MulDiv(8, dpi, 96), 0);
        ASSERT_TRUE(in_move_size()) << "the drag ended";
    }
    g_reads_after_the_end = 0;
    sender s{g_window, WM_CLOSE, 0, 0, nullptr};
    if (c.how == from_another_thread) {
        start(&s);
    } else {
        ASSERT_TRUE(PostMessageW(g_window, WM_SYSCOMMAND, SC_CLOSE, 0));
    }
    ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0) << "the run did not end";
    EXPECT_TRUE(g_destroyed) << "the window was not destroyed";
    EXPECT_EQ(g_reads_after_the_end, 0) << "messages read after the window's end";
    if (c.how == from_another_thread) {
        EXPECT_TRUE(answered(&s)) << "the sender was not released";
    }
}

INSTANTIATE_TEST_SUITE_P(ways_to_close, the_end, testing::ValuesIn(closings),
                         [](const testing::TestParamInfo<closing>& info) { return std::string(info.param.name); });

}  // namespace
