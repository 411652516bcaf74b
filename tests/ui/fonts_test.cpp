// The three fonts: copies of the system's message font for the window's DPI
// with only height and weight replaced, and their rebuilding on a DPI change.
#include "harness.h"
#include "pictures.h"

namespace {

// lfHeight of font kinds 0, 1 and 2 by DPI, for two sets of sizes.
struct heights {
    int dpi;
    LONG kind[3];
};

const heights default_sizes[] = {  // 16, 26, 52
    {96, {-16, -26, -52}},
    {120, {-20, -33, -65}},
    {144, {-24, -39, -78}},
};

const heights styled_sizes[] = {  // 15, 24, 40
    {96, {-15, -24, -40}},
    {120, {-19, -30, -50}},
    {144, {-23, -36, -60}},
};

const LONG weights[3] = {400, 600, 600};

// Labels 100, 101 and 102 of font kinds 0, 1 and 2 and button 1 carry the
// fonts the window's DPI asks for.
void expect_fonts(const heights (&table)[3]) {
    ui_label(100, "kind 0", 0, 0, 100, 20, 0);
    ui_label(101, "kind 1", 0, 30, 100, 40, 1);
    ui_label(102, "kind 2", 0, 80, 100, 60, 2);
    ui_button(1, "button", 0, 150, 100, 30);
    const heights* want = row_for_dpi(table);
    ASSERT_NE(want, nullptr);
    for (int kind = 0; kind < 3; kind++) {
        SCOPED_TRACE("font kind " + std::to_string(kind));
        expect_same_font(font_of(control(100 + kind)),
                         message_font(want->dpi, want->kind[kind], weights[kind]));
    }
    EXPECT_EQ(font_handle(control(1)), font_handle(control(100))) << "buttons take kind 0";
    EXPECT_NE(font_handle(control(101)), font_handle(control(102)));
}

TEST(Fonts, WithoutAStyleTheSizesAre16And26And52) {
    ui_open("Fonts");
    expect_fonts(default_sizes);
}

TEST(Fonts, TheStylesSizesTakeEffectAtOpen) {
    ui_style(0xFFFFFF, 0x171717, 15, 24, 40);
    ui_open("Fonts");
    expect_fonts(styled_sizes);
}

// The controls of the DPI test, in the order of their slots.
struct placed {
    int id;
    int button;
    int x, y, width, height, font;
};

const placed slots[] = {
    {101, 0, 7, 5, 33, 21, 1},
    {1, 1, 40, 5, 27, 21, 0},
    {102, 0, 7, 30, 200, 60, 2},
    {103, 0, 7, 95, 200, 20, 0},
    {2, 1, 7, 120, 90, 30, 0},
};

void place_slots() {
    for (const placed& p : slots) {
        if (p.button)
            ui_button(p.id, "text", p.x, p.y, p.width, p.height);
        else
            ui_label(p.id, "text", p.x, p.y, p.width, p.height, p.font);
    }
}

TEST(Fonts, ADpiChangeRebuildsTheFontsAndTheNextLayoutMovesEachControlOnce) {
    ui_open("Fonts");
    place_slots();
    ASSERT_EQ(next_event(), -1);  // the resize of ui_open, which shows the window
    HWND window = main_window();
    HFONT old[3] = {font_handle(control(103)), font_handle(control(101)), font_handle(control(102))};
    for (const placed& p : slots) watch(control(p.id));
    clear_log();

    const int dpi = 192;  // unlike any prefix's
    RECT frame = {0, 0, 1280, 680};
    AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
    RECT suggested = {100, 80, 100 + frame.right - frame.left, 80 + frame.bottom - frame.top};
    EXPECT_EQ(SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                           reinterpret_cast<LPARAM>(&suggested)),
              0);

    // One WM_SETFONT to each control, in slot order, without redraw, with the
    // new font of its kind.
    const LONG sizes[3] = {16, 26, 52};
    ASSERT_EQ(g_log_count, 5);
    for (int i = 0; i < 5; i++) {
        SCOPED_TRACE("slot " + std::to_string(i));
        HWND hwnd = control(slots[i].id);
        EXPECT_EQ(g_log[i].hwnd, hwnd);
        EXPECT_EQ(g_log[i].message, static_cast<UINT>(WM_SETFONT));
        EXPECT_EQ(g_log[i].lparam, 0);
        EXPECT_EQ(g_log[i].wparam, reinterpret_cast<WPARAM>(font_handle(hwnd)));
        int kind = slots[i].font;
        expect_same_font(font_of(hwnd), message_font(dpi, -2 * sizes[kind], weights[kind]));
    }
    LOGFONTW gone;
    for (HFONT font : old) EXPECT_EQ(GetObjectW(font, sizeof gone, &gone), 0) << "old font not deleted";

