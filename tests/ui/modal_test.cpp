// The review inside the system's own modal loops: sizing and moving the
// window, and its system menu. On a display without a window manager Wine's
// user32 runs the same loops as Windows, driven here by the keyboard: the
// loop starts with WM_SYSCOMMAND, moves 8 pixels per arrow key and ends on
// Return. While such a loop runs, every change must reach the caller's loop
// and the screen at once, as it does outside one.
#include "review_thread.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

DWORD gui_flags() {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(g_review_thread, &info);
    return info.flags;
}

bool in_move_size() { return (gui_flags() & GUI_INMOVESIZE) != 0; }
bool in_menu() { return (gui_flags() & GUI_INMENUMODE) != 0; }

// The loop's state is the review thread's, read from here: polled, 5 s at most.
bool wait_until(bool (*condition)(), bool wanted) {
    for (int waited = 0; waited < 5000; waited += 10) {
        if (condition() == wanted) return true;
        Sleep(10);
    }
    return false;
}

void key(WPARAM vk) { ASSERT_TRUE(PostMessageW(g_window, WM_KEYDOWN, vk, 0)); }

// A size or move loop from the keyboard, as the system menu starts one. The
// loop takes each key's position as the pointer's, and moves the pointer 8
// pixels per arrow key from there; so the pointer starts on the point that
// is moved, the right edge's middle for a size, and the loop is told it.
// The window is drawn live during the loop, as Windows does by default (the
// setting is this process's own).
bool start_loop(WPARAM command) {
    SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, TRUE, nullptr, 0);
    RECT frame;
    GetWindowRect(g_window, &frame);
    POINT at = {(command & 0xFFF0) == SC_SIZE ? frame.right - 1 : (frame.left + frame.right) / 2,
                (frame.top + frame.bottom) / 2};
    SetCursorPos(at.x, at.y);
    PostMessageW(g_window, WM_SYSCOMMAND, command, MAKELPARAM(at.x, at.y));
    if (!wait_until(in_move_size, true)) return false;
    wait_idle();
    return true;
}

// The controls where the review's layout puts them for the client width, as
// the review sees it (ui_width): a column of at most 640 DIPs, 20 from each
// edge, centred in wider windows, with "Toggle approval" beside "Next item"
// from 520 DIPs on and under it below.
void expect_laid_out(int dpi) {
    RECT client;
    GetClientRect(g_window, &client);
    int width = MulDiv(client.right, 96, dpi);
    int content = std::min(std::max(width - 40, 0), 640);
    int x = (width - content) / 2;
    SCOPED_TRACE("client width " + std::to_string(width) + " DIPs at " + std::to_string(dpi) + " DPI");
    RECT heading = child_rect(GetDlgItem(g_window, 101));
    EXPECT_EQ(heading.left, MulDiv(x, dpi, 96));
    EXPECT_EQ(heading.right, MulDiv(x + content, dpi, 96));
    RECT next = child_rect(GetDlgItem(g_window, 1));
    RECT toggle = child_rect(GetDlgItem(g_window, 2));
    EXPECT_EQ(next.bottom - next.top, MulDiv(44, dpi, 96));
    if (content + 12 >= 2 * 246)
        EXPECT_EQ(toggle.top, next.top) << "two columns";
    else
        EXPECT_GT(toggle.top, next.bottom) << "one column";
    for (int id : {101, 102, 103, 104, 1, 2, 3}) {
        RECT r = child_rect(GetDlgItem(g_window, id));
        EXPECT_LE(r.right, client.right) << "control " << id << " cut off";
    }
}

// ---- where the review's passes run ------------------------------------------
//
// The review's window is subclassed on its own thread, so that the messages
// to it under way are known at any moment, outermost first. Each pass of the
// review that reaches the screen (a text set, a control moved) is noted with
// them, and must keep the rule by which events are handed over: it runs
// between two messages (nothing under way), or as the message that made its
// event returns (the innermost one under way), with none of the library's
// own handling of a message around it.

struct under_way {
    UINT message;
    WPARAM wparam;
};

under_way g_stack[64];
int g_depth;
WNDPROC g_review_proc;
std::vector<std::string> g_passes;  // each as "WM_SYSCOMMAND F000 > WM_COMMAND"
std::vector<std::string> g_passes_against_the_rule;  // of the whole test
// The taskbar's message for a window's system menu (not in the headers), and
// a private one for which the subclass below runs a menu of its own: a loop
// that no message of the system opens, which only announces itself.
enum {
    subclass_request = WM_APP + 21,
    own_menu_request = WM_APP + 22,
    quiet_loop_request = WM_APP + 23,
    box_request = WM_APP + 24,
    popup_system_menu = 0x0313,
    spilled_click = WM_APP + 1  // the review's own: a click that waits in the queue
};

std::string name_of(const under_way& m) {
    struct known {
        UINT message;
        const char* name;
        bool wparam;  // part of what tells the case
    };
    static const known names[] = {
        {WM_SYSCOMMAND, "WM_SYSCOMMAND", true},
        {WM_NCLBUTTONDOWN, "WM_NCLBUTTONDOWN", true},
        {WM_NCRBUTTONDOWN, "WM_NCRBUTTONDOWN", true},
        {WM_CONTEXTMENU, "WM_CONTEXTMENU", false},
        {popup_system_menu, "WM_POPUPSYSTEMMENU", false},
        {own_menu_request, "own menu", false},
        {quiet_loop_request, "quiet loop", false},
        {box_request, "box", false},
        {WM_COMMAND, "WM_COMMAND", false},
        {WM_DPICHANGED, "WM_DPICHANGED", false},
        {WM_SIZE, "WM_SIZE", false},
        {WM_WINDOWPOSCHANGED, "WM_WINDOWPOSCHANGED", false},
    };
    char text[48];
    snprintf(text, sizeof text, "%04X", m.message);
    std::string name = text;
    for (const known& k : names)
        if (k.message == m.message) {
            name = k.name;
            if (k.wparam) {
                snprintf(text, sizeof text, " %X", static_cast<unsigned>(m.wparam));
                name += text;
            }
        }
    return name;
}

