// Loaded into the review's process by the probe's window hook: a font handle
// means nothing outside the process that made it, so the fonts of the
// window's controls are read here and handed back through shared memory.
#ifndef UNICODE
#define UNICODE
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "probe_hook.h"

// Runs before the window procedure of every message sent to the review's
// thread; only the probe's own message is acted on.
extern "C" __declspec(dllexport) LRESULT CALLBACK probe_hook(int code, WPARAM wparam, LPARAM lparam) {
    const CWPSTRUCT* call = reinterpret_cast<const CWPSTRUCT*>(lparam);
    if (code == HC_ACTION && call->message == RegisterWindowMessageW(probe_fonts_message)) {
        HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, probe_fonts_mapping);
        probe_fonts* out = mapping ? static_cast<probe_fonts*>(
                                         MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(probe_fonts)))
                                   : nullptr;
        if (out) {
            out->count = 0;
            for (HWND child = GetWindow(call->hwnd, GW_CHILD); child && out->count < probe_max_controls;
                 child = GetWindow(child, GW_HWNDNEXT)) {
                probe_font* font = &out->fonts[out->count++];
                font->id = GetDlgCtrlID(child);
                HFONT handle = reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0));
                LOGFONTW face;
                if (handle && GetObjectW(handle, sizeof face, &face) == sizeof face) {
                    font->height = face.lfHeight;
                    font->weight = face.lfWeight;
                    lstrcpynW(font->face, face.lfFaceName, LF_FACESIZE);
                } else {
                    font->height = font->weight = 0;
                    font->face[0] = 0;
                }
            }
            UnmapViewOfFile(out);
        }
        if (mapping) CloseHandle(mapping);
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}
