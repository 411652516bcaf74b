// The colour theme of ui_style: accepted edge values, the last call winning,
// the window's background and its labels painted in the theme's colours, and
// the system's colours without a theme. (High contrast and the values that
// ui_style refuses are tested with the failure paths.)
#include "harness.h"

namespace {

// What the window answers WM_CTLCOLORSTATIC for a label with, on a fresh DC:
// the brush's colour and the DC's colours afterwards.
struct static_colours {
    LRESULT brush;
    COLORREF brush_colour;
    COLORREF text;
    COLORREF back;
};

static_colours colour_label(HWND label, bool by_default) {
    canvas c = make_canvas(8, 8);
    WPARAM dc = reinterpret_cast<WPARAM>(c.dc);
    LPARAM from = reinterpret_cast<LPARAM>(label);
    static_colours got = {};
    got.brush = by_default ? DefWindowProcW(main_window(), WM_CTLCOLORSTATIC, dc, from)
                           : SendMessageW(main_window(), WM_CTLCOLORSTATIC, dc, from);
    LOGBRUSH brush = {};
    EXPECT_EQ(GetObjectW(reinterpret_cast<HBRUSH>(got.brush), sizeof brush, &brush),
              static_cast<int>(sizeof brush));
    EXPECT_EQ(brush.lbStyle, static_cast<UINT>(BS_SOLID));
    got.brush_colour = brush.lbColor;
    got.text = GetTextColor(c.dc);
    got.back = GetBkColor(c.dc);
    free_canvas(c);
    return got;
}

// Sends WM_ERASEBKGND with a bitmap of the client's size and checks its
// result and a grid of its pixels.
void expect_erased(COLORREF colour, bool themed) {
    RECT client;
    GetClientRect(main_window(), &client);
    canvas c = make_canvas(client.right, client.bottom);
    // Something neither colour is, so that an unpainted pixel shows.
    HBRUSH other = CreateSolidBrush(RGB(1, 2, 3));
    FillRect(c.dc, &client, other);
    DeleteObject(other);
    LRESULT result = SendMessageW(main_window(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(c.dc), 0);
    if (themed) {
        EXPECT_EQ(result, 1);
    } else {
        EXPECT_NE(result, 0);
    }
    int wrong = 0;
    for (int y = 0; y < client.bottom; y += 7)
        for (int x = 0; x < client.right; x += 7)
            if (GetPixel(c.dc, x, y) != colour) wrong++;
    if (GetPixel(c.dc, client.right - 1, client.bottom - 1) != colour) wrong++;
    EXPECT_EQ(wrong, 0) << "pixels not painted in " << std::hex << colour;
    free_canvas(c);
}

// The theme in force on label 101 and on the window's background: returns
// what the label was answered with.
static_colours expect_themed(COLORREF background, COLORREF text) {
    static_colours got = colour_label(control(101), false);
    EXPECT_EQ(got.brush_colour, background);
    EXPECT_EQ(got.text, text);
    EXPECT_EQ(got.back, background);
    expect_erased(background, true);
    return got;
}

TEST(Theme, EdgeColoursAndSizesAreAccepted) {
    ui_style(0, 0xFFFFFF, 1, 256, 1);
    ui_open("Theme");
    ui_label(101, "small", 0, 0, 100, 20, 0);
    ui_label(102, "large", 0, 30, 400, 300, 1);
    ASSERT_EQ(window_dpi(), 96);
    EXPECT_EQ(font_of(control(101)).lfHeight, -1);
    EXPECT_EQ(font_of(control(102)).lfHeight, -256);
    expect_themed(0, 0xFFFFFF);
}

TEST(Theme, TheLastStyleHoldsAndTheFirstBrushIsDeleted) {
    int brushes = live_brushes();
    ui_style(0x00FF00, 0xFF0000, 10, 20, 30);
    EXPECT_EQ(live_brushes(), brushes + 1);
    ui_style(0x123456, 0xABCDEF, 15, 24, 40);
    EXPECT_EQ(live_brushes(), brushes + 1) << "the first brush is still alive";
    ui_open("Theme");
    ui_label(100, "kind 0", 0, 0, 100, 20, 0);
    ui_label(101, "kind 1", 0, 30, 100, 40, 1);
    ui_label(102, "kind 2", 0, 80, 100, 60, 2);
    ASSERT_EQ(window_dpi(), 96);
    EXPECT_EQ(font_of(control(100)).lfHeight, -15);
    EXPECT_EQ(font_of(control(101)).lfHeight, -24);
    EXPECT_EQ(font_of(control(102)).lfHeight, -40);
    expect_themed(0x563412, 0xEFCDAB);
}

TEST(Theme, InForceItPaintsTheBackgroundAndTheLabelsButNotTheButtons) {
    ui_style(0x0000FF, 0x171717, 15, 24, 40);  // blue: COLORREF 0xFF0000
    ui_open("Theme");
    ui_label(101, "Release review", 10, 10, 200, 40, 1);
    ui_label(102, "0 / 3 approved", 10, 110, 200, 20, 0);
    ui_label(103, "Keyboard navigation", 10, 140, 200, 40, 2);
    ui_label(104, "", 10, 190, 200, 20, 0);
    ui_button(1, "Next item", 10, 60, 200, 40);
    HWND label = control(101);

    expect_themed(0xFF0000, 0x171717);
    // One brush for every label, whatever its font or text.
    static_colours answers[4];
    for (int i = 0; i < 4; i++) answers[i] = colour_label(control(101 + i), false);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(answers[i].brush_colour, 0xFF0000u) << "label " << 101 + i;
        EXPECT_EQ(answers[i].text, 0x171717u) << "label " << 101 + i;
        for (int j = i + 1; j < 4; j++)
            EXPECT_EQ(answers[i].brush, answers[j].brush) << "labels " << 101 + i << " and " << 101 + j;
    }

    // The label itself paints on the theme's background.
    RECT client;
    GetClientRect(label, &client);
    canvas c = make_canvas(client.right, client.bottom);
    SendMessageW(label, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(c.dc), PRF_CLIENT | PRF_ERASEBKGND);
    EXPECT_EQ(GetPixel(c.dc, 0, 0), 0xFF0000u);
    EXPECT_EQ(GetPixel(c.dc, client.right - 1, client.bottom - 1), 0xFF0000u);
    free_canvas(c);

    // Buttons keep the system's colours.
    canvas mine = make_canvas(8, 8), system = make_canvas(8, 8);
    HWND button = control(1);
    EXPECT_EQ(SendMessageW(main_window(), WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(mine.dc),
                           reinterpret_cast<LPARAM>(button)),
              DefWindowProcW(main_window(), WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(system.dc),
                             reinterpret_cast<LPARAM>(button)));
    EXPECT_EQ(GetTextColor(mine.dc), GetTextColor(system.dc));
    EXPECT_EQ(GetBkColor(mine.dc), GetBkColor(system.dc));
    free_canvas(mine);
    free_canvas(system);
}

TEST(Theme, WithoutAStyleTheSystemsColoursStay) {
    int brushes = live_brushes();
    ui_open("Theme");
    ui_label(101, "Release review", 10, 10, 200, 40, 1);
    EXPECT_EQ(live_brushes(), brushes) << "a brush made without a theme";

    static_colours got = colour_label(control(101), false);
    static_colours system = colour_label(control(101), true);
    EXPECT_EQ(got.brush, system.brush);
    EXPECT_EQ(got.text, system.text);
    EXPECT_EQ(got.back, system.back);
    expect_erased(GetSysColor(COLOR_BTNFACE), false);
}

}  // namespace