// The messages whose handling is the library's alone, never the default
// one: nothing that happens inside them may be handed over.
bool handled_by_the_library_alone(UINT message) {
    return message == WM_DPICHANGED || message == WM_PAINT || message == WM_SIZE || message == WM_COMMAND ||
           message == WM_ERASEBKGND || message == WM_NEXTDLGCTL || message == spilled_click;
}

// The messages that make an event.
bool makes_an_event(UINT message) {
    return message == WM_COMMAND || message == WM_SIZE || message == WM_DPICHANGED || message == spilled_click;
}

bool keeps_the_rule() {
    if (g_depth == 0) return true;
    if (g_depth > 64 || !makes_an_event(g_stack[g_depth - 1].message)) return false;
    for (int i = 0; i < g_depth - 1; i++)
        if (handled_by_the_library_alone(g_stack[i].message)) return false;
    return true;
}

std::string under_way_now() {
    std::string all;
    for (int i = 0; i < g_depth && i < 64; i++) all += (i ? " > " : "") + name_of(g_stack[i]);
    return all;
}

// A menu of the test's own, run where the review's window procedure does
// not see it start: only the menu's own announcement tells the review.
void run_own_menu(HWND hwnd) {
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 1, L"Nothing");
    RECT frame;
    GetWindowRect(hwnd, &frame);
    TrackPopupMenu(menu, TPM_RETURNCMD, (frame.left + frame.right) / 2,
                   (frame.top + frame.bottom) / 2, 0, hwnd, nullptr);
    DestroyMenu(menu);
}

// A loop of the test's own that announces nothing and sets no flag of the
// system's: it reads and dispatches the thread's messages until g_quiet_end
// is set, and then ends without reading another.
HANDLE g_quiet_end;
void run_quiet_loop() {
    while (WaitForSingleObject(g_quiet_end, 0) != WAIT_OBJECT_0) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(1, &g_quiet_end, FALSE, INFINITE, QS_ALLINPUT);
    }
}

// How many loop announcements and exits, and how many WM_NULL, the window
// has been handed.
volatile LONG g_announcements_seen;
volatile LONG g_nulls_seen;
// The window has had its WM_DESTROY; messages the thread read since.
volatile bool g_destroyed;
volatile LONG g_reads_after_the_end;

LRESULT CALLBACK noting_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (g_depth < 64) g_stack[g_depth] = under_way{message, wparam};
    g_depth++;
    if (message == WM_ENTERSIZEMOVE || message == WM_EXITSIZEMOVE || message == WM_ENTERMENULOOP ||
        message == WM_EXITMENULOOP)
        InterlockedIncrement(&g_announcements_seen);
    if (message == WM_NULL) InterlockedIncrement(&g_nulls_seen);
    if (message == WM_DESTROY) g_destroyed = true;
    LRESULT result = 0;
    if (message == own_menu_request)
        run_own_menu(hwnd);
    else if (message == quiet_loop_request)
        run_quiet_loop();
    else if (message == box_request)
        MessageBoxW(hwnd, L"A box of another component", L"Test box", MB_OK);
    else
        result = CallWindowProcW(g_review_proc, hwnd, message, wparam, lparam);
    g_depth--;
    return result;
}

