// The shipped exe as a screen reader meets it: from another process, through
// the accessibility interfaces only a reader uses. Names come from each
// control's IAccessible (AccessibleObjectFromWindow); focus moves and live
// region changes arrive as out-of-context WinEvents for the review's process.
//
// The review is started suspended, so that the event hooks are in place
// before its first message. A message hook inside it (reliability_hook.dll,
// see tests/reliability/input_hook.h) answers a marker once the review has
// handled everything posted before it, and sends WM_DPICHANGED from inside
// its process. An event that was raised has reached this thread once the
// marker's answer is in: both are queued to it, the event first. "No event"
// is decided at that point, never after a sleep.
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <oleacc.h>

#include <gtest/gtest.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "../reliability/input_hook.h"

namespace {

struct win_event {
    DWORD event;
    HWND hwnd;
    LONG object;
    LONG child;
    int id;  // the control id of hwnd
};

std::vector<win_event> heard;  // every event of the two hooks, in order
WPARAM answered;                // the latest marker that came back

void CALLBACK on_event(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object, LONG child, DWORD, DWORD) {
    heard.push_back({event, hwnd, object, child, GetDlgCtrlID(hwnd)});
}

std::wstring widen(const char* text) {
    wchar_t out[MAX_PATH + 4];
    MultiByteToWideChar(CP_UTF8, 0, text, -1, out, MAX_PATH + 4);
    std::wstring path = out;
    if (!path.empty() && path[0] == L'/') path = L"Z:" + path;  // a Unix path under Wine
    return path;
}

std::string narrow(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
    return out;
}

// Handles whatever reaches this thread (the hooks' events among it) until
// the test holds or about 20 s have passed.
template <class Test>
bool pump_until(Test done) {
    DWORD deadline = GetTickCount() + 20000;
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_APP && !msg.hwnd)
                answered = msg.wParam;
            else
                DispatchMessageW(&msg);
        }
        if (done()) return true;
        DWORD now = GetTickCount();
        if (static_cast<LONG>(deadline - now) <= 0) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
}

const int all_ids[] = {101, 102, 103, 104, 1, 2, 3};

class Reader : public ::testing::Test {
protected:
    PROCESS_INFORMATION process = {};
    HWND window = nullptr;
    HHOOK message_hook = nullptr;
    HWINEVENTHOOK focus_hook = nullptr;
    HWINEVENTHOOK live_hook = nullptr;
    UINT marker_message = RegisterWindowMessageW(RELIABILITY_MARKER_MESSAGE);
    UINT dpi_message = RegisterWindowMessageW(RELIABILITY_DPI_MESSAGE);
    WPARAM markers = 0;

    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        heard.clear();
        answered = 0;
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // this thread's queue, for the answers

        std::wstring library = widen(VESK_READER_HOOK);
        HMODULE module = LoadLibraryW(library.c_str());
        ASSERT_NE(module, nullptr) << "cannot load " << VESK_READER_HOOK;
        void* proc = reinterpret_cast<void*>(GetProcAddress(module, RELIABILITY_HOOK_PROC));
        ASSERT_NE(proc, nullptr);

        std::wstring exe = widen(VESK_REVIEW_EXE);
        std::wstring command = L"\"" + exe + L"\"";
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        ASSERT_TRUE(CreateProcessW(exe.c_str(), &command[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                                   nullptr, &startup, &process))
            << "cannot start " << VESK_REVIEW_EXE;
        focus_hook = SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_FOCUS, nullptr, on_event, process.dwProcessId,
                                     0, WINEVENT_OUTOFCONTEXT);
        live_hook = SetWinEventHook(EVENT_OBJECT_LIVEREGIONCHANGED, EVENT_OBJECT_LIVEREGIONCHANGED, nullptr, on_event,
                                    process.dwProcessId, 0, WINEVENT_OUTOFCONTEXT);
        ASSERT_TRUE(focus_hook && live_hook);
        ResumeThread(process.hThread);

