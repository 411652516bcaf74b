// The window and the message loop: how ui_open leaves the window, what
// ui_next turns messages into, how events wait and in which order they come,
// the end of the window, and ui_width. Everything here is sent or posted by the test
// itself; real keyboard and mouse input is in keys_test.
#include "harness.h"

namespace {

struct client_size {
    int dpi;
    LONG width, height;
};

const client_size opened[] = {{96, 640, 340}, {120, 800, 425}, {144, 960, 510}};
const client_size least[] = {{96, 320, 320}, {120, 400, 400}, {144, 480, 480}};

// The window's frame around a client area of this many pixels.
SIZE frame_around(LONG width, LONG height) {
    RECT rect = {0, 0, width, height};
    EXPECT_TRUE(AdjustWindowRectExForDpi(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0,
                                         static_cast<UINT>(window_dpi())));
    return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

void resize_client(LONG width, LONG height) {
    SIZE frame = frame_around(width, height);
    SetWindowPos(main_window(), nullptr, 0, 0, frame.cx, frame.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A window with a label first and then buttons 1, 2 and 3, shown by the first
// ui_next, which hands over the resize of ui_open.
void open_shown() {
    ui_open("Kestrum | Release review");
    ui_label(101, "Release review", 20, 20, 600, 34, 1);
    ui_button(1, "Next item", 20, 170, 234, 44);
    ui_button(2, "Toggle approval", 266, 170, 234, 44);
    ui_button(3, "First item", 20, 222, 600, 44);
    ASSERT_EQ(next_event(), -1);
}

TEST(Window, OpensHiddenWithItsClassTitleStyleAndClientArea) {
    ui_open("Kestrum | Release review");
    HWND window = main_window();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_EQ(text_of(window), L"Kestrum | Release review");
    // Windows adds WS_CLIPSIBLINGS to every top-level window. WS_CLIPCHILDREN
    // keeps the background from being painted under the controls.
    EXPECT_EQ(style_of(window) & ~static_cast<DWORD>(WS_CLIPSIBLINGS),
              static_cast<DWORD>(WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN));
    EXPECT_EQ(GetParent(window), nullptr);
    EXPECT_EQ(GetMenu(window), nullptr);

    WNDCLASSEXW cls = {};
    cls.cbSize = sizeof cls;
    ASSERT_TRUE(GetClassInfoExW(GetModuleHandleW(nullptr), L"VeskUiWindow", &cls));
    EXPECT_EQ(cls.style, 0u);
    EXPECT_EQ(cls.hbrBackground, reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1));
    EXPECT_EQ(cls.hCursor, LoadCursorW(nullptr, IDC_ARROW));
    EXPECT_EQ(cls.hIcon, nullptr);
    EXPECT_EQ(cls.lpszMenuName, nullptr);
    EXPECT_EQ(cls.cbClsExtra, 0);
    EXPECT_EQ(cls.cbWndExtra, 0);

    const client_size* want = row_for_dpi(opened);
    ASSERT_NE(want, nullptr);
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, want->width);
    EXPECT_EQ(client.bottom, want->height);
    EXPECT_EQ(ui_width(), 640);
}

TEST(Window, TheSmallestFrameHoldsAClientAreaOf320By320Dips) {
    ui_open("Window");
    const client_size* want = row_for_dpi(least);
    ASSERT_NE(want, nullptr);
    MINMAXINFO info;
    memset(&info, 7, sizeof info);
    MINMAXINFO before = info;
    EXPECT_EQ(SendMessageW(main_window(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
    SIZE frame = frame_around(want->width, want->height);
    EXPECT_EQ(info.ptMinTrackSize.x, frame.cx);
    EXPECT_EQ(info.ptMinTrackSize.y, frame.cy);
    info.ptMinTrackSize = before.ptMinTrackSize;
    EXPECT_EQ(memcmp(&info, &before, sizeof info), 0) << "other members changed";
}

TEST(Window, TheFirstNextShowsTheWindowAndFocusesTheFirstButton) {
    ui_open("Window");
    ui_label(101, "label", 0, 0, 100, 20, 0);
    ui_button(3, "first button", 0, 30, 100, 30);
    ui_button(1, "second button", 0, 70, 100, 30);
    HWND window = main_window();
    for (HWND hwnd : {window, control(101), control(3), control(1)}) watch(hwnd);
    // The resize of ui_open is waiting, and is handed over without a message
    // being read.
    drain_posted();
    post_marker();
    EXPECT_EQ(next_event(), -1);
    EXPECT_TRUE(marker_queued());
    EXPECT_TRUE(IsWindowVisible(window));
    // The focus given last, not GetFocus(): a window of a test running beside
    // this one may take the activation, and the focus with it, at any time.
    HWND last = nullptr;
    for (int i = 0; i < g_log_count; i++)
        if (g_log[i].message == WM_SETFOCUS) last = g_log[i].hwnd;
    EXPECT_EQ(last, control(3));
}

TEST(Window, AResizeIsOneLayoutEventHoweverManySizesArrive) {
    open_shown();
    HWND window = main_window();
    resize_client(700, 400);
    resize_client(720, 420);
    SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(720, 420));
    SendMessageW(window, WM_SIZE, SIZE_MAXIMIZED, MAKELPARAM(720, 420));
    resize_client(740, 440);
    EXPECT_EQ(next_event(), -1);
    EXPECT_EQ(next_event_or_sentinel(), sentinel_id) << "a second layout event";

    // Sizes after a click that waits: the click, then one layout event.
    SendMessageW(control(2), BM_CLICK, 0, 0);
    resize_client(760, 460);
    SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(760, 460));
    resize_client(780, 480);
    EXPECT_EQ(next_event(), 2);
    EXPECT_EQ(next_event(), -1) << "the layout after the click was lost";
    EXPECT_EQ(next_event_or_sentinel(), sentinel_id) << "a second layout event";
}

DWORD WINAPI resize_from_elsewhere(void* window) {
    Sleep(100);
    SendMessageW(static_cast<HWND>(window), WM_SIZE, SIZE_RESTORED, MAKELPARAM(900, 600));
    return 0;
}

// A WM_SIZE that reaches the window as a sent message while ui_next waits
// (here from another thread; nothing else is queued, not even a repaint) must
// wake the loop. Its sender is answered once the caller has had the event
// and called ui_next again.
TEST(Window, AResizeSentWhileWaitingWakesTheLoop) {
    open_shown();
    drain_posted();
    ValidateRect(main_window(), nullptr);
    HANDLE thread = CreateThread(nullptr, 0, resize_from_elsewhere, main_window(), 0, nullptr);
    EXPECT_EQ(next_event(), -1);
    EXPECT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "answered before the pass";
    EXPECT_EQ(next_event_or_sentinel(), sentinel_id);
    EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0) << "the sender was not answered";
    CloseHandle(thread);
}

struct dpi_change {
    HWND window;
    RECT suggested;
};

DWORD WINAPI change_dpi_from_elsewhere(void* arg) {
    dpi_change* c = static_cast<dpi_change*>(arg);
    int dpi = static_cast<int>(GetDpiForWindow(c->window));
    SendMessageW(c->window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&c->suggested));
    return 0;
}

// A DPI change that another thread sends while ui_next waits resizes the
// window inside its own handling: still one layout event, once it is done.
TEST(Window, ADpiChangeSentWhileWaitingIsOneLayoutEvent) {
    open_shown();
    dpi_change c = {main_window(), {}};
    GetWindowRect(c.window, &c.suggested);
    c.suggested.right += 40;
    HANDLE thread = CreateThread(nullptr, 0, change_dpi_from_elsewhere, &c, 0, nullptr);
    EXPECT_EQ(next_event(), -1);
    RECT frame;
    GetWindowRect(c.window, &frame);
    EXPECT_EQ(describe(frame), describe(c.suggested)) << "the suggested rectangle was not taken";
    EXPECT_EQ(next_event_or_sentinel(), sentinel_id) << "a second layout event for one DPI change";
    EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0) << "the sender was not answered";
    CloseHandle(thread);
}