LRESULT CALLBACK pass_hook(int code, WPARAM wparam, LPARAM lparam) {
    const CWPSTRUCT* call = reinterpret_cast<const CWPSTRUCT*>(lparam);
    if (code == HC_ACTION && (call->message == WM_SETTEXT || call->message == WM_WINDOWPOSCHANGED) &&
        is_control(call->hwnd)) {
        std::string now = under_way_now();
        // One pass sets and moves several controls.
        if (g_passes.empty() || g_passes.back() != now) {
            g_passes.push_back(now);
            if (!keeps_the_rule()) g_passes_against_the_rule.push_back(now);
        }
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

LRESULT CALLBACK subclass_hook(int code, WPARAM removed, LPARAM lparam) {
    MSG* msg = reinterpret_cast<MSG*>(lparam);
    if (code == HC_ACTION && removed == PM_REMOVE && g_destroyed) InterlockedIncrement(&g_reads_after_the_end);
    if (code == HC_ACTION && removed == PM_REMOVE && !msg->hwnd && msg->message == subclass_request) {
        g_review_proc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(g_window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(noting_proc)));
        msg->message = WM_NULL;
    }
    return CallNextHookEx(nullptr, code, removed, lparam);
}

struct loops : review {
    void SetUp() override {
        review::SetUp();
        ASSERT_NE(SetWindowsHookExW(WH_GETMESSAGE, subclass_hook, nullptr, g_review_thread), nullptr);
        ASSERT_NE(SetWindowsHookExW(WH_CALLWNDPROC, pass_hook, nullptr, g_review_thread), nullptr);
        ASSERT_TRUE(PostThreadMessageW(g_review_thread, subclass_request, 0, 0));
        wait_idle();
        ASSERT_NE(g_review_proc, nullptr);
        g_passes.clear();
        g_passes_against_the_rule.clear();
    }
    void TearDown() override {
        EXPECT_EQ(g_passes_against_the_rule, std::vector<std::string>{})
            << "passes run inside the library's own handling, or not at the return of their event's message";
        review::TearDown();
    }
};

std::vector<std::string> passes(std::initializer_list<const char*> each) {
    return std::vector<std::string>(each.begin(), each.end());
}

HWND capture() {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(g_review_thread, &info);
    return info.hwndCapture;
}

bool captured() { return capture() == g_window; }

bool no_message_under_way() { return g_depth == 0; }

TEST_F(review, TheControlsFollowASizeDragStepByStep) {
    // The right edge pulled in from two columns to one.
    ASSERT_TRUE(start_loop(SC_SIZE | WMSZ_RIGHT));
    RECT client;
    GetClientRect(g_window, &client);
    int steps = 0;
    while (MulDiv(client.right, 96, dpi) >= 480) {
        ASSERT_LT(++steps, 40) << "the edge does not follow the keys";
        LONG before = client.right;
        tally t = measure([] { key(VK_LEFT); });
        ASSERT_TRUE(in_move_size()) << "the drag ended";
        GetClientRect(g_window, &client);
        ASSERT_LT(client.right, before);
        expect_laid_out(dpi);
        EXPECT_EQ(t.texts, 0);
        EXPECT_LE(t.erases, 1);
        for (int id : label_ids) EXPECT_LE(t.drawn[id], 1) << "label " << id << " drawn again";
        expect_as_repainted("drag-" + std::to_string(steps));
    }
    key(VK_RETURN);
    ASSERT_TRUE(wait_until(in_move_size, false)) << "the drag did not end";
    wait_idle();
    expect_laid_out(dpi);
}

TEST_F(loops, ADpiChangeDuringAMoveRescalesAtOnce) {
    ASSERT_TRUE(start_loop(SC_MOVE));
    key(VK_RIGHT);
    wait_idle();
    g_passes.clear();
    // As the system does on reaching a monitor of another DPI mid-move; sent,
    // so handled in full when it returns.
    change_dpi(dpi * 3 / 2);
    ASSERT_TRUE(in_move_size()) << "the move ended";
    expect_laid_out(dpi);
    // Once, as the DPI change returns to the move loop: not from the WM_SIZE
    // of its own resize, before the change is done.
    EXPECT_EQ(g_passes, passes({"WM_SYSCOMMAND F010 > WM_DPICHANGED"}));
    expect_as_repainted("move-dpi");
    key(VK_RETURN);
    ASSERT_TRUE(wait_until(in_move_size, false)) << "the move did not end";
}

TEST_F(review, AClickWhileTheSystemMenuIsOpenShowsAtOnce) {
    ASSERT_TRUE(PostMessageW(g_window, WM_SYSCOMMAND, SC_KEYMENU, ' '));
    ASSERT_TRUE(wait_until(in_menu, true)) << "no menu";
    // Sent from here, as automation does: handled in full when it returns.
    click(2);
    EXPECT_TRUE(in_menu()) << "the click closed the menu";
    EXPECT_EQ(label_text(count_label), L"1 / 3 approved");
    EXPECT_EQ(label_text(state_label), L"Approved");
    expect_as_repainted("menu-click");
    key(VK_ESCAPE);
    key(VK_ESCAPE);
    ASSERT_TRUE(wait_until(in_menu, false)) << "the menu did not close";
    wait_idle();
    EXPECT_EQ(label_text(count_label), L"1 / 3 approved");
}

// Sizing or moving from the keyboard ("Size" or "Move" in the system menu)
// first waits for a key that says which way; a click sent by another program
// meanwhile shows at once, as the loop waits on. (The button pressed takes
// the mouse capture for the click, which clears the thread's move-size flag:
// what is under way on the review's thread shows that the loop goes on.)
TEST_F(loops, AClickWhileAKeyboardSizeOrMoveWaitsForItsFirstKeyShowsAtOnce) {
    bool approved = false;
    for (WPARAM command : {SC_SIZE, SC_MOVE}) {
        SCOPED_TRACE(command == SC_SIZE ? "Size" : "Move");
        SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, TRUE, nullptr, 0);
        ASSERT_TRUE(PostMessageW(g_window, WM_SYSCOMMAND, command, 0));
        ASSERT_TRUE(wait_until(in_move_size, true));
        wait_idle();
        g_passes.clear();
        click(2);
        approved = !approved;
        wait_idle();
        char loop[32];
        snprintf(loop, sizeof loop, "WM_SYSCOMMAND %X", static_cast<unsigned>(command));
        EXPECT_EQ(under_way_now(), loop) << "the loop ended";
        EXPECT_EQ(label_text(count_label), approved ? L"1 / 3 approved" : L"0 / 3 approved");
        EXPECT_EQ(label_text(state_label), approved ? L"Approved" : L"Needs review");
        char under[64];
        snprintf(under, sizeof under, "WM_SYSCOMMAND %X > WM_COMMAND", static_cast<unsigned>(command));
        EXPECT_EQ(g_passes, passes({under}));
        expect_as_repainted(command == SC_SIZE ? "size-first-key" : "move-first-key");
        key(VK_ESCAPE);
        ASSERT_TRUE(wait_until(no_message_under_way, true)) << "the loop did not end";
        wait_idle();
        EXPECT_EQ(label_text(count_label), approved ? L"1 / 3 approved" : L"0 / 3 approved");
    }
}

