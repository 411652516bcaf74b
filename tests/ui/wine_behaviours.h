// Where Wine's own loops differ from Windows, and which tests live with it.
// Each difference is named here once, with the Wine source that makes it;
// a test that cannot run a case the Windows way asserts what holds instead
// and names the difference it lives with.
#ifndef VESK_UI_WINE_BEHAVIOURS_H
#define VESK_UI_WINE_BEHAVIOURS_H

#include "main_window.h"

#include <stdlib.h>

// The major version of the Wine the test runs under, read at run time from
// ntdll's wine_get_version; 0 on Windows.
inline int wine_major_version() {
    typedef const char*(__cdecl * get_version)();
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    get_version get = ntdll ? reinterpret_cast<get_version>(
                                  reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")))
                            : nullptr;
    return get ? atoi(get()) : 0;
}

// ---- a size or move loop ends at a dispatch unless the left button is down ----
//
// Wine 10.0, dlls/win32u/defwnd.c, sys_command_size_move: after the loop
// dispatches any message other than WM_KEYDOWN or WM_MOUSEMOVE (a paint, a
// posted message, a timer), it ends as if the button had been let go when
// the thread's key state says the left button is up ("the window proc that
// handled the dispatch consumed a WM_LBUTTONUP"). Wine 8.0 has no such
// check, and Windows' loop goes on until a key or the button ends it. So
// under Wine 10 a size or move from the keyboard (the system menu's "Size"
// or "Move", with no button held) ends at the first message it dispatches
// once it runs: a move at once, a size once its first key has chosen the
// edge (the wait for that key, start_size_move, has no such check).
//
// The tests drag with the button held, through SendInput, as a person does,
// so the loop runs alike everywhere. Where a case is the keyboard's own (a
// keyboard move from its first moment), the test asserts under Wine 10 what
// holds there: the loop ends by itself, and the click shows at once after.
// Versions between 8 and 10 are untested; 10 and later are taken to have it.
inline bool keyboard_size_move_ends_at_a_dispatch() { return wine_major_version() >= 10; }

// ---- the frame is not the window's on the bare display -------------------------
//
// Wine's X11 driver (dlls/winex11.drv/window.c, is_window_managed, Wine 8.0
// and 10.0) takes a window with a caption as one a window manager manages:
// its X window is the client area, and the frame is left to the manager. On
// the tests' bare display no manager is there, and the frame's pixels are
// not the window's (WindowFromPoint there gives the desktop window, seen
// under both), so real input on the caption or an edge never reaches it.
// A test presses the button for real in the client area and posts the
// WM_NCLBUTTONDOWN that a press on the part makes; from then on the loop
// holds the capture, and the real moves and the real release reach it as
// they do on Windows.

#endif
