// What the probe and its hook library share: the message that asks the hook
// to act inside the review's process and the memory the answers come back in.
#ifndef PROBE_HOOK_H
#define PROBE_HOOK_H

#include <windows.h>

static const wchar_t probe_message[] = L"vesk_e2e_probe";
static const wchar_t probe_mapping[] = L"vesk_e2e_shared";
enum { probe_max_controls = 64 };

// What the probe's message asks for, in its WPARAM.
enum probe_request {
    probe_read = 0,         // the fonts and the counters
    probe_focus_window = 1, // the keyboard focus to the main window itself
    probe_resize_click = 2, // client width LPARAM pixels, then a click on "Next item", in one go
};

struct probe_font {
    int id;
    LONG height;  // lfHeight, negative for a character height
    LONG weight;  // lfWeight
    wchar_t face[LF_FACESIZE];
};

struct probe_shared {
    int count;  // fonts filled in; -1 until the hook has answered
    probe_font fonts[probe_max_controls];
    // Counted by the hooks since they were loaded into the review's process.
    long layouts;   // the title label moved: one per layout at a new client width
    long passes;    // texts set on the count or item label: one per "Toggle approval" or "Next item" handled
    long sizes;     // WM_SIZE to the main window, other than minimised
    long keys;      // key messages taken from the queue by the review's loop
    long last_key;  // the last of them: message << 16 | virtual key
};

#endif
