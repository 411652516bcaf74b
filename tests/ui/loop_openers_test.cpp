// Every loop from its first moment: each message that opens a loop of the
// system (a menu, a size or move, a caption button held), as a user, the
// taskbar or another program sends it, and the loops and boxes of another
// component of the process. A click sent by another program while the loop
// waits shows at once, the loop goes on, and after the loop a click shows
// at once as well.
#include "loop_fixture.h"

#include <string>

namespace {

// How the test sees, from outside, that the loop goes on.
enum sign_of_the_loop {
    message_under_way,  // the message that opened it has not returned
    menu_mode,          // the system's menu flag (a loop run by a control)
    own_flag,           // the test's own loop says it runs
    box_shown,          // the box is up
};

struct opener {
    const char* name;
    UINT message;
    WPARAM wparam;  // for WM_CONTEXTMENU, the window itself (given at run time)
    int part;       // the lParam is a point on this part of the frame; 0: as given
    LPARAM lparam;
    delivery how;
    bool mouse_only;     // the loop reads only the mouse's messages (a press tracked until let go)
    bool to_button;      // to the "Next item" button, whose default handling runs the loop
    bool keyboard_move;  // a move from the keyboard: lives with wine_behaviours.h under Wine 10
    sign_of_the_loop sign;
};

void PrintTo(const opener& o, std::ostream* out) { *out << o.name; }

// The messages whose default handling runs a loop of the system under Wine,
// and another component's loops. (The right button held on a caption button
// or an edge, and the left on the help button, which the window lacks, open
// none there.) Windows' own loops beyond Wine's (a caption press waiting
// before it moves, the help mode) rest on Microsoft's documentation.
const opener openers[] = {
    // The system menu's "Size", waiting for the key that chooses an edge.
    {"SC_SIZE", WM_SYSCOMMAND, SC_SIZE, 0, 0, posted, false, false, false, message_under_way},
    {"SC_SIZE_from_another_thread", WM_SYSCOMMAND, SC_SIZE, 0, 0, from_another_thread, false, false, false,
     message_under_way},
    {"SC_MOVE", WM_SYSCOMMAND, SC_MOVE, 0, 0, posted, false, false, true, message_under_way},
    {"SC_KEYMENU", WM_SYSCOMMAND, SC_KEYMENU, 0, ' ', posted, false, false, false, message_under_way},
    {"SC_KEYMENU_sent", WM_SYSCOMMAND, SC_KEYMENU, 0, ' ', sent, false, false, false, message_under_way},
    {"SC_KEYMENU_from_another_thread", WM_SYSCOMMAND, SC_KEYMENU, 0, ' ', from_another_thread, false, false,
     false, message_under_way},
    {"SC_MOUSEMENU", WM_SYSCOMMAND, SC_MOUSEMENU | HTSYSMENU, HTSYSMENU, 0, posted, false, false, false,
     message_under_way},
    {"HTCAPTION", WM_NCLBUTTONDOWN, HTCAPTION, HTCAPTION, 0, pressed, false, false, false, message_under_way},
    {"HTSYSMENU", WM_NCLBUTTONDOWN, HTSYSMENU, HTSYSMENU, 0, posted, false, false, false, message_under_way},
    {"HTMINBUTTON", WM_NCLBUTTONDOWN, HTMINBUTTON, HTMINBUTTON, 0, posted, true, false, false, message_under_way},
    {"HTMAXBUTTON", WM_NCLBUTTONDOWN, HTMAXBUTTON, HTMAXBUTTON, 0, posted, true, false, false, message_under_way},
    {"HTCLOSE", WM_NCLBUTTONDOWN, HTCLOSE, HTCLOSE, 0, posted, true, false, false, message_under_way},
    {"HTLEFT", WM_NCLBUTTONDOWN, HTLEFT, HTLEFT, 0, pressed, false, false, false, message_under_way},
    {"HTRIGHT", WM_NCLBUTTONDOWN, HTRIGHT, HTRIGHT, 0, pressed, false, false, false, message_under_way},
    {"HTTOP", WM_NCLBUTTONDOWN, HTTOP, HTTOP, 0, pressed, false, false, false, message_under_way},
    {"HTTOPLEFT", WM_NCLBUTTONDOWN, HTTOPLEFT, HTTOPLEFT, 0, pressed, false, false, false, message_under_way},
    {"HTTOPRIGHT", WM_NCLBUTTONDOWN, HTTOPRIGHT, HTTOPRIGHT, 0, pressed, false, false, false, message_under_way},
    {"HTBOTTOM", WM_NCLBUTTONDOWN, HTBOTTOM, HTBOTTOM, 0, pressed, false, false, false, message_under_way},
    {"HTBOTTOMLEFT", WM_NCLBUTTONDOWN, HTBOTTOMLEFT, HTBOTTOMLEFT, 0, pressed, false, false, false,
     message_under_way},
    {"HTBOTTOMRIGHT", WM_NCLBUTTONDOWN, HTBOTTOMRIGHT, HTBOTTOMRIGHT, 0, pressed, false, false, false,
     message_under_way},
    {"HTCAPTION_right", WM_NCRBUTTONDOWN, HTCAPTION, HTCAPTION, 0, posted, true, false, false, message_under_way},
    {"HTSYSMENU_right", WM_NCRBUTTONDOWN, HTSYSMENU, HTSYSMENU, 0, posted, true, false, false, message_under_way},
    {"WM_CONTEXTMENU", WM_CONTEXTMENU, 0, HTCAPTION, 0, posted, false, false, false, message_under_way},
    {"WM_POPUPSYSTEMMENU", popup_system_menu, 0, HTCAPTION, 0, posted, false, false, false, message_under_way},
    // Another component's: a menu that only announces itself, a loop that
    // says nothing, a message box, each inside a message to the window.
    {"own_menu", own_menu_request, 0, 0, 0, posted, false, false, false, message_under_way},
    {"quiet_loop", quiet_loop_request, 0, 0, 0, posted, false, false, false, own_flag},
    {"quiet_loop_from_another_thread", quiet_loop_request, 0, 0, 0, from_another_thread, false, false, false,
     own_flag},
    {"box", box_request, 0, 0, 0, posted, false, false, false, box_shown},
    {"box_from_another_thread", box_request, 0, 0, 0, from_another_thread, false, false, false, box_shown},
    // The system menu tracked by a button's default handling of SC_KEYMENU.
    {"SC_KEYMENU_to_a_button", WM_SYSCOMMAND, SC_KEYMENU, 0, ' ', posted, false, true, false, menu_mode},
    {"SC_KEYMENU_to_a_button_from_another_thread", WM_SYSCOMMAND, SC_KEYMENU, 0, ' ', from_another_thread,
     false, true, false, menu_mode},
};

const opener* g_row;
WPARAM g_row_wparam;  // as delivered

bool loop_runs() {
    switch (g_row->sign) {
        case menu_mode: return in_menu();
        case own_flag: return quiet_loop_runs();
        case box_shown: return box_up();
        default: return is_under_way(g_row->message, g_row_wparam);
    }
}

bool loop_ended() { return !loop_runs() && no_message_under_way(); }

// The review's thread is waiting in the loop: a loop that reads every
// message lets it go idle; a tracked press's, which reads only the mouse's,
// answers a sent message once it waits.
void settle(const opener& o) {
    if (o.mouse_only)
        SendMessageW(g_window, WM_NULL, 0, 0);
    else
        wait_idle();
}

// Lets go of whatever the loop waits for: the held button; the box's OK;
// the test's own loop told to end; a posted press let go away from the box
// it was pressed on (so nothing is chosen), and Escape for a menu or a size.
bool end_the_loop(const opener& o) {
    for (int round = 0; round < 6; round++) {
        if (loop_ended()) return true;
        if (o.how == pressed && round == 0) {
            let_go_of_the_drag();
        } else if (o.sign == own_flag) {
            SetEvent(g_quiet_end);
        } else if (o.sign == box_shown) {
            PostMessageW(test_box(), WM_COMMAND, IDOK, 0);
        } else {
            POINT screen;
            POINT at = client_centre(&screen);
            SetCursorPos(screen.x, screen.y);
            let_go_away();
            PostMessageW(g_window, WM_RBUTTONUP, 0, MAKELPARAM(at.x, at.y));
            PostMessageW(g_window, WM_KEYDOWN, VK_ESCAPE, 0);
        }
        for (int waited = 0; waited < 500 && !loop_ended(); waited += 10) Sleep(10);
    }
    return loop_ended();
}

struct first_press : loops, testing::WithParamInterface<opener> {};

TEST_P(first_press, AClickWhileTheLoopWaitsShowsAtOnce) {
    const opener& o = GetParam();
    g_row = &o;
    SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, TRUE, nullptr, 0);
    g_row_wparam = o.message == WM_CONTEXTMENU ? reinterpret_cast<WPARAM>(g_window) : o.wparam;
    sender s{o.to_button ? control(1) : g_window, o.message, g_row_wparam, o.lparam, nullptr};
    if (o.how == pressed) {
        ASSERT_TRUE(press_on(o.part)) << "no loop runs";
    } else {
        if (o.part) {
            POINT at;
            ASSERT_TRUE(point_on(o.part, &at)) << "no point of the frame is part " << o.part;
            SetCursorPos(at.x, at.y);
            s.lparam = MAKELPARAM(at.x, at.y);
        }
        deliver_opening(&s, o.how);
    }
    ASSERT_TRUE(wait_until(loop_runs, true)) << "no loop runs";
    // Under Wine 10 a keyboard move ends at the first message it dispatches
    // (wine_behaviours.h): here the paint that the click causes.
    bool ends_at_a_dispatch = o.keyboard_move && keyboard_size_move_ends_at_a_dispatch();
    if (!ends_at_a_dispatch) settle(o);
    ASSERT_TRUE(loop_runs()) << "no loop runs";