TEST(Window, MinimisingIsNoEventAndRestoringOrMaximisingIsALayoutEvent) {
    open_shown();
    HWND window = main_window();
    ShowWindow(window, SW_MINIMIZE);
    EXPECT_TRUE(IsIconic(window));
    EXPECT_EQ(next_event_or_sentinel(), sentinel_id);
    ShowWindow(window, SW_RESTORE);
    EXPECT_EQ(next_event(), -1);
    ShowWindow(window, SW_MAXIMIZE);
    EXPECT_EQ(next_event(), -1);
    EXPECT_TRUE(IsWindowVisible(window));
}

// Each activation is its own event, in the order of arrival; layout requests
// that meet make one -1, which is not dropped when a click waits.
TEST(Window, NoEventIsLostOrReordered) {
    open_shown();
    HWND window = main_window();
    drain_posted();

    SendMessageW(control(3), BM_CLICK, 0, 0);
    SendMessageW(control(1), BM_CLICK, 0, 0);
    SendMessageW(control(3), BM_CLICK, 0, 0);
    EXPECT_EQ(next_event(), 3);
    EXPECT_EQ(next_event(), 1);
    EXPECT_EQ(next_event(), 3);
    EXPECT_EQ(next_event_or_sentinel(), sentinel_id);

    // A layout first, then a click, then more resizes: both come, once each.
    resize_client(700, 400);
    SendMessageW(control(2), BM_CLICK, 0, 0);
    resize_client(720, 420);
    EXPECT_EQ(next_event(), 2);
    EXPECT_EQ(next_event(), -1);
    EXPECT_EQ(next_event_or_sentinel(), sentinel_id);

    // A DPI change keeps a waiting click. The same DPI and the window's own
    // rectangle: nothing is resized, so the -1 comes from the change itself.
    SendMessageW(control(1), BM_CLICK, 0, 0);
    RECT same;
    GetWindowRect(window, &same);
    int dpi = window_dpi();
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&same));
    EXPECT_EQ(next_event(), 1);
    EXPECT_EQ(next_event(), -1);
    EXPECT_EQ(next_event_or_sentinel(), sentinel_id);
}