    RECT now;
    GetWindowRect(window, &now);
    EXPECT_EQ(describe(now), describe(suggested));

    // -1 is waiting: ui_next returns it without reading a message.
    drain_posted();
    post_marker();
    EXPECT_EQ(next_event(), -1);
    EXPECT_TRUE(marker_queued());

    // The next layout, with the same values, moves each control once, to its
    // rectangle at 192 DPI; the one after touches nothing.
    clear_log();
    place_slots();
    end_pass();
    for (const placed& p : slots) {
        SCOPED_TRACE("control " + std::to_string(p.id));
        HWND hwnd = control(p.id);
        EXPECT_EQ(changes(hwnd), changes(0, 0, 1));
        expect_rect(hwnd, 2 * p.x, 2 * p.y, 2 * (p.x + p.width), 2 * (p.y + p.height));
    }
    clear_log();
    place_slots();
    end_pass();
    for (const placed& p : slots) EXPECT_EQ(changes(control(p.id)), changes(0, 0, 0)) << p.id;
}

// A label that a new DPI leaves where it was shows its text in the new font,
// as a full repaint shows it: one that keeps its DIPs at the client's
// origin (it only grows), and one whose DIPs the caller picks so that its
// pixels stay the same. The DPI doubles, the window keeps its size.
struct in_place {
    RECT before;  // DIPs at the test's DPI
    RECT after;   // DIPs at twice that
};

void expect_drawn_with_new_font(const in_place& label) {
    ui_open("Fonts");
    const RECT& b = label.before;
    ui_label(100, "Compact", b.left, b.top, b.right - b.left, b.bottom - b.top, 1);
    ASSERT_EQ(next_event(), -1);  // the resize of ui_open, which shows the window
    end_pass();
    HWND window = main_window();
    HWND hwnd = control(100);
    RECT was = child_rect(hwnd);

    int dpi = static_cast<int>(GetDpiForWindow(window));
    // Posted, so that it comes while ui_next waits, as the system's does.
    static RECT suggested;
    GetWindowRect(window, &suggested);
    PostMessageW(window, WM_DPICHANGED, MAKEWPARAM(2 * dpi, 2 * dpi), reinterpret_cast<LPARAM>(&suggested));
    ASSERT_EQ(next_event(), -1);
    const RECT& a = label.after;
    ui_label(100, "Compact", a.left, a.top, a.right - a.left, a.bottom - a.top, 1);
    end_pass();
    RECT now = child_rect(hwnd);
    ASSERT_EQ(now.left, was.left);
    ASSERT_EQ(now.top, was.top);

    std::string kept = "fonts-" + std::to_string(dpi) + "-" + std::to_string(now.right);
    EXPECT_EQ(differing_from_repaint(window, end_pass, kept), 0)
        << "label at " << describe(was) << ", then " << describe(now);
}

TEST(Fonts, ALabelAtTheOriginIsDrawnWithTheNewFontAfterADpiChange) {
    // Short enough to fit on one line at both sizes: the label's old pixels
    // then hold the right words, in the old font.
    expect_drawn_with_new_font({{0, 0, 400, 40}, {0, 0, 400, 40}});
}

TEST(Fonts, ALabelWhosePixelsADpiChangeLeavesAsTheyWereIsDrawnWithTheNewFont) {
    // 600 by 60 pixels at 120 down: multiples of 30, whole DIPs at every
    // DPI of the suite and at twice it.
    int dpi = test_dpi();
    auto dips = [](int pixels, int at) { return pixels * 96 / at; };
    expect_drawn_with_new_font({{0, dips(120, dpi), dips(600, dpi), dips(180, dpi)},
                                {0, dips(120, 2 * dpi), dips(600, 2 * dpi), dips(180, 2 * dpi)}});
}

}  // namespace
