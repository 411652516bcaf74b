// Placing labels and buttons: what a new control is made of, where it lands
// in pixels at the window's DPI, and that placing again changes only what
// differs.
#include "harness.h"

namespace {

// A label at (7, 5) of 33 by 21 DIPs and a button touching it on the right,
// at (40, 5) of 27 by 21, in pixels: each edge scaled by itself.
struct pixel_edges {
    int dpi;
    RECT label;
    RECT button;
};

const pixel_edges touching[] = {
    {96, {7, 5, 40, 26}, {40, 5, 67, 26}},
    {120, {9, 6, 50, 33}, {50, 6, 84, 33}},
    // 33 DIPs scale to 49.5, yet the label is 49 pixels wide: 60 - 11.
    {144, {11, 8, 60, 39}, {60, 8, 101, 39}},
};

// A new control as placed: its class, style, id, text and pixel edges.
void expect_new_control(int id, const wchar_t* cls, DWORD style, const wchar_t* text,
                        const RECT& edges) {
    HWND hwnd = control(id);
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(class_of(hwnd), cls);
    EXPECT_EQ(style_of(hwnd), style);
    EXPECT_EQ(GetDlgCtrlID(hwnd), id);
    EXPECT_EQ(text_of(hwnd), text);
    expect_rect(hwnd, edges.left, edges.top, edges.right, edges.bottom);
}

TEST(Placement, NewControlsTakeClassStyleIdTextAndEdgesScaledOneByOne) {
    ui_open("Placement");
    ui_label(101, "Count", 7, 5, 33, 21, 1);
    ui_button(1, "Next item", 40, 5, 27, 21);
    const pixel_edges* want = row_for_dpi(touching);
    ASSERT_NE(want, nullptr);

    ASSERT_NO_FATAL_FAILURE(expect_new_control(101, L"static", 0x50000080, L"Count", want->label));
    ASSERT_NO_FATAL_FAILURE(expect_new_control(1, L"button", 0x50010000, L"Next item", want->button));

    EXPECT_EQ(child_rect(control(101)).right, child_rect(control(1)).left)
        << "touching in DIPs, not in pixels";
}

TEST(Placement, ChildrenKeepTheOrderOfTheirCreation) {
    ui_open("Placement");
    const int created[] = {104, 3, 101, 1, 2};
    ui_label(104, "d", 0, 100, 50, 20, 0);
    ui_button(3, "c", 0, 80, 50, 20);
    ui_label(101, "a", 0, 0, 50, 20, 2);
    ui_button(1, "x", 0, 40, 50, 20);
    ui_button(2, "y", 0, 60, 50, 20);
    // Moves, new texts and fonts later on leave the order alone.
    ui_label(104, "moved", 60, 0, 80, 20, 1);
    ui_button(3, "moved", 60, 30, 80, 20);
    ui_label(101, "a", 0, 200, 50, 20, 2);

    HWND child = GetWindow(main_window(), GW_CHILD);
    for (int id : created) {
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(GetDlgCtrlID(child), id);
        child = GetWindow(child, GW_HWNDNEXT);
    }
    EXPECT_EQ(child, nullptr);
}

// Each case places a control once with the base values, then again with the
// values of the case, and counts what the control was sent.
struct change_case {
    const char* name;
    int button;
    const char* text;
    int x, y, width, height, font;
    int texts, fonts, moves;
};

const change_case changes_made[] = {
    {"nothing", 0, "Base", 10, 40, 100, 20, 1, 0, 0, 0},
    {"nothing on a button", 1, "Base", 10, 40, 100, 20, 0, 0, 0, 0},
    {"text only", 0, "Other", 10, 40, 100, 20, 1, 1, 0, 0},
    {"text only on a button", 1, "Other", 10, 40, 100, 20, 0, 1, 0, 0},
    {"text to empty", 0, "", 10, 40, 100, 20, 1, 1, 0, 0},
    {"font only", 0, "Base", 10, 40, 100, 20, 2, 0, 1, 0},
    {"x only", 0, "Base", 11, 40, 100, 20, 1, 0, 0, 1},
    {"y only", 0, "Base", 10, 41, 100, 20, 1, 0, 0, 1},
    {"width only", 0, "Base", 10, 40, 120, 20, 1, 0, 0, 1},
    {"height only on a button", 1, "Base", 10, 40, 100, 30, 0, 0, 0, 1},
    {"everything", 0, "Other", 20, 50, 80, 30, 0, 1, 1, 1},
};

TEST(Placement, PlacingAgainChangesOnlyWhatDiffers) {
    ui_open("Placement");
    // One label of each font kind, for the handles of the kinds' fonts.
    ui_label(201, "kind 0", 0, 200, 50, 20, 0);
    ui_label(202, "kind 1", 0, 220, 50, 20, 1);
    ui_label(203, "kind 2", 0, 240, 50, 20, 2);
    HFONT kind_fonts[3] = {font_handle(control(201)), font_handle(control(202)),
                           font_handle(control(203))};

    int id = 1;
    for (const change_case& c : changes_made) {
        SCOPED_TRACE(c.name);
        if (c.button)
            ui_button(id, "Base", 10, 40, 100, 20);
        else
            ui_label(id, "Base", 10, 40, 100, 20, 1);
        HWND hwnd = control(id);
        ASSERT_NE(hwnd, nullptr);
        RECT before = child_rect(hwnd);
        watch(hwnd);
        clear_log();

        if (c.button)
            ui_button(id, c.text, c.x, c.y, c.width, c.height);
        else
            ui_label(id, c.text, c.x, c.y, c.width, c.height, c.font);
        end_pass();

        EXPECT_EQ(changes(hwnd), changes(c.texts, c.fonts, c.moves));
        std::wstring text(c.text, c.text + strlen(c.text));
        EXPECT_EQ(text_of(hwnd), text);
        EXPECT_EQ(font_handle(hwnd), kind_fonts[c.font]);
        for (int i = 0; i < g_log_count; i++)
            if (g_log[i].message == WM_SETFONT) {
                EXPECT_EQ(g_log[i].wparam, reinterpret_cast<WPARAM>(kind_fonts[c.font]));
                EXPECT_EQ(g_log[i].lparam, 1) << "a font change redraws";
            }

        // The new rectangle is that of a control placed there afresh.
        ui_label(id + 100, "fresh", c.x, c.y, c.width, c.height, 0);
        EXPECT_EQ(describe(child_rect(hwnd)), describe(child_rect(control(id + 100))));
        if (c.moves == 0) {
            EXPECT_EQ(describe(child_rect(hwnd)), describe(before));
        }

        // And placing the same again touches nothing.
        clear_log();
        if (c.button)
            ui_button(id, c.text, c.x, c.y, c.width, c.height);
        else
            ui_label(id, c.text, c.x, c.y, c.width, c.height, c.font);
        end_pass();
        EXPECT_EQ(changes(hwnd), changes(0, 0, 0));
        id++;
    }
}

TEST(Placement, ButtonOnALabelsIdLeavesALabelWithFontKindZero) {
    ui_open("Placement");
    ui_button(1, "button", 0, 0, 80, 20);
    ui_label(101, "label", 0, 30, 80, 20, 2);
    ui_button(101, "now a button?", 0, 30, 80, 20);
    end_pass();

    HWND label = control(101);
    EXPECT_EQ(class_of(label), L"static");
    EXPECT_EQ(style_of(label), 0x50000080u);
    EXPECT_EQ(text_of(label), L"now a button?");
    EXPECT_EQ(font_handle(label), font_handle(control(1)));
}

TEST(Placement, ThirtyTwoControlsPlaceAndEachPlacesAgain) {
    ui_open("Placement");
    // Labels at even places with font kinds 0, 1, 2 in turn, buttons between;
    // 65535 is a label of kind 2.
    int ids[32];
    for (int i = 0; i < 32; i++) ids[i] = i + 1;
    ids[2] = 65535;
    auto place_all = [&](const char* prefix, int y) {
        for (int i = 0; i < 32; i++) {
            std::string text = prefix + std::to_string(ids[i]);
            if (i % 2)
                ui_button(ids[i], text.c_str(), 10 * i, y, 10, 10);
            else
                ui_label(ids[i], text.c_str(), 10 * i, y, 10, 10, i % 3);
        }
    };
    place_all("first ", 0);
    place_all("again ", 20);
    end_pass();

    int children = 0;
    for (HWND child = GetWindow(main_window(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        children++;
    EXPECT_EQ(children, 32);
    for (int i = 0; i < 32; i++) {
        HWND hwnd = control(ids[i]);
        ASSERT_NE(hwnd, nullptr) << ids[i];
        std::wstring want = L"again " + std::to_wstring(ids[i]);
        EXPECT_EQ(text_of(hwnd), want);
        EXPECT_EQ(child_rect(hwnd).top, MulDiv(20, window_dpi(), 96)) << ids[i];
    }
    EXPECT_EQ(class_of(control(65535)), L"static");
    EXPECT_EQ(font_handle(control(65535)), font_handle(control(ids[8]))) << "font kind 2";
    EXPECT_NE(font_handle(control(65535)), font_handle(control(ids[4])));
}

// The text drawn by a label, as the number of pixels that differ from its
// top-left pixel (background).
int ink(HWND label) {
    RECT client;
    GetClientRect(label, &client);
    canvas c = make_canvas(client.right, client.bottom);
    SendMessageW(label, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(c.dc), PRF_CLIENT | PRF_ERASEBKGND);
    COLORREF background = GetPixel(c.dc, 0, 0);
    int n = 0;
    for (int y = 0; y < client.bottom; y++)
        for (int x = 0; x < client.right; x++)
            if (GetPixel(c.dc, x, y) != background) n++;
    free_canvas(c);
    return n;
}

TEST(Placement, AnAmpersandShowsAsAnAmpersand) {
    ui_open("Placement");
    ui_label(101, "&", 10, 10, 60, 40, 2);
    ui_label(102, "&&", 10, 60, 60, 40, 2);
    HWND one = control(101), two = control(102);
    EXPECT_EQ(text_of(one), L"&");
    EXPECT_EQ(text_of(two), L"&&");
    EXPECT_NE(style_of(one) & SS_NOPREFIX, 0u);
    // Read as prefixes, "&&" would draw the one ampersand that "&" draws.
    int ink_one = ink(one);
    EXPECT_GT(ink_one, 0);
    EXPECT_GT(ink(two), ink_one);
}

TEST(Placement, SetTextReachesLabelsAndButtonsAndSetsOnlyWhatDiffers) {
    ui_open("Placement");
    ui_label(102, "", 10, 10, 200, 20, 0);
    ui_button(2, "Toggle approval", 10, 40, 200, 30);
    end_pass();
    HWND label = control(102), button = control(2);
    watch(label);
    watch(button);
    clear_log();

    ui_set_text(102, "1 / 3 approved");
    ui_set_text(2, "Toggle approval");
    end_pass();
    EXPECT_EQ(text_of(label), L"1 / 3 approved");
    EXPECT_EQ(changes(label), changes(1, 0, 0));
    EXPECT_EQ(changes(button), changes(0, 0, 0)) << "the text it shows";

    clear_log();
    ui_set_text(102, "1 / 3 approved");
    ui_set_text(2, "Toggle");
    end_pass();
    EXPECT_EQ(changes(label), changes(0, 0, 0)) << "the text it shows";
    EXPECT_EQ(text_of(button), L"Toggle");
    EXPECT_EQ(changes(button), changes(1, 0, 0));

    // A layout that empties the label and a text set again before the pass
    // ends leave it alone; the last text of the pass is the one applied.
    clear_log();
    ui_label(102, "", 10, 10, 200, 20, 0);
    ui_set_text(102, "1 / 3 approved");
    end_pass();
    EXPECT_EQ(changes(label), changes(0, 0, 0));
    ui_set_text(102, "2 / 3 approved");
    ui_label(102, "", 10, 10, 200, 20, 0);
    end_pass();
    EXPECT_EQ(text_of(label), L"");
    EXPECT_EQ(changes(label), changes(1, 0, 0));
}

// ---- a placement reads the control back ------------------------------------------
//
// Another program may set a control's text at any time; here the test does,
// with WM_SETTEXT, as such a program would.

void set_elsewhere(HWND hwnd, const std::wstring& text) {
    SendMessageW(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    ASSERT_EQ(text_of(hwnd), text);
}

// A text one unit longer than any of ours, whose first 255 units are ours,
// is not ours: the layout puts ours back.
TEST(Placement, ALayoutPutsBackALongerTextThatBeginsWithOurs) {
    ui_open("Placement");
    std::string ours(255, 'a');
    ui_label(102, ours.c_str(), 10, 10, 300, 20, 0);
    end_pass();
    HWND label = control(102);
    set_elsewhere(label, std::wstring(255, L'a') + L"b");
    ui_label(102, ours.c_str(), 10, 10, 300, 20, 0);
    end_pass();
    EXPECT_EQ(text_of(label), std::wstring(255, L'a'));
}

// Another program set the very text that the layout asks for: nothing is
// set, and what ui_set_text compares with afterwards is that text, so going
// back to the earlier one reaches the screen.
TEST(Placement, ATextThatALayoutFindsShownIsWhatLaterTextsCompareWith) {
    ui_open("Placement");
    ui_label(102, "0 / 3 approved", 10, 10, 200, 20, 0);
    end_pass();
    HWND label = control(102);
    watch(label);
    set_elsewhere(label, L"1 / 3 approved");
    clear_log();
    ui_label(102, "1 / 3 approved", 10, 10, 200, 20, 0);
    end_pass();
    EXPECT_EQ(changes(label), changes(0, 0, 0));

    clear_log();
    ui_set_text(102, "0 / 3 approved");
    end_pass();
    EXPECT_EQ(text_of(label), L"0 / 3 approved");
    EXPECT_EQ(changes(label), changes(1, 0, 0));
}

// A subclass that answers WM_GETTEXT with a count larger than the buffer it
// was given; the text it copies is the control's own.
WNDPROC g_static_proc;
LRESULT CALLBACK overcounting_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    LRESULT result = CallWindowProcW(g_static_proc, hwnd, message, wparam, lparam);
    return message == WM_GETTEXT ? 0x40000000 : result;
}

TEST(Placement, AReadBackCountLargerThanTheBufferIsCutToIt) {
    ui_open("Placement");
    ui_label(102, "0 / 3 approved", 10, 10, 200, 20, 0);
    end_pass();
    HWND label = control(102);
    g_static_proc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(label, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(overcounting_proc)));
    ui_label(102, "1 / 3 approved", 10, 10, 200, 20, 0);
    end_pass();
    wchar_t shown[64];
    // Without WM_GETTEXT, which the subclass answers.
    int n = InternalGetWindowText(label, shown, 64);
    EXPECT_EQ(std::wstring(shown, n > 0 ? n : 0), L"1 / 3 approved");
}

// A control that refuses every text, as a subclass may make it.
WNDPROC g_refusing_next;
LRESULT CALLBACK refusing_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_SETTEXT) return FALSE;
    return CallWindowProcW(g_refusing_next, hwnd, message, wparam, lparam);
}

// Another program set the label's text, and the layout's text was refused:
// once the control takes texts again, going back to the library's earlier
// text reaches the screen. A text longer than any of ours, cut where ours
// ends, must not pass for ours either.
TEST(Placement, ARefusedTextLeavesTheCopyAtWhatTheControlShows) {
    struct refusal_case {
        const char* name;
        std::string ours;
        std::wstring elsewhere;
    };
    const refusal_case cases[] = {
        {"another text", "0 / 3 approved", L"set elsewhere"},
        {"a longer text", std::string(255, 'a'), std::wstring(255, L'a') + L"b"},
    };
    ui_open("Placement");
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.name);
        ui_label(102, c.ours.c_str(), 10, 10, 300, 20, 0);
        end_pass();
        HWND label = control(102);
        set_elsewhere(label, c.elsewhere);
        g_refusing_next = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(label, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(refusing_proc)));
        ui_label(102, "1 / 3 approved", 10, 10, 300, 20, 0);
        end_pass();
        EXPECT_EQ(text_of(label), c.elsewhere) << "the text was not refused";
        SetWindowLongPtrW(label, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_refusing_next));

        ui_set_text(102, c.ours.c_str());
        end_pass();
        EXPECT_EQ(text_of(label), std::wstring(c.ours.begin(), c.ours.end()));
    }
}