// More activations than the library lists at once wait in the thread's
// message queue, still in order.
TEST(Window, ManyClicksWhileOneWaitsAllComeInOrder) {
    open_shown();
    drain_posted();
    const int clicks = 300;
    for (int i = 0; i < clicks; i++) SendMessageW(control(1 + i % 3), BM_CLICK, 0, 0);
    for (int i = 0; i < clicks; i++) ASSERT_EQ(next_event(), 1 + i % 3) << "click " << i;
    EXPECT_EQ(next_event_or_sentinel(), sentinel_id);
}

struct cross_thread_clicks {
    HWND buttons[2];
    int rounds;
};

DWORD WINAPI click_from_elsewhere(void* arg) {
    cross_thread_clicks* c = static_cast<cross_thread_clicks*>(arg);
    for (int i = 0; i < c->rounds; i++) {
        SendMessageW(c->buttons[0], BM_CLICK, 0, 0);
        SendMessageW(c->buttons[1], BM_CLICK, 0, 0);
    }
    return 0;
}

// How automation presses buttons: BM_CLICK sent from another thread, handled
// while ui_next waits, each answered once the caller has had it; back to
// back, none may be lost.
TEST(Window, ClicksSentFromAnotherThreadWhileWaitingAreAllReturned) {
    open_shown();
    drain_posted();
    ValidateRect(main_window(), nullptr);
    cross_thread_clicks c = {{control(2), control(1)}, 20};
    HANDLE thread = CreateThread(nullptr, 0, click_from_elsewhere, &c, 0, nullptr);
    for (int i = 0; i < 2 * c.rounds; i++) ASSERT_EQ(next_event(), i % 2 ? 1 : 2) << "click " << i;
    EXPECT_EQ(next_event_or_sentinel(), sentinel_id);
    EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0) << "the last click was not answered";
    CloseHandle(thread);
}

