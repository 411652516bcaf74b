// The screen work of the whole review for each kind of change: the texts set
// on its controls (and how many of them empty), the erases of the main
// window's background, the controls moved and the controls drawn, counted on
// the review's own thread by window hooks. Wine shows a window's drawing only
// once the program goes idle, so a label emptied and filled again, or a
// button painted over by the background, never reaches a screenshot; it is
// counted here instead.
//
// The review runs whole (its main renamed) on a thread of its own. The test
// drives it from outside that thread as the system and a user would (sizes,
// a DPI change, clicks) and after each change waits until the review's
// thread has nothing left to do, its paints included.
//
// The pictures: after each kind of change the window must show exactly what
// a full repaint of it shows, read pixel for pixel from the window's own
// surface, as the screen shows it.
#include "harness.h"

#include <vector>

int review_main();

namespace {

enum { count_label = 102, item_label = 103, state_label = 104, max_id = 128 };
const int label_ids[] = {101, count_label, item_label, state_label};
const int button_ids[] = {1, 2, 3};

struct tally {
    int texts;        // WM_SETTEXT to a control
    int empty_texts;  // of them, with the empty text
    int erases;       // the main window's background painted (WM_ERASEBKGND returning nonzero)
    int moves;        // WM_WINDOWPOSCHANGED to a control
    int drawn[max_id];  // by control id: each time it asked for its colours to draw
};

DWORD g_review_thread;
HWND g_window;
tally g_tally;
HANDLE g_idle;  // set once the review's thread has handled everything
enum { idle_request = WM_APP + 20, idle_timer = 0x1D1E };

bool is_control(HWND hwnd) { return hwnd && GetParent(hwnd) == g_window; }

int id_of(HWND hwnd) {
    int id = GetDlgCtrlID(hwnd);
    return id > 0 && id < max_id ? id : 0;
}

// Sent messages, on the review's thread.
LRESULT CALLBACK sent_hook(int code, WPARAM wparam, LPARAM lparam) {
    const CWPSTRUCT* call = reinterpret_cast<const CWPSTRUCT*>(lparam);
    if (code == HC_ACTION && g_window) {
        if (call->message == WM_SETTEXT && is_control(call->hwnd)) {
            g_tally.texts++;
            if (!call->lParam || *reinterpret_cast<const wchar_t*>(call->lParam) == 0) g_tally.empty_texts++;
        } else if (call->message == WM_WINDOWPOSCHANGED && is_control(call->hwnd)) {
            g_tally.moves++;
        } else if ((call->message == WM_CTLCOLORSTATIC || call->message == WM_CTLCOLORBTN) &&
                   call->hwnd == g_window) {
            // A control asks for its colours each time it draws itself, from
            // its WM_PAINT or straight away (a static whose text is set).
            g_tally.drawn[id_of(reinterpret_cast<HWND>(call->lParam))]++;
        }
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

// Results of sent messages: a WM_ERASEBKGND that returns nonzero has painted
// the background; one that returns zero leaves the window marked for
// erasing by its next paint.
LRESULT CALLBACK result_hook(int code, WPARAM wparam, LPARAM lparam) {
    const CWPRETSTRUCT* call = reinterpret_cast<const CWPRETSTRUCT*>(lparam);
    if (code == HC_ACTION && g_window && call->message == WM_ERASEBKGND && call->hwnd == g_window &&
        call->lResult) {
        g_tally.erases++;
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

// Messages the review's loop takes from its queue. A thread timer comes only
// when no sent, posted, input or paint message waits: once it does, the
// change has been handled and painted.
LRESULT CALLBACK queue_hook(int code, WPARAM removed, LPARAM lparam) {
    MSG* msg = reinterpret_cast<MSG*>(lparam);
    if (code == HC_ACTION && removed == PM_REMOVE && !msg->hwnd) {
        if (msg->message == idle_request) {
            SetTimer(nullptr, idle_timer, USER_TIMER_MINIMUM, nullptr);
            msg->message = WM_NULL;
        } else if (msg->message == WM_TIMER) {
            KillTimer(nullptr, msg->wParam);
            SetEvent(g_idle);
            msg->message = WM_NULL;
        }
    }
    return CallNextHookEx(nullptr, code, removed, lparam);
}

DWORD WINAPI run_review(void*) { return static_cast<DWORD>(review_main()); }

void wait_idle() {
    ResetEvent(g_idle);
    ASSERT_TRUE(PostThreadMessageW(g_review_thread, idle_request, 0, 0));
    ASSERT_EQ(WaitForSingleObject(g_idle, 10000), WAIT_OBJECT_0) << "the review did not go idle";
}

// What one change cost, from the review's idle state to the next.
template <class F>
tally measure(F change) {
    g_tally = tally{};
    change();
    wait_idle();
    return g_tally;
}

struct review : testing::Test {
    HANDLE thread = nullptr;
    int dpi = 96;

    void SetUp() override {
        g_idle = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread = CreateThread(nullptr, 0, run_review, nullptr, 0, &g_review_thread);
        ASSERT_NE(thread, nullptr);
        for (int waited = 0; !(g_window = main_window_of(g_review_thread)) || !IsWindowVisible(g_window); waited += 10) {
            ASSERT_LT(waited, 10000) << "the review's window did not show";
            Sleep(10);
        }
        dpi = static_cast<int>(GetDpiForWindow(g_window));
        ASSERT_EQ(dpi, test_dpi()) << "the window is not at the DPI the test is registered for";
        ASSERT_NE(SetWindowsHookExW(WH_CALLWNDPROC, sent_hook, nullptr, g_review_thread), nullptr);
        ASSERT_NE(SetWindowsHookExW(WH_CALLWNDPROCRET, result_hook, nullptr, g_review_thread), nullptr);
        ASSERT_NE(SetWindowsHookExW(WH_GETMESSAGE, queue_hook, nullptr, g_review_thread), nullptr);
        wait_idle();
    }

    void TearDown() override {
        if (g_window) PostMessageW(g_window, WM_CLOSE, 0, 0);
        if (thread) {
            EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
            DWORD code = 1;
            GetExitCodeThread(thread, &code);
            EXPECT_EQ(code, 0u) << "the review's exit code";
            CloseHandle(thread);
        }
        g_window = nullptr;
    }

    HWND control(int id) { return GetDlgItem(g_window, id); }
    HWND window() { return g_window; }

    std::wstring label_text(int id) {
        wchar_t text[256];
        // Another thread's window: the text is read without a message that
        // the hooks would see.
        int n = InternalGetWindowText(control(id), text, 256);
        return std::wstring(text, n > 0 ? n : 0);
    }

    void resize_client(int width_dips, int height_dips = 340) {
        RECT frame = {0, 0, MulDiv(width_dips, dpi, 96), MulDiv(height_dips, dpi, 96)};
        AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, static_cast<UINT>(dpi));
        SetWindowPos(g_window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    void click(int id) { SendMessageW(control(id), BM_CLICK, 0, 0); }

    // What the system does when the window reaches a monitor of another DPI:
    // WM_DPICHANGED with the window's rectangle for the same client area in
    // DIPs at the new DPI.
    void change_dpi(int new_dpi) {
        RECT client, frame;
        GetClientRect(g_window, &client);
        GetWindowRect(g_window, &frame);
        RECT suggested = {0, 0, MulDiv(MulDiv(client.right, 96, dpi), new_dpi, 96),
                          MulDiv(MulDiv(client.bottom, 96, dpi), new_dpi, 96)};
        AdjustWindowRectExForDpi(&suggested, WS_OVERLAPPEDWINDOW, FALSE, 0, static_cast<UINT>(new_dpi));
        OffsetRect(&suggested, frame.left - suggested.left, frame.top - suggested.top);
        dpi = new_dpi;
        SendMessageW(g_window, WM_DPICHANGED, MAKEWPARAM(new_dpi, new_dpi), reinterpret_cast<LPARAM>(&suggested));
    }
};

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

}  // namespace

// ---- pictures ---------------------------------------------------------------

struct picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// The client area as the window's surface holds it, children included: a
// copy from a DC of the window that leaves no child out. Nothing is asked to
// paint (WM_PRINT would paint a fresh picture instead of reading the shown one).
picture take_picture(HWND window) {
    picture p;
    RECT client;
    GetClientRect(window, &client);
    p.width = client.right;
    p.height = client.bottom;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = p.width;
    info.bmiHeader.biHeight = -p.height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC shown = GetDCEx(window, nullptr, DCX_CACHE);
    HDC memory = CreateCompatibleDC(shown);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(shown, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        ADD_FAILURE() << "no bitmap for a picture of " << p.width << " by " << p.height;
    } else {
        HGDIOBJ old = SelectObject(memory, bitmap);
        EXPECT_TRUE(BitBlt(memory, 0, 0, p.width, p.height, shown, 0, 0, SRCCOPY));
        GdiFlush();
        const uint32_t* from = static_cast<const uint32_t*>(bits);
        p.pixels.assign(from, from + static_cast<size_t>(p.width) * p.height);
        for (uint32_t& pixel : p.pixels) pixel &= 0xFFFFFF;
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(window, shown);
    return p;
}

// Kept for a look when pictures differ: a 32-bit BMP in the temporary folder.
void save_picture(const picture& p, const std::string& name) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    std::string path = std::string(folder) + name + ".bmp";
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof header;
    header.biWidth = p.width;
    header.biHeight = -p.height;
    header.biPlanes = 1;
    header.biBitCount = 32;
    DWORD data = static_cast<DWORD>(p.pixels.size() * 4);
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = file.bfOffBits + data;
    if (FILE* out = fopen(path.c_str(), "wb")) {
        fwrite(&file, sizeof file, 1, out);
        fwrite(&header, sizeof header, 1, out);
        fwrite(p.pixels.data(), 4, p.pixels.size(), out);
        fclose(out);
        printf("picture kept: %s\n", path.c_str());
    }
}

int differing_pixels(const picture& a, const picture& b) {
    if (a.width != b.width || a.height != b.height) return a.width * a.height + b.width * b.height;
    int n = 0;
    for (size_t i = 0; i < a.pixels.size(); i++) n += a.pixels[i] != b.pixels[i];
    return n;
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
        wait_idle();
        picture shown = take_picture(g_window);
        RedrawWindow(g_window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        wait_idle();
        picture repainted = take_picture(g_window);

        int differing = differing_pixels(shown, repainted);
        EXPECT_EQ(differing, 0) << "of " << repainted.width << " by " << repainted.height;
        if (differing) {
            std::string name = "picture-" + std::to_string(test_dpi()) + "-" + std::to_string(&c - picture_cases);
            save_picture(shown, name + "-shown");
            save_picture(repainted, name + "-repainted");
        }
    }
}