// Screen readers hear the review's own changes of a label, not a text put
// back after another program changed it, nor one that the other program set
// (they heard that already).
int g_announced;
void CALLBACK on_live_region(HWINEVENTHOOK, DWORD, HWND hwnd, LONG, LONG, DWORD, DWORD) {
    if (hwnd == control(102)) g_announced++;
}

int announced_by(void (*pass)()) {
    g_announced = 0;
    pass();
    end_pass();
    return g_announced;
}

TEST(Placement, OnlyTheCallersOwnChangesAreAnnounced) {
    ui_open("Placement");
    ui_label(102, "0 / 3 approved", 10, 10, 200, 20, 0);
    end_pass();
    HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_LIVEREGIONCHANGED, EVENT_OBJECT_LIVEREGIONCHANGED,
                                         nullptr, on_live_region, GetCurrentProcessId(), 0,
                                         WINEVENT_OUTOFCONTEXT);
    ASSERT_NE(hook, nullptr);
    HWND label = control(102);

    EXPECT_EQ(announced_by([] { ui_set_text(102, "1 / 3 approved"); }), 1) << "a change of the caller's";
    set_elsewhere(label, L"set elsewhere");
    EXPECT_EQ(announced_by([] { ui_label(102, "1 / 3 approved", 10, 10, 200, 20, 0); }), 0)
        << "put back";
    EXPECT_EQ(text_of(label), L"1 / 3 approved");
    set_elsewhere(label, L"2 / 3 approved");
    EXPECT_EQ(announced_by([] { ui_label(102, "2 / 3 approved", 10, 10, 200, 20, 0); }), 0)
        << "found shown";
    EXPECT_EQ(announced_by([] { ui_set_text(102, "1 / 3 approved"); }), 1) << "a change of the caller's";
    UnhookWinEvent(hook);
}


