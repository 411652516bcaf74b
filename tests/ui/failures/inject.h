// Forced into a second, test-only build of the UI library: the Win32 calls a
// real system will not fail on demand go to wrappers (inject.cpp) that a test
// can arm, and the error box goes through one that records its type, part of
// which Wine does not show. The shipped library is built without this header.
#ifndef VESK_UI_INJECT_H
#define VESK_UI_INJECT_H

// The same view of <windows.h> as the library's own, set up before it.
#define WINVER 0x0A00
#define _WIN32_WINNT 0x0A00
#define UNICODE
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// libstdc++, reached from <windows.h>, redefines this as 1; the library then
// defines it again as it always does.
#undef NOMINMAX

HBRUSH inject_create_solid_brush(COLORREF color);
HWND inject_create_window_ex(DWORD ex_style, LPCWSTR cls, LPCWSTR name, DWORD style, int x, int y,
                             int width, int height, HWND parent, HMENU menu, HINSTANCE module,
                             LPVOID param);
BOOL inject_system_parameters_info_for_dpi(UINT action, UINT param, PVOID data, UINT ini, UINT dpi);
BOOL inject_system_parameters_info(UINT action, UINT param, PVOID data, UINT ini);
HFONT inject_create_font_indirect(const LOGFONTW* font);
HDWP inject_defer_window_pos(HDWP batch, HWND hwnd, HWND after, int x, int y, int width, int height,
                              UINT flags);
BOOL inject_end_defer_window_pos(HDWP batch);
DWORD inject_msg_wait(DWORD count, const HANDLE* handles, DWORD timeout, DWORD wake_mask, DWORD flags);
int inject_message_box(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
FARPROC inject_get_proc_address(HMODULE module, LPCSTR name);
LPVOID inject_create_fiber_ex(SIZE_T commit, SIZE_T reserve, DWORD flags, LPFIBER_START_ROUTINE start,
                              LPVOID param);

#define CreateSolidBrush inject_create_solid_brush
#define CreateWindowExW inject_create_window_ex
#define SystemParametersInfoForDpi inject_system_parameters_info_for_dpi
#define SystemParametersInfoW inject_system_parameters_info
#define CreateFontIndirectW inject_create_font_indirect
#define DeferWindowPos inject_defer_window_pos
#define EndDeferWindowPos inject_end_defer_window_pos
#define MsgWaitForMultipleObjectsEx inject_msg_wait
#define MessageBoxW inject_message_box
#define CreateFiberEx inject_create_fiber_ex
#define GetProcAddress inject_get_proc_address

#endif