// The window's end is returned at once and drops what still waits.
TEST(Window, TheEndComesBeforeWhatStillWaits) {
    open_shown();
    HWND window = main_window();
    SendMessageW(control(2), BM_CLICK, 0, 0);
    resize_client(700, 400);
    DestroyWindow(window);
    EXPECT_EQ(next_event(), 0);
    EXPECT_EQ(next_event(), 0);
}

TEST(Window, CommandsThatAreNoClicksAreNoEvents) {
    open_shown();
    HWND window = main_window();
    LPARAM button = reinterpret_cast<LPARAM>(control(1));
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(1, 0), 0);  // a menu
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(1, 1), 0);  // an accelerator
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(1, BN_SETFOCUS), button);
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(1, BN_KILLFOCUS), button);
    PostMessageW(window, WM_COMMAND, MAKEWPARAM(2, BN_DOUBLECLICKED), button);
    EXPECT_EQ(next_event_or_sentinel(), sentinel_id);
}

TEST(Window, EnterPostedToAFocusedButtonClicksIt) {
    open_shown();
    SetFocus(control(2));
    PostMessageW(control(2), WM_KEYDOWN, VK_RETURN, 1);
    EXPECT_EQ(next_event(), 2);
}

TEST(Window, ClosingReturnsZeroWithoutReadingFurtherAndDeletesBrushAndFonts) {
    ui_style(0xFFFFFF, 0x171717, 15, 24, 40);
    open_shown();
    ui_label(102, "kind 2", 20, 62, 600, 60, 2);
    HWND window = main_window();
    HGDIOBJ owned[4] = {font_handle(control(1)), font_handle(control(101)),
                        font_handle(control(102)), nullptr};
    canvas c = make_canvas(8, 8);
    owned[3] = reinterpret_cast<HGDIOBJ>(SendMessageW(window, WM_CTLCOLORSTATIC,
                                                      reinterpret_cast<WPARAM>(c.dc),
                                                      reinterpret_cast<LPARAM>(control(101))));
    free_canvas(c);
    for (HGDIOBJ object : owned) ASSERT_NE(GetObjectType(object), 0u);

    // What the close box sends.
    PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    post_marker();
    EXPECT_EQ(next_event(), 0);
    // Handed over as its WM_DESTROY returns: the window is gone from the
    // screen, and may still be in the midst of its destruction.
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_TRUE(marker_queued());
    MSG quit;
    EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) << "quit message read";
    for (HGDIOBJ object : owned) EXPECT_EQ(GetObjectType(object), 0u) << "not deleted";
}

TEST(Window, TheQuitMessageEndsTheLoop) {
    open_shown();
    PostQuitMessage(0);
    EXPECT_EQ(next_event(), 0);
}

struct width_case {
    int dpi;
    LONG pixels[2];
    int64_t dips[2];
};

// 1000 pixels at 144 DPI are 666.67 DIPs: rounded, not cut.
const width_case widths[] = {
    {96, {1001, 1000}, {1001, 1000}},
    {120, {1001, 1000}, {801, 800}},
    {144, {1001, 1000}, {667, 667}},
};

TEST(Window, WidthIsTheClientWidthInDipsRounded) {
    ui_open("Window");
    const width_case* want = row_for_dpi(widths);
    ASSERT_NE(want, nullptr);
    for (int i = 0; i < 2; i++) {
        resize_client(want->pixels[i], 600);
        RECT client;
        GetClientRect(main_window(), &client);
        ASSERT_EQ(client.right, want->pixels[i]);
        EXPECT_EQ(ui_width(), want->dips[i]) << want->pixels[i] << " pixels";
    }
}