        ASSERT_TRUE(pump_until([this] {
            window = find_window();
            return window && IsWindowVisible(window) && shown_text(104) == L"Needs review";
        })) << "the review's window did not appear";
        // Hooked only now: under Wine a message hook set on the thread while
        // it was still suspended never ran.
        message_hook = SetWindowsHookExW(WH_GETMESSAGE, reinterpret_cast<HOOKPROC>(proc), module, process.dwThreadId);
        ASSERT_TRUE(message_hook);
        ASSERT_TRUE(settle()) << "the review did not answer after starting";
    }

    void TearDown() override {
        if (message_hook) UnhookWindowsHookEx(message_hook);
        if (focus_hook) UnhookWinEvent(focus_hook);
        if (live_hook) UnhookWinEvent(live_hook);
        if (!process.hProcess) return;
        if (window) PostMessageW(window, WM_CLOSE, 0, 0);
        bool ended = WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0;
        EXPECT_TRUE(ended) << "the review did not end after WM_CLOSE";
        EXPECT_EQ(FindWindowW(nullptr, L"Vesk UI"), nullptr) << "an error box \"Vesk UI\" is shown";
        if (!ended) TerminateProcess(process.hProcess, 3);
        DWORD code = 99;
        GetExitCodeProcess(process.hProcess, &code);
        EXPECT_EQ(code, 0u);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        CoUninitialize();
    }

    HWND find_window() {
        HWND hwnd = nullptr;
        while ((hwnd = FindWindowExW(nullptr, hwnd, L"VeskUiWindow", nullptr))) {
            DWORD pid = 0;
            GetWindowThreadProcessId(hwnd, &pid);
            if (pid == process.dwProcessId) return hwnd;
        }
        return nullptr;
    }

    HWND control(int id) { return GetDlgItem(window, id); }

    // WM_GETTEXT, as the control shows its text.
    std::wstring shown_text(int id) {
        wchar_t text[512] = {0};
        DWORD_PTR got = 0;
        if (!SendMessageTimeoutW(control(id), WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                                 5000, &got))
            return L"(no answer)";
        return std::wstring(text, got < 512 ? got : 511);
    }

    // A marker through the review's queue; true once it has come back, with
    // every event raised before it heard.
    bool settle() {
        WPARAM number = ++markers;
        if (!PostMessageW(window, marker_message, number, static_cast<LPARAM>(GetCurrentThreadId()))) return false;
        return pump_until([number] { return answered == number; });
    }

    std::vector<win_event> take(DWORD event) {
        std::vector<win_event> out;
        for (const win_event& e : heard)
            if (e.event == event) out.push_back(e);
        heard.clear();
        return out;
    }

    // What a reader hears as the control's name.
    static std::wstring name_of(IAccessible* object, LONG child) {
        VARIANT which = {};
        which.vt = VT_I4;
        which.lVal = child;
        BSTR name = nullptr;
        std::wstring out = L"(no name)";
        if (object->get_accName(which, &name) == S_OK && name) out = name;
        SysFreeString(name);
        return out;
    }

    std::wstring acc_name(int id) {
        IAccessible* object = nullptr;
        if (FAILED(AccessibleObjectFromWindow(control(id), static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                              reinterpret_cast<void**>(&object))) ||
            !object)
            return L"(no object)";
        std::wstring name = name_of(object, CHILDID_SELF);
        object->Release();
        return name;
    }

    std::wstring event_name(const win_event& e) {
        IAccessible* object = nullptr;
        VARIANT child = {};
        if (FAILED(AccessibleObjectFromEvent(e.hwnd, static_cast<DWORD>(e.object), static_cast<DWORD>(e.child),
                                             &object, &child)) ||
            !object)
            return L"(no object)";
        std::wstring name = name_of(object, child.vt == VT_I4 ? child.lVal : CHILDID_SELF);
        object->Release();
        return name;
    }

    void click(int id) { ASSERT_TRUE(PostMessageW(control(id), BM_CLICK, 0, 0)); }

    void resize_client(int width, int height) {
        RECT rect = {0, 0, width, height};
        AdjustWindowRectExForDpi(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0, GetDpiForWindow(window));
        ASSERT_TRUE(SetWindowPos(window, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE));
    }

    // WM_DPICHANGED with a suggested window for a client of 640 x 340 DIPs.
    // The frame stays as the system draws it, whatever the DPI sent.
    void change_dpi(int dpi) {
        RECT rect = {0, 0, MulDiv(640, dpi, 96), MulDiv(340, dpi, 96)};
        AdjustWindowRectExForDpi(&rect, WS_OVERLAPPEDWINDOW, FALSE, 0, GetDpiForWindow(window));
        UINT64 packed = 10 | 10ull << 16 | static_cast<UINT64>(rect.right - rect.left) << 32 |
                        static_cast<UINT64>(rect.bottom - rect.top) << 48;
        ASSERT_TRUE(PostMessageW(window, dpi_message, static_cast<WPARAM>(dpi), static_cast<LPARAM>(packed)));
    }

    // A key through the system's input, to the review as the foreground window.
    void press(WORD vk, bool shift) {
        INPUT in[4] = {};
        int n = 0;
        if (shift) {
            in[n].type = INPUT_KEYBOARD;
            in[n++].ki.wVk = VK_SHIFT;
        }
        in[n].type = INPUT_KEYBOARD;
        in[n++].ki.wVk = vk;
        in[n].type = INPUT_KEYBOARD;
        in[n].ki.wVk = vk;
        in[n++].ki.dwFlags = KEYEVENTF_KEYUP;
        if (shift) {
            in[n].type = INPUT_KEYBOARD;
            in[n].ki.wVk = VK_SHIFT;
            in[n++].ki.dwFlags = KEYEVENTF_KEYUP;
        }
        ASSERT_EQ(SendInput(static_cast<UINT>(n), in, sizeof(INPUT)), static_cast<UINT>(n));
    }
};

