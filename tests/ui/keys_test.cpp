// Real keyboard and mouse input through the system's input queue, as a user
// makes it: Escape is no event wherever the focus is (the dialog manager
// would turn it into a click of id 2, "Toggle approval"), while Tab, the
// arrows, Space, Enter and the mouse keep working. Input goes to the
// foreground window of the whole display, so these tests run alone.
#include "harness.h"

namespace {

const int all_ids[] = {101, 102, 103, 104, 1, 2, 3};

// The review window's controls, labels first; shown, in the foreground, the
// focus on "Next item".
void open_review() {
    ui_open("Kestrum | Release review");
    ui_label(101, "Release review", 20, 20, 600, 34, 1);
    ui_label(102, "0 / 3 approved", 20, 62, 600, 24, 0);
    ui_label(103, "Keyboard navigation", 20, 94, 600, 36, 1);
    ui_label(104, "Needs review", 20, 138, 600, 24, 0);
    ui_button(1, "Next item", 20, 170, 294, 44);
    ui_button(2, "Toggle approval", 326, 170, 294, 44);
    ui_button(3, "First item", 20, 222, 600, 44);
    ASSERT_EQ(next_event(), -1);
    HWND window = main_window();
    SetForegroundWindow(window);
    ASSERT_EQ(GetForegroundWindow(), window);
    ASSERT_EQ(GetFocus(), control(1));
}

std::wstring all_texts() {
    std::wstring texts = text_of(main_window());
    for (int id : all_ids) texts += L"|" + text_of(control(id));
    return texts;
}

TEST(Keys, EscapeIsNoEventWhereverTheFocusIs) {
    open_review();
    HWND window = main_window();
    struct place {
        const char* name;
        HWND hwnd;
    };
    const place places[] = {
        {"Toggle approval, id 2", control(2)},
        {"another button", control(3)},
        {"the window itself", window},
    };
    std::wstring texts = all_texts();
    for (const place& p : places) {
        SCOPED_TRACE(p.name);
        SetFocus(p.hwnd);
        ASSERT_EQ(GetFocus(), p.hwnd);
        press(VK_ESCAPE);
        EXPECT_EQ(next_event_or_sentinel(), sentinel_id);
        EXPECT_EQ(GetFocus(), p.hwnd);
        EXPECT_EQ(GetForegroundWindow(), window);
        EXPECT_TRUE(IsWindowVisible(window));
        EXPECT_FALSE(IsIconic(window));
        EXPECT_EQ(all_texts(), texts);
    }
}

TEST(Keys, TabAndTheArrowsMoveTheFocus) {
    open_review();
    struct step {
        WORD key;
        bool shift;
        int focus;  // the button focused after it
    };
    // Labels are no tab stops: Tab goes round the three buttons.
    const step steps[] = {
        {VK_TAB, false, 2},  {VK_TAB, false, 3},  {VK_TAB, false, 1}, {VK_TAB, true, 3},
        {VK_TAB, true, 2},   {VK_LEFT, false, 1}, {VK_RIGHT, false, 2}, {VK_UP, false, 1},
        {VK_DOWN, false, 2},
    };
    int i = 0;
    for (const step& s : steps) {
        SCOPED_TRACE("step " + std::to_string(i++));
        press(s.key, s.shift);
        EXPECT_EQ(next_event_or_sentinel(), sentinel_id);
        EXPECT_EQ(GetFocus(), control(s.focus));
    }
}

TEST(Keys, SpaceAndEnterClickTheFocusedButtonOnce) {
    open_review();
    struct step {
        int focus;
        WORD key;
    };
    const step steps[] = {{2, VK_SPACE}, {3, VK_RETURN}, {1, VK_RETURN}, {2, VK_RETURN}, {1, VK_SPACE}};
    for (const step& s : steps) {
        SCOPED_TRACE("button " + std::to_string(s.focus) + ", key " + std::to_string(s.key));
        SetFocus(control(s.focus));
        press(s.key);
        EXPECT_EQ(next_event(), s.focus);
        EXPECT_EQ(next_event_or_sentinel(), sentinel_id) << "clicked twice";
    }
}

TEST(Keys, AMouseClickOnAButtonReturnsItsId) {
    open_review();
    click(control(3));
    EXPECT_EQ(next_event(), 3);
    click(control(2));
    EXPECT_EQ(next_event(), 2);
    // The same as messages posted to the button.
    PostMessageW(control(1), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    PostMessageW(control(1), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(next_event(), 1);
    EXPECT_EQ(next_event_or_sentinel(), sentinel_id);
}

}  // namespace