// The client area's centre, where a held button is let go so that nothing
// is chosen; in screen coordinates too, when asked.
POINT client_centre(POINT* screen) {
    RECT client;
    GetClientRect(g_window, &client);
    POINT at = {client.right / 2, client.bottom / 2};
    if (screen) {
        *screen = at;
        ClientToScreen(g_window, screen);
    }
    return at;
}

// Presses the minimise box, the pointer over the client area, and waits
// until the system tracks the press.
bool hold_minimise_box() {
    POINT screen;
    client_centre(&screen);
    SetCursorPos(screen.x, screen.y);
    return PostMessageW(g_window, WM_NCLBUTTONDOWN, HTMINBUTTON, MAKELPARAM(screen.x, screen.y)) &&
           wait_until(captured, true);
}

// Lets the held button go over the client area, away from its box.
void let_go() {
    POINT at = client_centre(nullptr);
    PostMessageW(g_window, WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
    PostMessageW(g_window, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
}

// The minimise box held down: the system tracks it until the button is let
// go, and a click sent by another program meanwhile shows at once.
TEST_F(loops, AClickWhileACaptionButtonIsHeldShowsAtOnce) {
    ASSERT_TRUE(hold_minimise_box()) << "the button is not tracked";
    g_passes.clear();
    click(2);
    char loop[32];
    snprintf(loop, sizeof loop, "WM_NCLBUTTONDOWN %X", static_cast<unsigned>(HTMINBUTTON));
    EXPECT_EQ(under_way_now(), loop) << "the button is no longer tracked";
    EXPECT_EQ(label_text(count_label), L"1 / 3 approved");
    EXPECT_EQ(label_text(state_label), L"Approved");
    char under[64];
    snprintf(under, sizeof under, "WM_NCLBUTTONDOWN %X > WM_COMMAND", static_cast<unsigned>(HTMINBUTTON));
    EXPECT_EQ(g_passes, passes({under}));
    // Let go away from the box: the window stays as it is.
    let_go();
    ASSERT_TRUE(wait_until(no_message_under_way, true)) << "the button is still tracked";
    if (IsIconic(g_window)) ShowWindow(g_window, SW_RESTORE);
    wait_idle();
    EXPECT_EQ(label_text(count_label), L"1 / 3 approved");
    expect_as_repainted("caption-button");
}

// The one pass of a layout, as the WM_SIZE that asked for it returns.
void expect_one_layout(const char* inside) {
    ASSERT_EQ(g_passes.size(), 1u) << testing::PrintToString(g_passes);
    const std::string& pass = g_passes[0];
    EXPECT_EQ(pass.rfind(inside, 0), 0u) << pass;
    EXPECT_EQ(pass.size() >= 7 ? pass.substr(pass.size() - 7) : pass, "WM_SIZE") << pass;
}

// After a loop (a drag, or the minimise box pressed and let go away from
// it), a maximise or restore from the system menu is laid out as the
// WM_SIZE of its SetWindowPos returns, inside the command.
TEST_F(loops, AMaximiseOrRestoreIsLaidOutAsItsSizeReturns) {
    for (bool drag : {true, false}) {
        SCOPED_TRACE(drag ? "after a drag" : "after the minimise box");
        if (drag) {
            ASSERT_TRUE(start_loop(SC_SIZE | WMSZ_RIGHT));
            key(VK_LEFT);
            key(VK_RETURN);
        } else {
            ASSERT_TRUE(hold_minimise_box()) << "the button is not tracked";
            let_go();
        }
        ASSERT_TRUE(wait_until(no_message_under_way, true)) << "the loop did not end";
        ASSERT_FALSE(IsIconic(g_window));
        wait_idle();
        for (WPARAM command : {SC_MAXIMIZE, SC_RESTORE}) {
            SCOPED_TRACE(command == SC_MAXIMIZE ? "maximise" : "restore");
            g_passes.clear();
            ASSERT_TRUE(PostMessageW(g_window, WM_SYSCOMMAND, command, 0));
            wait_idle();
            EXPECT_EQ(IsZoomed(g_window) != 0, command == SC_MAXIMIZE);
            char inside[32];
            snprintf(inside, sizeof inside, "WM_SYSCOMMAND %X", static_cast<unsigned>(command));
            expect_one_layout(inside);
            expect_laid_out(dpi);
        }
    }
}

// A size drag cancelled with Escape: after the loop's own exit the system
// puts the window back as it was, still inside the message that ran the
// loop, and that size is laid out as it returns.
TEST_F(loops, ADragCancelledWithEscapeIsLaidOutAgain) {
    RECT before;
    GetClientRect(g_window, &before);
    ASSERT_TRUE(start_loop(SC_SIZE | WMSZ_RIGHT));
    key(VK_LEFT);
    wait_idle();
    RECT during;
    GetClientRect(g_window, &during);
    ASSERT_LT(during.right, before.right) << "the edge did not follow the key";
    g_passes.clear();
    key(VK_ESCAPE);
    ASSERT_TRUE(wait_until(no_message_under_way, true)) << "the drag did not end";
    wait_idle();
    RECT after;
    GetClientRect(g_window, &after);
    EXPECT_EQ(after.right, before.right) << "the drag was not undone";
    expect_one_layout("WM_SYSCOMMAND F002");
    expect_laid_out(dpi);
}

// ---- messages from other programs and components ----------------------------
//
// Another program may send, post or notify a loop's announcement or exit to
// the window (a window mover announces the drags it makes, and may never send
// the exit), may send a message whose handling runs a loop, and may wait on
// what it sent; another component of the process may run a loop or a box of
// its own inside a message. None of it may leave a click waiting for input
// that may never come, or hand one over inside the library's own handling.

enum delivery { sent, posted, notified };

const char* name_of(delivery how) { return how == sent ? "sent" : how == posted ? "posted" : "notified"; }

// Sends, notifies or posts from here, as another program would. What is
// sent next meets it with no message read in between, as a mover's own
// moves meet its announcement: a notification is handled before a message
// sent after it, at the same look at the queue; a posted one is waited for
// until the window has handled it.
void deliver(UINT message, delivery how) {
    LONG seen = g_announcements_seen;
    if (how == sent) {
        SendMessageW(g_window, message, FALSE, 0);
    } else if (how == notified) {
        ASSERT_TRUE(SendNotifyMessageW(g_window, message, FALSE, 0));
        return;
    } else {
        ASSERT_TRUE(PostMessageW(g_window, message, FALSE, 0));
    }
    for (int waited = 0; g_announcements_seen == seen; waited += 1) {
        ASSERT_LT(waited, 5000) << "the window was not handed the message";
        Sleep(1);
    }
}

const UINT loop_messages[] = {WM_ENTERSIZEMOVE, WM_ENTERMENULOOP, WM_EXITSIZEMOVE, WM_EXITMENULOOP};

std::string name_of_loop_message(UINT message) {
    return message == WM_ENTERSIZEMOVE   ? "WM_ENTERSIZEMOVE"
           : message == WM_ENTERMENULOOP ? "WM_ENTERMENULOOP"
           : message == WM_EXITSIZEMOVE  ? "WM_EXITSIZEMOVE"
                                         : "WM_EXITMENULOOP";
}

// Sends a message to a window from a thread of its own, as another program
// does, and waits for the answer there.
struct sender {
    HWND to;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    HANDLE thread = nullptr;

    static DWORD WINAPI send(void* self) {
        sender* s = static_cast<sender*>(self);
        SendMessageW(s->to, s->message, s->wparam, s->lparam);
        return 0;
    }
    void start() { thread = CreateThread(nullptr, 0, send, this, 0, nullptr); }
    bool answered() {
        bool done = thread && WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0;
        if (thread) CloseHandle(thread);
        thread = nullptr;
        return done;
    }
};

// With no loop behind them, each is followed by a click, handed over as its
// WM_COMMAND returns; and a loop of the system afterwards is live as ever.
TEST_F(loops, AnnouncementsWithNoLoopBehindThemChangeNothing) {
    bool approved = false;
    for (UINT message : loop_messages)
        for (delivery how : {sent, posted, notified}) {
            SCOPED_TRACE(std::string(name_of(how)) + " " + name_of_loop_message(message));
            g_passes.clear();
            deliver(message, how);
            click(2);
            approved = !approved;
            EXPECT_EQ(label_text(count_label), approved ? L"1 / 3 approved" : L"0 / 3 approved");
            EXPECT_EQ(g_passes, passes({"WM_COMMAND"}));
            wait_idle();
        }
    ASSERT_TRUE(PostMessageW(g_window, WM_SYSCOMMAND, SC_KEYMENU, ' '));
    ASSERT_TRUE(wait_until(in_menu, true)) << "no menu";
    wait_idle();
    std::string loop = under_way_now();
    g_passes.clear();
    click(2);
    EXPECT_EQ(label_text(count_label), approved ? L"0 / 3 approved" : L"1 / 3 approved");
    EXPECT_EQ(g_passes, passes({(loop + " > WM_COMMAND").c_str()}));
    EXPECT_EQ(under_way_now(), loop) << "the menu closed";
    key(VK_ESCAPE);
    key(VK_ESCAPE);
    ASSERT_TRUE(wait_until(no_message_under_way, true)) << "the menu did not close";
}

// Exits from another program while a loop runs: the system menu, a keyboard
// size waiting for its first key, or a keyboard size or move under way, the
// loop opened by a message posted to the window or sent to it by another
// program. A click takes the mouse capture, which clears the system's
// move-size flag while the loop goes on; the exits come after a first click,
// or before it, while the system still reports the loop. Every click shows
// at once, inside the loop.
struct running {
    const char* name;
    WPARAM command;
    LPARAM lparam;
    bool (*in_it)();
    bool first_key;
    int exits_before;  // the click the exits come before: the first (0) or the second (1)
};

void PrintTo(const running& r, std::ostream* out) { *out << r.name; }

const running running_loops[] = {
    {"system_menu", SC_KEYMENU, ' ', in_menu, false, 1},
    {"size_waiting_for_its_first_key", SC_SIZE, 0, in_move_size, false, 1},
    {"size_under_way", SC_SIZE, 0, in_move_size, true, 1},
    {"size_under_way_exits_first", SC_SIZE, 0, in_move_size, true, 0},
    {"move_under_way", SC_MOVE, 0, in_move_size, true, 1},
};

struct exits : loops, testing::WithParamInterface<running> {};

TEST_P(exits, AnExitFromAnotherProgramLeavesTheLoopLive) {
    const running& r = GetParam();
    bool approved = false;
    for (delivery opened : {posted, sent})
        for (delivery how : {sent, posted, notified}) {
            SCOPED_TRACE(std::string("opened ") + name_of(opened) + ", exits " + name_of(how));
            SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, TRUE, nullptr, 0);
            sender s{g_window, WM_SYSCOMMAND, r.command, r.lparam};
            if (opened == sent) {
                s.start();
            } else {
                ASSERT_TRUE(PostMessageW(s.to, s.message, s.wparam, s.lparam));
            }
            ASSERT_TRUE(wait_until(r.in_it, true)) << "no loop";
            if (r.first_key) key(VK_LEFT);
            wait_idle();
            std::string loop = under_way_now();
            for (int round = 0; round < 2; round++) {
                if (round == r.exits_before)
                    for (UINT exit : {WM_EXITMENULOOP, WM_EXITSIZEMOVE}) deliver(exit, how);
                g_passes.clear();
                click(2);
                approved = !approved;
                EXPECT_EQ(label_text(count_label), approved ? L"1 / 3 approved" : L"0 / 3 approved")
                    << (round ? "after the exits" : "before them");
                EXPECT_EQ(g_passes, passes({(loop + " > WM_COMMAND").c_str()}));
                wait_idle();  // the wake-ups that the clicks posted handled
                EXPECT_EQ(under_way_now(), loop) << "the loop ended";
            }
            key(VK_ESCAPE);
            key(VK_ESCAPE);
            ASSERT_TRUE(wait_until(no_message_under_way, true)) << "the loop did not end";
            if (opened == sent) {
                ASSERT_TRUE(s.answered());
            }
            wait_idle();
        }
}

INSTANTIATE_TEST_SUITE_P(every, exits, testing::ValuesIn(running_loops),
                         [](const testing::TestParamInfo<running>& info) { return std::string(info.param.name); });

// A loop that says nothing of itself and sets no flag of the system's, run
// by another component inside a message posted to the window or sent by
// another program: a click shows at once, before the loop ends, and the
// loop ends with no input after it.
TEST_F(loops, AClickInsideALoopThatSaysNothingShowsAtOnce) {
    g_quiet_end = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(g_quiet_end, nullptr);
    bool approved = false;
    for (delivery how : {posted, sent}) {
        SCOPED_TRACE(name_of(how));
        ResetEvent(g_quiet_end);
        sender s{g_window, quiet_loop_request, 0, 0};
        if (how == sent) {
            s.start();
        } else {
            ASSERT_TRUE(PostMessageW(s.to, s.message, 0, 0));
        }
        ASSERT_TRUE(wait_until(no_message_under_way, false)) << "the loop did not start";
        g_passes.clear();
        click(2);
        approved = !approved;
        EXPECT_EQ(label_text(count_label), approved ? L"1 / 3 approved" : L"0 / 3 approved")
            << "the click waits for the loop";
        EXPECT_EQ(g_passes, passes({"quiet loop > WM_COMMAND"}));
        EXPECT_EQ(under_way_now(), "quiet loop") << "the loop ended";
        SetEvent(g_quiet_end);
        ASSERT_TRUE(wait_until(no_message_under_way, true)) << "the loop did not end";
        if (how == sent) {
            ASSERT_TRUE(s.answered());
        }
        wait_idle();
    }
    CloseHandle(g_quiet_end);
}

HWND test_box() {
    HWND box = FindWindowW(L"#32770", L"Test box");
    return box && GetWindowThreadProcessId(box, nullptr) == g_review_thread ? box : nullptr;
}

bool box_up() { return test_box() != nullptr; }

// Another component's message box, shown inside a message to the window:
// a click shows at once, and the box stays up.
TEST_F(loops, AClickWhileAnotherComponentsBoxIsUpShowsAtOnce) {
    ASSERT_TRUE(PostMessageW(g_window, box_request, 0, 0));
    ASSERT_TRUE(wait_until(box_up, true)) << "no box";
    wait_idle();
    g_passes.clear();
    click(2);
    EXPECT_EQ(label_text(count_label), L"1 / 3 approved");
    EXPECT_EQ(label_text(state_label), L"Approved");
    EXPECT_EQ(g_passes, passes({"box > WM_COMMAND"}));
    EXPECT_TRUE(box_up()) << "the box closed";
    PostMessageW(test_box(), WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(wait_until(no_message_under_way, true)) << "the box did not close";
    wait_idle();
    EXPECT_EQ(label_text(count_label), L"1 / 3 approved");
    expect_as_repainted("after-box");
}

// The system menu opened through a button: the button's default handling of
// an SC_KEYMENU posted to it, or sent to it by another program, tracks the
// window's menu. A click shows at once, handed over as its WM_COMMAND
// returns to the menu, and so does one after the menu.
TEST_F(loops, AMenuThatAButtonRunsIsLive) {
    bool approved = false;
    for (delivery how : {posted, sent}) {
        SCOPED_TRACE(name_of(how));
        sender s{GetDlgItem(g_window, 1), WM_SYSCOMMAND, SC_KEYMENU, ' '};
        if (how == sent)
            s.start();
        else
            ASSERT_TRUE(PostMessageW(s.to, s.message, s.wparam, s.lparam));
        ASSERT_TRUE(wait_until(in_menu, true)) << "no menu";
        wait_idle();
        g_passes.clear();
        click(2);
        approved = !approved;
        EXPECT_EQ(label_text(count_label), approved ? L"1 / 3 approved" : L"0 / 3 approved");
        EXPECT_EQ(label_text(state_label), approved ? L"Approved" : L"Needs review");
        EXPECT_EQ(g_passes, passes({"WM_COMMAND"}));
        EXPECT_TRUE(in_menu()) << "the menu closed";
        key(VK_ESCAPE);
        key(VK_ESCAPE);
        if (how == sent)
            ASSERT_TRUE(s.answered()) << "the menu did not close";
        else
            ASSERT_TRUE(wait_until(in_menu, false)) << "the menu did not close";
        wait_idle();
        g_passes.clear();
        click(2);
        approved = !approved;
        EXPECT_EQ(label_text(count_label), approved ? L"1 / 3 approved" : L"0 / 3 approved");
        EXPECT_EQ(g_passes, passes({"WM_COMMAND"}));
        wait_idle();
    }
}

// Another program's BM_CLICK (automation, a screen reader) and SetWindowPos
// (a window mover) return once the pass they caused is on the screen, as
// they do with a plain program: read straight after the call, with no wait.
TEST_F(loops, ASenderIsAnsweredAfterThePassItCaused) {
    click(2);
    EXPECT_EQ(label_text(count_label), L"1 / 3 approved");
    EXPECT_EQ(label_text(state_label), L"Approved");
    EXPECT_EQ(g_passes, passes({"WM_COMMAND"}));
    for (int width : {400, 700}) {
        SCOPED_TRACE("a client area " + std::to_string(width) + " DIPs wide");
        g_passes.clear();
        resize_client(width);
        expect_laid_out(dpi);
        expect_one_layout("");
    }
    expect_as_repainted("sent-resize");
}

// ---- the window's end ----------------------------------------------------------
//
// 0 comes at once, whatever runs: the run ends with exit code 0 (the
// review's teardown done, checked as the test ends), and the review's
// thread reads no message after the window's WM_DESTROY.

struct closing {
    const char* name;
    bool in_drag;
    delivery how;  // posted: SC_CLOSE, as the close box; sent: WM_CLOSE from another program
};

void PrintTo(const closing& c, std::ostream* out) { *out << c.name; }

const closing closings[] = {
    {"close_box", false, posted},
    {"close_sent_from_another_program", false, sent},
    {"close_box_during_a_drag", true, posted},
    {"close_sent_during_a_drag", true, sent},
};

struct the_end : loops, testing::WithParamInterface<closing> {};

TEST_P(the_end, ComesAtOnceWhateverRuns) {
    const closing& c = GetParam();
    if (c.in_drag) {
        ASSERT_TRUE(start_loop(SC_SIZE | WMSZ_RIGHT));
        key(VK_LEFT);
        wait_idle();
    }
    g_reads_after_the_end = 0;
    sender s{g_window, WM_CLOSE, 0, 0};
    if (c.how == sent) {
        s.start();
    } else {
        ASSERT_TRUE(PostMessageW(g_window, WM_SYSCOMMAND, SC_CLOSE, 0));
    }
    ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0) << "the run did not end";
    EXPECT_TRUE(g_destroyed) << "the window was not destroyed";
    EXPECT_EQ(g_reads_after_the_end, 0) << "messages read after the window's end";
    if (c.how == sent) {
        EXPECT_TRUE(s.answered()) << "the sender was not released";
    }
}

INSTANTIATE_TEST_SUITE_P(every, the_end, testing::ValuesIn(closings),
                         [](const testing::TestParamInfo<closing>& info) { return std::string(info.param.name); });

// ---- every loop, from its first moment -----------------------------------------
//
// Each message that opens a loop of the system, as a user or the taskbar
// sends it, and a loop that no message opens but only announces itself. A
// click sent by another program while the loop waits shows at once, in one
// pass run inside the loop, and the loop goes on.

// A point of the window's frame where the system finds this part (a hit-test
// code), in screen coordinates: asked of the window along the middle lines
// of the title bar and of each edge.
bool point_on(int part, POINT* at) {
    RECT f, c;
    GetWindowRect(g_window, &f);
    GetClientRect(g_window, &c);
    MapWindowPoints(g_window, nullptr, reinterpret_cast<POINT*>(&c), 2);
    int border = c.left - f.left;
    struct line {
        int x, y, dx, dy;
    } lines[] = {
        {f.left, (f.top + c.top) / 2, 1, 0},          // the title bar
        {f.left, f.top + border / 2, 1, 0},           // the top edge
        {f.left, (c.bottom + f.bottom) / 2, 1, 0},    // the bottom edge
        {f.left + border / 2, f.top, 0, 1},           // the left edge
        {(c.right + f.right) / 2, f.top, 0, 1},       // the right edge
    };
    for (const line& l : lines)
        for (POINT p = {l.x, l.y}; p.x < f.right && p.y < f.bottom; p.x += l.dx, p.y += l.dy)
            if (SendMessageW(g_window, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)) == part) {
                *at = p;
                return true;
            }
    return false;
}

