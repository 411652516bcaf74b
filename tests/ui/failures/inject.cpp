// The wrappers that the test-only build of the UI library calls in place of
// a few Win32 functions (inject.h), and their arming (arm.h). This file is
// compiled without inject.h, so the calls below reach the real functions.
#define WINVER 0x0A00
#define _WIN32_WINNT 0x0A00
#define UNICODE
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#include <oleacc.h>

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

// UI Automation's LiveSetting property, as the annotation service takes it.
static const GUID live_setting = {0xc12bcd8e, 0x2a8e, 0x4950, {0x8a, 0xe7, 0x36, 0x25, 0x11, 0x1d, 0x58, 0xeb}};

// The labels annotated through the service, each with the LiveSetting it
// was last given.
struct annotated {
    HWND label;
    long live;
};
static annotated annotations[64];
static int annotation_count;

static void note_annotation(HWND label, long live) {
    int i = 0;
    while (i < annotation_count && annotations[i].label != label) i++;
    if (i == 64) return;
    if (i == annotation_count) annotation_count++;
    annotations[i] = annotated{label, live};
}

long inject_live_setting(HWND label) {
    for (int i = 0; i < annotation_count; i++)
        if (annotations[i].label == label) return annotations[i].live;
    return 0;
}

// The annotation service as CoCreateInstance makes it, wrapped so that its
// SetHwndProp can fail on request and what it annotates is seen. Every call
// also reaches the real service; Wine's refuses every annotation (a stub),
// so one that is not made to fail counts as made.
struct wrapped_service : IAccPropServices {
    IAccPropServices* real;

    HRESULT WINAPI QueryInterface(REFIID iid, void** out) override { return real->QueryInterface(iid, out); }
    ULONG WINAPI AddRef() override { return real->AddRef(); }
    ULONG WINAPI Release() override { return real->Release(); }
    HRESULT WINAPI SetPropValue(const BYTE* id, DWORD length, MSAAPROPID prop, VARIANT value) override {
        return real->SetPropValue(id, length, prop, value);
    }
    HRESULT WINAPI SetPropServer(const BYTE* id, DWORD length, const MSAAPROPID* props, int count,
                                 IAccPropServer* server, AnnoScope scope) override {
        return real->SetPropServer(id, length, props, count, server, scope);
    }
    HRESULT WINAPI ClearProps(const BYTE* id, DWORD length, const MSAAPROPID* props, int count) override {
        return real->ClearProps(id, length, props, count);
    }
    HRESULT WINAPI SetHwndProp(HWND hwnd, DWORD object, DWORD child, MSAAPROPID prop, VARIANT value) override {
        calls[call_annotate]++;
        real->SetHwndProp(hwnd, object, child, prop, value);
        if (trips(call_annotate)) return E_FAIL;
        if (object == static_cast<DWORD>(OBJID_CLIENT) && child == CHILDID_SELF &&
            IsEqualGUID(prop, live_setting) && value.vt == VT_I4)
            note_annotation(hwnd, value.lVal);
        return S_OK;
    }
    HRESULT WINAPI SetHwndPropStr(HWND hwnd, DWORD object, DWORD child, MSAAPROPID prop, LPCWSTR text) override {
        return real->SetHwndPropStr(hwnd, object, child, prop, text);
    }
    HRESULT WINAPI SetHwndPropServer(HWND hwnd, DWORD object, DWORD child, const MSAAPROPID* props, int count,
                                     IAccPropServer* server, AnnoScope scope) override {
        return real->SetHwndPropServer(hwnd, object, child, props, count, server, scope);
    }
    HRESULT WINAPI ClearHwndProps(HWND hwnd, DWORD object, DWORD child, const MSAAPROPID* props,
                                  int count) override {
        return real->ClearHwndProps(hwnd, object, child, props, count);
    }
    HRESULT WINAPI ComposeHwndIdentityString(HWND hwnd, DWORD object, DWORD child, BYTE** id,
                                             DWORD* length) override {
        return real->ComposeHwndIdentityString(hwnd, object, child, id, length);
    }
    HRESULT WINAPI DecomposeHwndIdentityString(const BYTE* id, DWORD length, HWND* hwnd, DWORD* object,
                                               DWORD* child) override {
        return real->DecomposeHwndIdentityString(id, length, hwnd, object, child);
    }
    HRESULT WINAPI SetHmenuProp(HMENU menu, DWORD child, MSAAPROPID prop, VARIANT value) override {
        return real->SetHmenuProp(menu, child, prop, value);
    }
    HRESULT WINAPI SetHmenuPropStr(HMENU menu, DWORD child, MSAAPROPID prop, LPCWSTR text) override {
        return real->SetHmenuPropStr(menu, child, prop, text);
    }
    HRESULT WINAPI SetHmenuPropServer(HMENU menu, DWORD child, const MSAAPROPID* props, int count,
                                      IAccPropServer* server, AnnoScope scope) override {
        return real->SetHmenuPropServer(menu, child, props, count, server, scope);
    }
    HRESULT WINAPI ClearHmenuProps(HMENU menu, DWORD child, const MSAAPROPID* props, int count) override {
        return real->ClearHmenuProps(menu, child, props, count);
    }
    HRESULT WINAPI ComposeHmenuIdentityString(HMENU menu, DWORD child, BYTE** id, DWORD* length) override {
        return real->ComposeHmenuIdentityString(menu, child, id, length);
    }
    HRESULT WINAPI DecomposeHmenuIdentityString(const BYTE* id, DWORD length, HMENU* menu, DWORD* child) override {
        return real->DecomposeHmenuIdentityString(id, length, menu, child);
    }
};

static wrapped_service service;

// CoCreateInstance, failing on request with an error COM gives for a call it
// refuses, and handing out the annotation service wrapped; the library finds
// it by name.
typedef HRESULT(WINAPI* create_fn)(REFCLSID, void*, DWORD, REFIID, void**);
static create_fn real_create;

static HRESULT WINAPI injected_create(REFCLSID cls, void* outer, DWORD context, REFIID iid, void** out) {
    calls[call_com_create]++;
    if (trips(call_com_create)) {
        *out = nullptr;
        return RPC_E_CANTCALLOUT_ININPUTSYNCCALL;
    }
    HRESULT result = real_create(cls, outer, context, iid, out);
    if (SUCCEEDED(result) && IsEqualGUID(cls, CLSID_AccPropServices) && IsEqualGUID(iid, IID_IAccPropServices)) {
        service.real = static_cast<IAccPropServices*>(*out);
        *out = static_cast<IAccPropServices*>(&service);
    }
    return result;
}

FARPROC inject_get_proc_address(HMODULE module, LPCSTR name) {
    FARPROC found = GetProcAddress(module, name);
    if (!found || IS_INTRESOURCE(name) || lstrcmpA(name, "CoCreateInstance") != 0) return found;
    real_create = reinterpret_cast<create_fn>(reinterpret_cast<void (*)()>(found));
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(injected_create));
}
