// The wrappers that the test-only build of the UI library calls in place of
// a few Win32 functions (inject.h), and their arming (arm.h). This file is
// compiled without inject.h, so the calls below reach the real functions.
#define WINVER 0x0A00
#define _WIN32_WINNT 0x0A00
#define UNICODE
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "arm.h"

static int countdown[call_count];  // 0: disarmed; else calls left until the failing one
static wchar_t failing_class[64];  // empty: every class counts
static long reported_contrast = -1;
static unsigned box_type = ~0u;
static int calls[call_count];

void inject_fail(inject_call call, int nth) {
    countdown[call] = nth;
    if (call == call_window) failing_class[0] = 0;
}

void inject_fail_window(const wchar_t* cls, int nth) {
    lstrcpynW(failing_class, cls, 64);
    countdown[call_window] = nth;
}

void inject_report_contrast(long flags) { reported_contrast = flags; }

unsigned inject_box_type() { return box_type; }

int inject_calls(inject_call call) { return calls[call]; }

static bool trips(inject_call call) {
    if (countdown[call] == 0) return false;
    return --countdown[call] == 0;
}

HBRUSH inject_create_solid_brush(COLORREF color) {
    return trips(call_brush) ? nullptr : CreateSolidBrush(color);
}

HWND inject_create_window_ex(DWORD ex_style, LPCWSTR cls, LPCWSTR name, DWORD style, int x, int y,
                             int width, int height, HWND parent, HMENU menu, HINSTANCE module,
                             LPVOID param) {
    bool counted = !failing_class[0] || (!IS_INTRESOURCE(cls) && lstrcmpiW(cls, failing_class) == 0);
    if (counted && trips(call_window)) return nullptr;
    return CreateWindowExW(ex_style, cls, name, style, x, y, width, height, parent, menu, module, param);
}

BOOL inject_system_parameters_info_for_dpi(UINT action, UINT param, PVOID data, UINT ini, UINT dpi) {
    return trips(call_metrics) ? FALSE : SystemParametersInfoForDpi(action, param, data, ini, dpi);
}

BOOL inject_system_parameters_info(UINT action, UINT param, PVOID data, UINT ini) {
    if (action == SPI_GETHIGHCONTRAST) {
        if (trips(call_contrast)) return FALSE;
        if (reported_contrast >= 0) {
            static_cast<HIGHCONTRASTW*>(data)->dwFlags = static_cast<DWORD>(reported_contrast);
            return TRUE;
        }
    }
    return SystemParametersInfoW(action, param, data, ini);
}

HFONT inject_create_font_indirect(const LOGFONTW* font) {
    return trips(call_font) ? nullptr : CreateFontIndirectW(font);
}

HDWP inject_defer_window_pos(HDWP batch, HWND hwnd, HWND after, int x, int y, int width, int height,
                              UINT flags) {
    return trips(call_move) ? nullptr : DeferWindowPos(batch, hwnd, after, x, y, width, height, flags);
}

BOOL inject_end_defer_window_pos(HDWP batch) {
    return trips(call_move_batch) ? FALSE : EndDeferWindowPos(batch);
}

DWORD inject_msg_wait(DWORD count, const HANDLE* handles, DWORD timeout, DWORD wake_mask, DWORD flags) {
    return trips(call_message) ? WAIT_FAILED : MsgWaitForMultipleObjectsEx(count, handles, timeout, wake_mask, flags);
}

LPVOID inject_create_fiber_ex(SIZE_T commit, SIZE_T reserve, DWORD flags, LPFIBER_START_ROUTINE start,
                              LPVOID param) {
    return trips(call_fiber) ? nullptr : CreateFiberEx(commit, reserve, flags, start, param);
}

int inject_message_box(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    box_type = type;
    return MessageBoxW(owner, text, caption, type);
}

// CoCreateInstance, as COM refuses it inside an input-synchronous call (a
// message that another thread sent); the library finds it by name.
typedef HRESULT(WINAPI* create_fn)(REFCLSID, void*, DWORD, REFIID, void**);
static create_fn real_create;

static HRESULT WINAPI injected_create(REFCLSID cls, void* outer, DWORD context, REFIID iid, void** out) {
    calls[call_com_create]++;
    if (trips(call_com_create)) {
        *out = nullptr;
        return RPC_E_CANTCALLOUT_ININPUTSYNCCALL;
    }
    return real_create(cls, outer, context, iid, out);
}

FARPROC inject_get_proc_address(HMODULE module, LPCSTR name) {
    FARPROC found = GetProcAddress(module, name);
    if (!found || IS_INTRESOURCE(name) || lstrcmpA(name, "CoCreateInstance") != 0) return found;
    real_create = reinterpret_cast<create_fn>(reinterpret_cast<void (*)()>(found));
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(injected_create));
}