// Every control's accName is the text it shows, and the text is the review's,
// at the start and after Toggle, Next and DPI changes.
TEST_F(Reader, NamesAreTheShownTexts) {
    struct step {
        const char* what;
        int click;  // a button to press, or 0
        int dpi;    // a DPI to change to, or 0
        const wchar_t* count;
        const wchar_t* item;
        const wchar_t* state;
    };
    const step steps[] = {
        {"start", 0, 0, L"0 / 3 approved", L"Keyboard navigation", L"Needs review"},
        {"Toggle", 2, 0, L"1 / 3 approved", L"Keyboard navigation", L"Approved"},
        {"Next", 1, 0, L"1 / 3 approved", L"Compact layout", L"Needs review"},
        {"DPI 144", 0, 144, L"1 / 3 approved", L"Compact layout", L"Needs review"},
        {"Toggle at 144", 2, 0, L"2 / 3 approved", L"Compact layout", L"Approved"},
        {"DPI 120", 0, 120, L"2 / 3 approved", L"Compact layout", L"Approved"},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.click) click(s.click);
        if (s.dpi) change_dpi(s.dpi);
        ASSERT_TRUE(settle());
        if (s.dpi) {
            // Laid out at the new DPI: "Next item" spans 20 to 314 DIPs.
            RECT button;
            GetWindowRect(control(1), &button);
            ASSERT_EQ(button.right - button.left, MulDiv(314, s.dpi, 96) - MulDiv(20, s.dpi, 96));
        }
        const wchar_t* expected[] = {L"Release review", s.count, s.item, s.state,
                                     L"Next item", L"Toggle approval", L"First item"};
        for (int i = 0; i < 7; i++) {
            int id = all_ids[i];
            SCOPED_TRACE("control " + std::to_string(id));
            std::wstring shown = shown_text(id);
            EXPECT_EQ(narrow(shown), narrow(expected[i]));
            EXPECT_EQ(narrow(acc_name(id)), narrow(shown));
        }
    }
}

// Focus events name the control that takes the focus, in the window's order:
// Tab and Shift+Tab round the three buttons, the arrows through every
// control, labels included.
TEST_F(Reader, FocusEventsFollowTheKeys) {
    SetForegroundWindow(window);
    ASSERT_TRUE(pump_until([this] { return GetForegroundWindow() == window; }));
    ASSERT_TRUE(settle());
    take(EVENT_OBJECT_FOCUS);
    struct step {
        WORD key;
        bool shift;
        int focus;
    };
    const step steps[] = {
        {VK_TAB, false, 2},   {VK_TAB, false, 3},   {VK_TAB, false, 1},    {VK_TAB, true, 3},
        {VK_TAB, true, 2},    {VK_TAB, true, 1},    {VK_RIGHT, false, 2},  {VK_DOWN, false, 3},
        {VK_RIGHT, false, 101}, {VK_DOWN, false, 102}, {VK_RIGHT, false, 103}, {VK_DOWN, false, 104},
        {VK_RIGHT, false, 1}, {VK_LEFT, false, 104}, {VK_UP, false, 103},  {VK_TAB, false, 1},
    };
    int i = 0;
    for (const step& s : steps) {
        SCOPED_TRACE("step " + std::to_string(++i) + ", to control " + std::to_string(s.focus));
        press(s.key, s.shift);
        ASSERT_TRUE(pump_until([] {
            for (const win_event& e : heard)
                if (e.event == EVENT_OBJECT_FOCUS) return true;
            return false;
        })) << "no focus event";
        // The key's release, and anything else it caused, comes before the marker.
        ASSERT_TRUE(settle());
        std::vector<win_event> focus = take(EVENT_OBJECT_FOCUS);
        ASSERT_EQ(focus.size(), 1u);
        EXPECT_EQ(focus[0].id, s.focus);
        EXPECT_EQ(focus[0].hwnd, control(s.focus));
        EXPECT_EQ(focus[0].object, OBJID_CLIENT);
        EXPECT_EQ(focus[0].child, CHILDID_SELF);
    }
}

