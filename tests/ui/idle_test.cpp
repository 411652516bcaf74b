// The loop left alone: once the shown window has been painted and nothing
// more arrives, ui_next waits without retrieving a single message. Alone
// (RUN_SERIAL): under Wine 10 a window of another test process that opens
// over this one and goes has it and its controls repainted, each a WM_PAINT
// retrieved.
#include "harness.h"

namespace {

// What the loop retrieves from the queue while counting is on. Retrieving is
// what a timer or a polling loop would show as; a window left alone has
// nothing to retrieve. Pointer and key input are left out: they only come
// from outside.
LONG g_counting;
int g_retrieved;
std::string g_retrieved_list;  // what they were, for the failure message

bool is_input(UINT message) {
    return (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCXBUTTONDBLCLK) ||
           (message >= WM_KEYFIRST && message <= WM_KEYLAST) || message == WM_INPUT;
}

LRESULT CALLBACK count_retrieved(int code, WPARAM wparam, LPARAM lparam) {
    const MSG* msg = reinterpret_cast<const MSG*>(lparam);
    if (code == HC_ACTION && InterlockedCompareExchange(&g_counting, 0, 0) && !is_input(msg->message) &&
        g_retrieved++ < 10) {
        wchar_t cls[32] = L"";
        GetClassNameW(msg->hwnd, cls, 32);
        char line[64];
        snprintf(line, sizeof line, " 0x%04x %ls", msg->message, cls);
        g_retrieved_list += line;
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}

// Ends the count after two seconds and then clicks "Next item".
DWORD WINAPI end_idle(void* window) {
    Sleep(2000);
    InterlockedExchange(&g_counting, 0);
    HWND hwnd = static_cast<HWND>(window);
    PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(1, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(hwnd, 1)));
    return 0;
}

// Handles what has arrived until nothing has for half a second (given up
// after 5 s; the count then shows what keeps arriving).
void settle() {
    ULONGLONG give_up = GetTickCount64() + 5000, quiet_since = GetTickCount64();
    while (GetTickCount64() < give_up && GetTickCount64() - quiet_since < 500) {
        MSG msg;
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            quiet_since = GetTickCount64();
        } else {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        }
    }
}

// No timer, no polling, no repaint of its own: two seconds of waiting,
// ended by a click, retrieve nothing.
TEST(Window, LeftAloneTheLoopRetrievesNothing) {
    ui_open("Kestrum | Release review");
    ui_label(101, "Release review", 20, 20, 600, 34, 1);
    ui_button(1, "Next item", 20, 170, 234, 44);
    ui_button(2, "Toggle approval", 266, 170, 234, 44);
    ASSERT_EQ(next_event(), -1);
    HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, count_retrieved, nullptr, GetCurrentThreadId());
    ASSERT_NE(hook, nullptr);
    settle();
    InterlockedExchange(&g_counting, 1);
    HANDLE thread = CreateThread(nullptr, 0, end_idle, main_window(), 0, nullptr);
    EXPECT_EQ(next_event(), 1);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    UnhookWindowsHookEx(hook);
    EXPECT_EQ(g_retrieved, 0) << "messages retrieved in two idle seconds:" << g_retrieved_list;
}

}  // namespace
