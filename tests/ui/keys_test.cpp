// Real keyboard and mouse input through the system's input queue, as a user
// makes it. The dialog manager turns Escape and Ctrl+Break into a click of
// id 2 ("Toggle approval"): here they press nothing, while Tab, the
// arrows, Space, Enter, Execute and the mouse keep working, and the focused
// button survives switching windows and minimising, and the window given the
// focus itself passes it on. Input and activation belong to the whole
// display, so these tests run alone.
#include "harness.h"

namespace {

const int all_ids[] = {101, 102, 103, 104, 1, 2, 3};

// The review's controls, labels first, as laid out for a client area 640
// DIPs wide (two buttons in a row) or 480 wide (one column).
void place_review(bool one_column) {
    const int64_t content = one_column ? 440 : 600;
    ui_label(101, "Release review", 20, 20, content, 34, 1);
    ui_label(102, "0 / 3 approved", 20, 62, content, 24, 0);
    ui_label(103, "Keyboard navigation", 20, 94, content, 36, 1);
    ui_label(104, "Needs review", 20, 138, content, 24, 0);
    if (one_column) {
        ui_button(1, "Next item", 20, 170, content, 44);
        ui_button(2, "Toggle approval", 20, 226, content, 44);
        ui_button(3, "First item", 20, 278, content, 44);
    } else {
        ui_button(1, "Next item", 20, 170, 294, 44);
        ui_button(2, "Toggle approval", 326, 170, 294, 44);
        ui_button(3, "First item", 20, 222, 600, 44);
    }
}

// The review window; shown, in the foreground, the focus on "Next item".
void open_review() {
    ui_open("Kestrum | Release review");
    place_review(false);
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

TEST(Keys, KeysThatWouldBeDialogCommandsAreNoEvents) {
    open_review();
    HWND window = main_window();
    struct place {
        const char* name;
        HWND hwnd;
    };
    const place places[] = {
        {"Toggle approval, id 2", control(2)},
        {"another button", control(3)},
        {"Next item, id 1", control(1)},
    };
    struct key {
        const char* name;
        WORD modifier;
        WORD vk;
    };
    const key keys[] = {
        {"Escape", 0, VK_ESCAPE},
        {"Ctrl+Break", VK_CONTROL, VK_CANCEL},
    };
    std::wstring texts = all_texts();
    for (const key& k : keys) {
        for (const place& p : places) {
            SCOPED_TRACE(std::string(k.name) + " on " + p.name);
            SetFocus(p.hwnd);
            ASSERT_EQ(GetFocus(), p.hwnd);
            if (k.modifier)
                press_with(k.modifier, k.vk);
            else
                press(k.vk);
            EXPECT_EQ(next_event_or_sentinel(), sentinel_id);
            EXPECT_EQ(GetFocus(), p.hwnd);
            EXPECT_EQ(GetForegroundWindow(), window);
            EXPECT_TRUE(IsWindowVisible(window));
            EXPECT_FALSE(IsIconic(window));
            EXPECT_EQ(all_texts(), texts);
        }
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

// The window's frame around a client area of 480 x 340 DIPs at a DPI.
RECT frame_for_one_column(UINT dpi) {
    HWND window = main_window();
    RECT rect = {0, 0, MulDiv(480, static_cast<int>(dpi), 96), MulDiv(340, static_cast<int>(dpi), 96)};
    EXPECT_TRUE(AdjustWindowRectExForDpi(&rect, style_of(window), FALSE,
                                         static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)), dpi));
    return rect;
}

void narrow_to_one_column() {
    RECT frame = frame_for_one_column(GetDpiForWindow(main_window()));
    SetWindowPos(main_window(), nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// As Windows sends it when the window moves to a monitor of twice the DPI
// (Wine never does): every control moves, at the same DIPs.
void double_the_dpi() {
    HWND window = main_window();
    UINT dpi = 2 * GetDpiForWindow(window);
    RECT frame = frame_for_one_column(dpi), at;
    GetWindowRect(window, &at);
    RECT suggested = {at.left, at.top, at.left + frame.right - frame.left, at.top + frame.bottom - frame.top};
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
}

// Tab and Shift+Tab follow the controls' z-order. The layout's moves must
// leave it as the controls were made: a move that brought each control to
// the top would make Tab go "Next item", "First item", "Toggle approval".
TEST(Keys, TabOrderStaysAfterALayoutMovesTheButtons) {
    open_review();
    struct change {
        const char* name;
        void (*make)();
    };
    const change changes[] = {{"a resize to one column", narrow_to_one_column},
                              {"a DPI change", double_the_dpi}};
    struct step {
        bool shift;
        int focus;  // the button focused after Tab or Shift+Tab
    };
    const step steps[] = {{false, 2}, {false, 3}, {false, 1}, {true, 3}, {true, 2}, {true, 1}};
    for (const change& c : changes) {
        SCOPED_TRACE(c.name);
        RECT before[3] = {child_rect(control(1)), child_rect(control(2)), child_rect(control(3))};
        c.make();
        ASSERT_EQ(next_event(), -1);
        place_review(true);
        end_pass();
        for (int id = 1; id <= 3; id++)
            ASSERT_NE(describe(child_rect(control(id))), describe(before[id - 1]))
                << "button " << id << " did not move";
        ASSERT_EQ(GetFocus(), control(1));
        int i = 0;
        for (const step& s : steps) {
            SCOPED_TRACE("step " + std::to_string(i++));
            press(VK_TAB, s.shift);
            EXPECT_EQ(next_event_or_sentinel(), sentinel_id);
            EXPECT_EQ(GetDlgCtrlID(GetFocus()), s.focus);
        }
    }
}

TEST(Keys, SpaceEnterAndExecuteClickTheFocusedButtonOnce) {
    open_review();
    struct step {
        int focus;
        WORD key;
    };
    const step steps[] = {{2, VK_SPACE},   {3, VK_RETURN},  {1, VK_RETURN},  {2, VK_RETURN},
                          {1, VK_SPACE},   {2, VK_EXECUTE}, {3, VK_EXECUTE}, {1, VK_EXECUTE}};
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

// Another top-level window of this thread, to take the activation away.
HWND other_window() {
    WNDCLASSW cls = {};
    cls.lpfnWndProc = DefWindowProcW;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"KeysOtherWindow";
    EXPECT_NE(RegisterClassW(&cls), 0);
    HWND other = CreateWindowExW(0, L"KeysOtherWindow", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                 700, 100, 300, 200, nullptr, nullptr, cls.hInstance, nullptr);
    EXPECT_NE(other, nullptr);
    return other;
}

// The layout events that restoring brings are handed over; then the key
// must press the button that had the focus.
void expect_focus_back_on(int id) {
    while (true) {
        int64_t event = next_event_or_sentinel();
        if (event == sentinel_id) break;
        ASSERT_EQ(event, -1);
    }
    EXPECT_EQ(GetFocus(), control(id));
    press(VK_SPACE);
    EXPECT_EQ(next_event(), id);
    press(VK_RETURN);
    EXPECT_EQ(next_event(), id);
    EXPECT_EQ(next_event_or_sentinel(), sentinel_id);
}

TEST(Keys, TheFocusedButtonGetsTheFocusBackWhenTheWindowIsActivatedAgain) {
    HWND other = other_window();
    open_review();
    HWND window = main_window();
    press(VK_TAB);
    ASSERT_EQ(next_event_or_sentinel(), sentinel_id);
    ASSERT_EQ(GetFocus(), control(2));

    SetForegroundWindow(other);
    ASSERT_EQ(GetForegroundWindow(), other);
    EXPECT_NE(GetFocus(), control(2));
    SetForegroundWindow(window);
    ASSERT_EQ(GetForegroundWindow(), window);
    expect_focus_back_on(2);

    // By a click on the other window and on a label of the review.
    SetFocus(control(3));
    click(other);
    ASSERT_EQ(next_event_or_sentinel(), sentinel_id);
    ASSERT_EQ(GetForegroundWindow(), other);
    click(control(101));
    ASSERT_EQ(next_event_or_sentinel(), sentinel_id);
    ASSERT_EQ(GetForegroundWindow(), window);
    expect_focus_back_on(3);
    DestroyWindow(other);
}

TEST(Keys, TheFocusedButtonGetsTheFocusBackAfterMinimiseAndRestore) {
    open_review();
    HWND window = main_window();
    struct way {
        const char* name;
        int focus;
        bool by_frame;  // the frame's commands, else ShowWindow from outside
    };
    const way ways[] = {{"frame commands", 2, true}, {"ShowWindow", 3, false}};
    for (const way& w : ways) {
        SCOPED_TRACE(w.name);
        SetFocus(control(w.focus));
        if (w.by_frame)
            PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
        else
            ShowWindow(window, SW_MINIMIZE);
        ASSERT_EQ(next_event_or_sentinel(), sentinel_id);
        ASSERT_TRUE(IsIconic(window));
        if (w.by_frame)
            PostMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
        else
            ShowWindow(window, SW_RESTORE);
        ASSERT_EQ(next_event(), -1);
        ASSERT_FALSE(IsIconic(window));
        ASSERT_EQ(GetForegroundWindow(), window);
        expect_focus_back_on(w.focus);
    }
}

// ---- the focus given to the window itself -------------------------------------

// The control last given the focus, from the watched windows' log.
HWND last_focused() {
    HWND last = nullptr;
    for (int i = 0; i < g_log_count; i++)
        if (g_log[i].message == WM_SETFOCUS) last = g_log[i].hwnd;
    return last;
}

// SetFocus on the window itself, as another program attached to its input can
// do, and as a restore or an activation does on Windows. Read from the log:
// what the window passed the focus on to.
HWND focus_after_giving_it_to_the_window() {
    clear_log();
    SetFocus(main_window());
    return last_focused();
}

// The window passes the focus on to the button that had it, as a dialog box
// does, however that button got it.
TEST(Keys, TheWindowGivenTheFocusPassesItToTheButtonThatHadIt) {
    open_review();
    HWND window = main_window();
    for (HWND hwnd : {window, control(1), control(2), control(3)}) watch(hwnd);

    // Straight after the first show, with no control focused: the first tab
    // stop.
    SetFocus(nullptr);
    EXPECT_EQ(focus_after_giving_it_to_the_window(), control(1)) << "after the first show";

    // After Tab.
    drain_posted();
    PostMessageW(control(1), WM_KEYDOWN, VK_TAB, 1);
    PostMessageW(control(1), WM_KEYUP, VK_TAB, 0xC0000001);
    ASSERT_EQ(next_event_or_sentinel(), sentinel_id);
    EXPECT_EQ(focus_after_giving_it_to_the_window(), control(2)) << "after Tab";

    // After a click, which focuses the button.
    PostMessageW(control(3), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    PostMessageW(control(3), WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    ASSERT_EQ(next_event(), 3);
    EXPECT_EQ(focus_after_giving_it_to_the_window(), control(3)) << "after a click";

    // Moved while the loop was not waiting: the window only learns of it from
    // the focus change itself.
    SetFocus(control(2));
    EXPECT_EQ(focus_after_giving_it_to_the_window(), control(2)) << "moved outside the loop";
}

// On Windows the window can get the focus while minimised, when it passes
// nothing on, and still hold it once restored. Wine gives no focus to a
// minimised window, so the test has the window miss the WM_SETFOCUS instead,
// and then sends the WM_SIZE of a restore.
WNDPROC g_window_proc;

LRESULT CALLBACK missing_set_focus(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_SETFOCUS) return 0;
    return CallWindowProcW(g_window_proc, hwnd, message, wparam, lparam);
}

TEST(Keys, ARestoreWhileTheWindowHoldsTheFocusPassesItOn) {
    open_review();
    HWND window = main_window();
    watch(control(2));
    SetFocus(control(2));
    ASSERT_EQ(next_event_or_sentinel(), sentinel_id);
    g_window_proc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(missing_set_focus)));
    SetFocus(window);
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_window_proc));
    ASSERT_EQ(GetFocus(), window);

    clear_log();
    RECT client;
    GetClientRect(window, &client);
    SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    EXPECT_EQ(last_focused(), control(2));
    EXPECT_EQ(next_event(), -1);
}

}  // namespace