struct opener {
    const char* name;
    UINT message;
    WPARAM wparam;  // for WM_CONTEXTMENU, the window itself
    int part;       // the lParam is a point on this part of the frame; 0: as given
    LPARAM lparam;
    bool mouse_only;  // the loop reads only the mouse's messages (a press tracked until let go)
};

void PrintTo(const opener& o, std::ostream* out) { *out << o.name; }

// The messages whose default handling runs a loop of the system under Wine,
// as a user or the taskbar sends them, and a menu of another component's.
// (The right button held on a caption button or an edge, and the left on
// the help button, which the window lacks, open none there.)
const opener openers[] = {
    {"SC_SIZE", WM_SYSCOMMAND, SC_SIZE, 0, 0, false},
    {"SC_MOVE", WM_SYSCOMMAND, SC_MOVE, 0, 0, false},
    {"SC_KEYMENU", WM_SYSCOMMAND, SC_KEYMENU, 0, ' ', false},
    {"SC_MOUSEMENU", WM_SYSCOMMAND, SC_MOUSEMENU | HTSYSMENU, HTSYSMENU, 0, false},
    {"HTCAPTION", WM_NCLBUTTONDOWN, HTCAPTION, HTCAPTION, 0, false},
    {"HTSYSMENU", WM_NCLBUTTONDOWN, HTSYSMENU, HTSYSMENU, 0, false},
    {"HTMINBUTTON", WM_NCLBUTTONDOWN, HTMINBUTTON, HTMINBUTTON, 0, true},
    {"HTMAXBUTTON", WM_NCLBUTTONDOWN, HTMAXBUTTON, HTMAXBUTTON, 0, true},
    {"HTCLOSE", WM_NCLBUTTONDOWN, HTCLOSE, HTCLOSE, 0, true},
    {"HTLEFT", WM_NCLBUTTONDOWN, HTLEFT, HTLEFT, 0, false},
    {"HTRIGHT", WM_NCLBUTTONDOWN, HTRIGHT, HTRIGHT, 0, false},
    {"HTTOP", WM_NCLBUTTONDOWN, HTTOP, HTTOP, 0, false},
    {"HTTOPLEFT", WM_NCLBUTTONDOWN, HTTOPLEFT, HTTOPLEFT, 0, false},
    {"HTTOPRIGHT", WM_NCLBUTTONDOWN, HTTOPRIGHT, HTTOPRIGHT, 0, false},
    {"HTBOTTOM", WM_NCLBUTTONDOWN, HTBOTTOM, HTBOTTOM, 0, false},
    {"HTBOTTOMLEFT", WM_NCLBUTTONDOWN, HTBOTTOMLEFT, HTBOTTOMLEFT, 0, false},
    {"HTBOTTOMRIGHT", WM_NCLBUTTONDOWN, HTBOTTOMRIGHT, HTBOTTOMRIGHT, 0, false},
    {"HTCAPTION_right", WM_NCRBUTTONDOWN, HTCAPTION, HTCAPTION, 0, true},
    {"HTSYSMENU_right", WM_NCRBUTTONDOWN, HTSYSMENU, HTSYSMENU, 0, true},
    {"WM_CONTEXTMENU", WM_CONTEXTMENU, 0, HTCAPTION, 0, false},
    {"WM_POPUPSYSTEMMENU", popup_system_menu, 0, HTCAPTION, 0, false},
    {"own_menu", own_menu_request, 0, 0, 0, false},
};