// A label is heard when its text changes while the window is shown, once per
// change: not at the start, not when a layout sets the same text again, not
// when nothing happens. The reader then reads the new text from the event.
TEST_F(Reader, LiveRegionsAnnounceChangedLabelsOnly) {
    EXPECT_TRUE(take(EVENT_OBJECT_LIVEREGIONCHANGED).empty()) << "the first texts were announced";
    enum action { nothing, press_button, resize, dpi, tab };
    struct step {
        const char* what;
        action act;
        int a, b;            // the button; or the client size; or the DPI
        std::vector<int> ids;  // the labels heard, in order
        const wchar_t* count;
        const wchar_t* item;
        const wchar_t* state;
    };
    const step steps[] = {
        {"idle", nothing, 0, 0, {}, L"0 / 3 approved", L"Keyboard navigation", L"Needs review"},
        {"Toggle", press_button, 2, 0, {102, 104}, L"1 / 3 approved", L"Keyboard navigation", L"Approved"},
        {"Next, the state changes", press_button, 1, 0, {103, 104}, L"1 / 3 approved", L"Compact layout",
         L"Needs review"},
        {"Next, the state stays", press_button, 1, 0, {103}, L"1 / 3 approved", L"Window lifecycle",
         L"Needs review"},
        {"Toggle", press_button, 2, 0, {102, 104}, L"2 / 3 approved", L"Window lifecycle", L"Approved"},
        {"First item, the state stays", press_button, 3, 0, {103}, L"2 / 3 approved", L"Keyboard navigation",
         L"Approved"},
        {"First item again", press_button, 3, 0, {}, L"2 / 3 approved", L"Keyboard navigation", L"Approved"},
        {"one column", resize, 420, 340, {}, L"2 / 3 approved", L"Keyboard navigation", L"Approved"},
        {"two columns", resize, 700, 400, {}, L"2 / 3 approved", L"Keyboard navigation", L"Approved"},
        {"DPI 144", dpi, 144, 0, {}, L"2 / 3 approved", L"Keyboard navigation", L"Approved"},
        {"Tab", tab, 0, 0, {}, L"2 / 3 approved", L"Keyboard navigation", L"Approved"},
        {"idle again", nothing, 0, 0, {}, L"2 / 3 approved", L"Keyboard navigation", L"Approved"},
        {"Toggle at 144", press_button, 2, 0, {102, 104}, L"1 / 3 approved", L"Keyboard navigation",
         L"Needs review"},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.act == press_button) click(s.a);
        if (s.act == resize) resize_client(s.a, s.b);
        if (s.act == dpi) change_dpi(s.a);
        if (s.act == tab) {
            GUITHREADINFO gui = {};
            gui.cbSize = sizeof gui;
            ASSERT_TRUE(GetGUIThreadInfo(process.dwThreadId, &gui) && gui.hwndFocus);
            ASSERT_TRUE(PostMessageW(gui.hwndFocus, WM_KEYDOWN, VK_TAB, 1));
        }
        ASSERT_TRUE(settle());
        if (s.act == resize) {
            RECT client;
            GetClientRect(window, &client);
            ASSERT_EQ(client.right, s.a);
        }
        std::vector<win_event> live = take(EVENT_OBJECT_LIVEREGIONCHANGED);
        std::vector<int> ids;
        for (const win_event& e : live) ids.push_back(e.id);
        EXPECT_EQ(ids, s.ids);
        const wchar_t* texts[] = {s.count, s.item, s.state};
        for (int i = 0; i < 3; i++) EXPECT_EQ(narrow(shown_text(102 + i)), narrow(texts[i]));
        for (const win_event& e : live) {
            SCOPED_TRACE("label " + std::to_string(e.id));
            EXPECT_EQ(e.hwnd, control(e.id));
            EXPECT_EQ(e.object, OBJID_CLIENT);
            EXPECT_EQ(e.child, CHILDID_SELF);
            EXPECT_EQ(narrow(event_name(e)), narrow(shown_text(e.id)));
        }
    }
}

}  // namespace