HWND g_watched;
int g_watched_announced;
void CALLBACK on_watched_live_region(HWINEVENTHOOK, DWORD, HWND hwnd, LONG, LONG, DWORD, DWORD) {
    if (hwnd == g_watched) g_watched_announced++;
}

// A label that refuses texts, as a subclass may make it: it keeps its text
// and answers no, or passes the text on and answers no all the same.
enum refusal { takes, refuses, shows_but_says_no };
refusal g_refusal;
WNDPROC g_answering_next;
LRESULT CALLBACK answering_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_SETTEXT && g_refusal != takes) {
        if (g_refusal == shows_but_says_no) CallWindowProcW(g_answering_next, hwnd, message, wparam, lparam);
        return FALSE;
    }
    return CallWindowProcW(g_answering_next, hwnd, message, wparam, lparam);
}

// The rule holds after a refused text too: a text put back after another
// program's is never announced, and the caller's own change is, once, by
// the pass in which it reaches the screen.
TEST(Placement, AfterARefusedTextOnlyTheCallersOwnChangesAreAnnounced) {
    struct refusal_case {
        const char* name;
        const wchar_t* elsewhere;  // set by another program first; null: none
        refusal first;             // how the label answers the first layout's text
        const char* asked;         // by that layout, and again once the label takes texts
        bool again_by_set_text;    // asked again by ui_set_text between layouts, not by a layout
        int announced_first;       // by the first pass
        int announced_then;        // by the second
    };
    const refusal_case cases[] = {
        {"a refused put-back, then accepted", L"set elsewhere", refuses, "0 / 3 approved", false, 0, 0},
        {"a change refused, then accepted", nullptr, refuses, "1 / 3 approved", false, 0, 1},
        {"a change passed on, but answered no", nullptr, shows_but_says_no, "1 / 3 approved", false, 1, 0},
        {"a change refused, then asked by ui_set_text", L"set elsewhere", refuses, "1 / 3 approved", true, 0, 1},
    };
    ui_open("Placement");
    HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_LIVEREGIONCHANGED, EVENT_OBJECT_LIVEREGIONCHANGED,
                                         nullptr, on_watched_live_region, GetCurrentProcessId(), 0,
                                         WINEVENT_OUTOFCONTEXT);
    ASSERT_NE(hook, nullptr);
    // A label of its own for each case, in one window: the class is
    // registered once per process.
    int id = 110;
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.name);
        id++;
        const char* asked = c.asked;
        ui_label(id, "0 / 3 approved", 10, 10, 200, 20, 0);
        end_pass();
        g_watched = control(id);
        g_answering_next = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(g_watched, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(answering_proc)));
        g_refusal = takes;
        if (c.elsewhere) set_elsewhere(g_watched, c.elsewhere);
        g_watched_announced = 0;
        g_refusal = c.first;
        ui_label(id, asked, 10, 10, 200, 20, 0);
        end_pass();
        EXPECT_EQ(g_watched_announced, c.announced_first) << "by the first pass";
        g_watched_announced = 0;
        g_refusal = takes;
        if (c.again_by_set_text)
            ui_set_text(id, asked);
        else
            ui_label(id, asked, 10, 10, 200, 20, 0);
        end_pass();
        EXPECT_EQ(text_of(g_watched), std::wstring(c.asked, c.asked + strlen(c.asked)));
        EXPECT_EQ(g_watched_announced, c.announced_then) << "by the second pass";
        // Out of the way of the next case's label.
        ui_label(id, asked, 10, 300, 200, 20, 0);
        end_pass();
    }
    UnhookWinEvent(hook);
}

}  // namespace