struct first_press : loops, testing::WithParamInterface<opener> {};

// Lets go of whatever the loop waits for: the button (away from the box it
// was pressed on, so nothing is chosen), Escape for a drag or a menu.
bool end_the_loop() {
    POINT screen;
    POINT at = client_centre(&screen);
    for (int round = 0; round < 6; round++) {
        if (no_message_under_way()) return true;
        SetCursorPos(screen.x, screen.y);
        let_go();
        PostMessageW(g_window, WM_RBUTTONUP, 0, MAKELPARAM(at.x, at.y));
        PostMessageW(g_window, WM_KEYDOWN, VK_ESCAPE, 0);
        for (int waited = 0; waited < 500 && !no_message_under_way(); waited += 10) Sleep(10);
    }
    return no_message_under_way();
}

// The review's thread is waiting in the loop: a loop that reads every
// message lets it go idle; a tracked press's, which reads only the mouse's,
// answers a sent message once it waits.
void settle(const opener& o) {
    if (o.mouse_only)
        SendMessageW(g_window, WM_NULL, 0, 0);
    else
        wait_idle();
}

TEST_P(first_press, AClickWhileTheLoopWaitsShowsAtOnce) {
    const opener& o = GetParam();
    SystemParametersInfoW(SPI_SETDRAGFULLWINDOWS, TRUE, nullptr, 0);
    LPARAM lparam = o.lparam;
    if (o.part) {
        POINT at;
        ASSERT_TRUE(point_on(o.part, &at)) << "no point of the frame is part " << o.part;
        SetCursorPos(at.x, at.y);
        lparam = MAKELPARAM(at.x, at.y);
    }
    WPARAM wparam = o.message == WM_CONTEXTMENU ? reinterpret_cast<WPARAM>(g_window) : o.wparam;
    ASSERT_TRUE(PostMessageW(g_window, o.message, wparam, lparam));
    ASSERT_TRUE(wait_until(no_message_under_way, false)) << "the message was not handled";
    settle(o);
    std::string loop = under_way_now();
    ASSERT_EQ(loop.rfind(name_of(under_way{o.message, wparam}), 0), 0u) << "no loop runs: " << loop;

    g_passes.clear();
    click(2);
    EXPECT_EQ(label_text(count_label), L"1 / 3 approved");
    EXPECT_EQ(label_text(state_label), L"Approved");
    EXPECT_EQ(g_passes, passes({(loop + " > WM_COMMAND").c_str()}));
    settle(o);
    EXPECT_EQ(under_way_now(), loop) << "the loop ended";
    if (!o.mouse_only) expect_as_repainted(std::string("first-press-") + o.name);

    ASSERT_TRUE(end_the_loop()) << "the loop did not end: " << under_way_now();
    ASSERT_NE(main_window_of(g_review_thread), nullptr) << "the window closed";
    if (IsIconic(g_window) || IsZoomed(g_window)) ShowWindow(g_window, SW_RESTORE);
    wait_idle();
    EXPECT_EQ(label_text(count_label), L"1 / 3 approved");
    expect_as_repainted(std::string("first-press-") + o.name + "-after");
    // After the loop a click shows at once as well.
    g_passes.clear();
    click(2);
    EXPECT_EQ(label_text(count_label), L"0 / 3 approved");
    EXPECT_EQ(g_passes, passes({"WM_COMMAND"}));
}

INSTANTIATE_TEST_SUITE_P(every, first_press, testing::ValuesIn(openers),
                         [](const testing::TestParamInfo<opener>& info) { return std::string(info.param.name); });

}  // namespace
