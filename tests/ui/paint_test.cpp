// The screen work of the whole review for each kind of change: the texts set
// on its controls (and how many of them empty), the erases of the main
// window's background, the controls moved and the controls drawn, counted on
// the review's own thread by window hooks. Wine shows a window's drawing only
// once the program goes idle, so a label emptied and filled again, or a
// button painted over by the background, never reaches a screenshot; it is
// counted here instead.
//
// The pictures: after each kind of change the window must show exactly what
// a full repaint of it shows, read pixel for pixel from the window's own
// surface, as the screen shows it.
#include "review_thread.h"

namespace {

// Every control moved once at most, and drawn once at most; the buttons'
// pressing in a click is their own business, so `except` leaves one out.
void expect_each_drawn_at_most_once(const tally& t, int except = 0) {
    for (int id : label_ids) EXPECT_LE(t.drawn[id], 1) << "label " << id << " drawn again";
    for (int id : button_ids)
        if (id != except) {
            EXPECT_LE(t.drawn[id], 1) << "button " << id << " drawn again";
        }
}

TEST_F(review, AResizeSetsNoTextErasesOnceAndDrawsEachMovedControlOnce) {
    for (int width : {480, 640, 480, 640}) {
        SCOPED_TRACE("client width " + std::to_string(width));
        tally t = measure([&] { resize_client(width); });
        EXPECT_EQ(t.texts, 0) << t.empty_texts << " of them empty";
        EXPECT_LE(t.erases, 1);
        EXPECT_EQ(t.moves, 7) << "one column at 480, two at 640: every control moves";
        expect_each_drawn_at_most_once(t);
    }
    EXPECT_EQ(label_text(count_label), L"0 / 3 approved");
    EXPECT_EQ(label_text(item_label), L"Keyboard navigation");
    EXPECT_EQ(label_text(state_label), L"Needs review");
}

TEST_F(review, ADpiChangeSetsNoTextErasesOnceAndDrawsEachControlOnce) {
    RECT suggested;
    GetWindowRect(g_window, &suggested);
    UINT doubled = static_cast<UINT>(2 * dpi);
    tally t = measure([&] {
        SendMessageW(g_window, WM_DPICHANGED, MAKEWPARAM(doubled, doubled),
                     reinterpret_cast<LPARAM>(&suggested));
    });
    EXPECT_EQ(t.texts, 0) << t.empty_texts << " of them empty";
    EXPECT_LE(t.erases, 1);
    EXPECT_EQ(t.moves, 7);
    expect_each_drawn_at_most_once(t);
    EXPECT_EQ(label_text(state_label), L"Needs review");
}

TEST_F(review, ALayoutWithNothingChangedChangesNothingOnScreen) {
    RECT client;
    GetClientRect(g_window, &client);
    tally t = measure([&] {
        SendMessageW(g_window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
    });
    EXPECT_EQ(t.texts, 0);
    EXPECT_EQ(t.erases, 0);
    EXPECT_EQ(t.moves, 0);
    for (int id : label_ids) EXPECT_EQ(t.drawn[id], 0) << id;
    for (int id : button_ids) EXPECT_EQ(t.drawn[id], 0) << id;
}

// A click sets exactly the labels whose text differs, each drawn once, and
// moves nothing.
struct click_case {
    const char* name;
    int button;
    int changed[3];  // the labels that change; 0 ends the list
    const wchar_t* count;
    const wchar_t* item;
    const wchar_t* state;
};

const click_case clicks[] = {
    {"Toggle approval", 2, {count_label, state_label, 0}, L"1 / 3 approved", L"Keyboard navigation", L"Approved"},
    {"Next item", 1, {item_label, 0, 0}, L"0 / 3 approved", L"Compact layout", L"Needs review"},
    {"First item on the first item", 3, {0, 0, 0}, L"0 / 3 approved", L"Keyboard navigation", L"Needs review"},
};

TEST_F(review, AClickSetsOnlyTheLabelsThatChangeAndDrawsThemOnce) {
    for (const click_case& c : clicks) {
        SCOPED_TRACE(c.name);
        // Each case from the start: the review as it opened.
        click(3);
        wait_idle();
        if (label_text(count_label) != L"0 / 3 approved") {
            click(2);
            wait_idle();
        }
        ASSERT_EQ(label_text(state_label), L"Needs review");

        tally t = measure([&] { click(c.button); });
        int changed = 0;
        for (int id : c.changed) changed += id != 0;
        EXPECT_EQ(t.texts, changed);
        EXPECT_EQ(t.empty_texts, 0);
        EXPECT_EQ(t.moves, 0);
        EXPECT_EQ(t.erases, 0);
        for (int id : label_ids) {
            bool is_changed = id == c.changed[0] || id == c.changed[1] || id == c.changed[2];
            EXPECT_EQ(t.drawn[id], is_changed ? 1 : 0) << "label " << id;
        }
        EXPECT_EQ(label_text(count_label), c.count);
        EXPECT_EQ(label_text(item_label), c.item);
        EXPECT_EQ(label_text(state_label), c.state);
    }
}


// One change from a known state: the DPI (per cent of the window's first)
// and the client size in DIPs before it.
struct picture_case {
    const char* name;
    int from_scale;
    int from_width;
    int from_height;
    void (*change)(review&);
};

// The layout's bands: one column below 520 DIPs, two up to 680, and above
// that a column of 640 centred.
const picture_case picture_cases[] = {
    // First, while no resize of the test's own can still come back from the
    // display: without a window manager, Wine may take such a late answer
    // for the window's size and restore it.
    {"maximised", 100, 640, 340,
     [](review& r) {
         ShowWindow(r.window(), SW_MAXIMIZE);
         EXPECT_TRUE(IsZoomed(r.window()));
     }},
    {"maximised and restored", 100, 640, 340,
     [](review& r) {
         ShowWindow(r.window(), SW_MAXIMIZE);
         wait_idle();
         ShowWindow(r.window(), SW_RESTORE);
     }},
    {"minimised and restored", 100, 640, 340,
     [](review& r) {
         ShowWindow(r.window(), SW_MINIMIZE);
         wait_idle();
         ShowWindow(r.window(), SW_RESTORE);
     }},
    {"taller", 100, 640, 340, [](review& r) { r.resize_client(640, 440); }},
    {"shorter", 100, 640, 440, [](review& r) { r.resize_client(640, 340); }},
    {"wider, one column", 100, 400, 340, [](review& r) { r.resize_client(470); }},
    {"narrower, one column", 100, 470, 340, [](review& r) { r.resize_client(400); }},
    {"narrowest, one column", 100, 400, 340, [](review& r) { r.resize_client(320); }},
    {"wider from the narrowest", 100, 320, 340, [](review& r) { r.resize_client(400); }},
    {"wider, two columns", 100, 560, 340, [](review& r) { r.resize_client(640); }},
    {"narrower, two columns", 100, 640, 340, [](review& r) { r.resize_client(560); }},
    {"wider, centred", 100, 760, 340, [](review& r) { r.resize_client(900); }},
    {"narrower, centred", 100, 900, 340, [](review& r) { r.resize_client(760); }},
    {"one column to two", 100, 470, 340, [](review& r) { r.resize_client(560); }},
    {"two columns to one", 100, 560, 340, [](review& r) { r.resize_client(470); }},
    {"two columns to centred", 100, 640, 340, [](review& r) { r.resize_client(800); }},
    {"centred to two columns", 100, 800, 340, [](review& r) { r.resize_client(640); }},
    {"wider and taller, one column to centred", 100, 400, 340, [](review& r) { r.resize_client(800, 480); }},
    {"DPI up", 100, 640, 340, [](review& r) { r.change_dpi(test_dpi() * 3 / 2); }},
    {"DPI down", 150, 640, 340, [](review& r) { r.change_dpi(test_dpi()); }},
    {"DPI up and down", 100, 640, 340,
     [](review& r) {
         r.change_dpi(test_dpi() * 3 / 2);
         wait_idle();
         r.change_dpi(test_dpi());
     }},
    {"Toggle approval", 100, 640, 340, [](review& r) { r.click(2); }},
    {"Next item", 100, 640, 340, [](review& r) { r.click(1); }},
    {"First item", 100, 640, 340, [](review& r) { r.click(3); }},
};

TEST_F(review, AfterEachChangeTheWindowShowsWhatAFullRepaintShows) {
    for (const picture_case& c : picture_cases) {
        SCOPED_TRACE(c.name);
        if (IsZoomed(g_window) || IsIconic(g_window)) ShowWindow(g_window, SW_RESTORE);
        int from_dpi = test_dpi() * c.from_scale / 100;
        if (dpi != from_dpi) change_dpi(from_dpi);
        resize_client(c.from_width, c.from_height);
        wait_idle();

        c.change(*this);
        expect_as_repainted(std::to_string(&c - picture_cases));
    }
}

// Another program sets the texts of a label and a button (automation, a
// WM_SETTEXT of its own); each layout puts back what the review asked for.
// A minimise lays nothing out, and leaves them as they are until the restore.
struct foreign_case {
    const char* name;
    void (*change)(review&);
    bool repaired;
};

const foreign_case foreign_cases[] = {
    {"resize", [](review& r) { r.resize_client(560); }, true},
    {"DPI change", [](review& r) { r.change_dpi(test_dpi() * 3 / 2); }, true},
    {"minimise and restore",
     [](review& r) {
         ShowWindow(r.window(), SW_MINIMIZE);
         wait_idle();
         ShowWindow(r.window(), SW_RESTORE);
     },
     true},
    {"minimise", [](review& r) { ShowWindow(r.window(), SW_MINIMIZE); }, false},
};

TEST_F(review, ALayoutPutsBackTextsThatAnotherProgramSet) {
    const int foreign_ids[] = {101, count_label, 2};
    const wchar_t* const own[] = {L"Release review", L"0 / 3 approved", L"Toggle approval"};
    for (const foreign_case& c : foreign_cases) {
        SCOPED_TRACE(c.name);
        if (IsIconic(g_window)) ShowWindow(g_window, SW_RESTORE);
        if (dpi != test_dpi()) change_dpi(test_dpi());
        resize_client(640);
        wait_idle();
        for (int id : foreign_ids) {
            SendMessageW(control(id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"set elsewhere"));
            ASSERT_EQ(label_text(id), L"set elsewhere");
        }
        c.change(*this);
        wait_idle();
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(label_text(foreign_ids[i]), c.repaired ? own[i] : L"set elsewhere")
                << "control " << foreign_ids[i];
    }
    // The restore after the minimise lays out again.
    ShowWindow(g_window, SW_RESTORE);
    wait_idle();
    for (int i = 0; i < 3; i++) EXPECT_EQ(label_text(foreign_ids[i]), own[i]) << "control " << foreign_ids[i];
}

}  // namespace