    click(2);
    EXPECT_EQ(label_text(count_label), L"1 / 3 approved");
    EXPECT_EQ(label_text(state_label), L"Approved");
    if (ends_at_a_dispatch) {
        EXPECT_TRUE(wait_until(no_message_under_way, true)) << "the move did not end at its first dispatch";
    } else {
        settle(o);
        EXPECT_TRUE(loop_runs()) << "the loop ended";
        if (!o.mouse_only) expect_as_repainted(std::string("first-press-") + o.name);
    }

    ASSERT_TRUE(end_the_loop(o)) << "the loop did not end";
    if (o.how == from_another_thread) {
        EXPECT_TRUE(answered(&s)) << "the sender was not answered";
    }
    ASSERT_NE(main_window_of(g_review_thread), nullptr) << "the window closed";
    if (IsIconic(g_window) || IsZoomed(g_window)) ShowWindow(g_window, SW_RESTORE);
    wait_idle();
    EXPECT_EQ(label_text(count_label), L"1 / 3 approved");
    expect_as_repainted(std::string("first-press-") + o.name + "-after");
    // After the loop a click shows at once as well.
    click(2);
    EXPECT_EQ(label_text(count_label), L"0 / 3 approved");
    EXPECT_EQ(label_text(state_label), L"Needs review");
}

INSTANTIATE_TEST_SUITE_P(loop_openers, first_press, testing::ValuesIn(openers),
                         [](const testing::TestParamInfo<opener>& info) { return std::string(info.param.name); });

}  // namespace