// ---- events that must wake the loop, and their order ----------------------------

struct click_while_minimised {
    HWND button;
    HANDLE returned;  // set once ui_next has returned
    bool woke;        // ui_next returned without another message
};

// Clicks the button; its answer comes after the caller's pass.
DWORD WINAPI click_from_a_thread(void* arg) {
    click_while_minimised* c = static_cast<click_while_minimised*>(arg);
    Sleep(100);
    SendMessageW(c->button, BM_CLICK, 0, 0);
    return 0;
}

// Waits a while for ui_next to return after the click; when it does not,
// notes that and wakes the loop with a message of its own.
DWORD WINAPI wait_for_the_return(void* arg) {
    click_while_minimised* c = static_cast<click_while_minimised*>(arg);
    c->woke = WaitForSingleObject(c->returned, 3100) == WAIT_OBJECT_0;
    if (!c->woke) PostMessageW(GetParent(c->button), WM_NULL, 0, 0);
    return 0;
}

// A click sent from elsewhere while ui_next waits, with nothing to repaint
// (the window is minimised), is returned at once.
TEST(Window, AClickSentToAMinimisedWindowWhileWaitingWakesTheLoop) {
    open_shown();
    HWND window = main_window();
    ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(window));
    ASSERT_EQ(next_event_or_sentinel(), sentinel_id);
    drain_posted();
    click_while_minimised c = {control(2), CreateEventW(nullptr, TRUE, FALSE, nullptr), false};
    HANDLE threads[2] = {CreateThread(nullptr, 0, click_from_a_thread, &c, 0, nullptr),
                         CreateThread(nullptr, 0, wait_for_the_return, &c, 0, nullptr)};
    EXPECT_EQ(next_event(), 2);
    SetEvent(c.returned);
    EXPECT_EQ(next_event_or_sentinel(), sentinel_id);
    EXPECT_EQ(WaitForMultipleObjects(2, threads, TRUE, 10000), WAIT_OBJECT_0) << "the click was not answered";
    for (HANDLE thread : threads) CloseHandle(thread);
    CloseHandle(c.returned);
    EXPECT_TRUE(c.woke) << "ui_next did not return within 3 s of the click";
}

// Clicks that arrive while spilled ones still wait in the queue come after
// them.
TEST(Window, AClickArrivingWhileSpilledClicksWaitFollowsThem) {
    open_shown();
    drain_posted();
    const int before = 69, after = 1;  // 64 listed, 5 spilled
    for (int i = 0; i < before; i++) SendMessageW(control(1 + i % 3), BM_CLICK, 0, 0);
    ASSERT_EQ(next_event(), 1);
    for (int i = before; i < before + after; i++) SendMessageW(control(1 + i % 3), BM_CLICK, 0, 0);
    for (int i = 1; i < before + after; i++) ASSERT_EQ(next_event(), 1 + i % 3) << "click " << i;
    EXPECT_EQ(next_event_or_sentinel(), sentinel_id);
}

// Keys addressed to the window itself press nothing, whichever button has the
// focus: the dialog manager would make Enter and Execute a click of id 1 and
// Escape and Ctrl+Break one of id 2. Another program can post keys to the
// window at any time.
TEST(Window, DialogKeysPostedToTheWindowItselfAreNoEvents) {
    open_shown();
    HWND window = main_window();
    for (WPARAM key : {VK_ESCAPE, VK_CANCEL, VK_RETURN, VK_EXECUTE}) {
        SCOPED_TRACE("key " + std::to_string(key));
        PostMessageW(window, WM_KEYDOWN, key, 1);
        PostMessageW(window, WM_KEYUP, key, 0xC0000001);
        EXPECT_EQ(next_event_or_sentinel(), sentinel_id);
    }
}

}  // namespace
