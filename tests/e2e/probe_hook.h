// What the probe and its hook library share: the message that asks for the
// fonts and the memory they come back in.
#ifndef PROBE_HOOK_H
#define PROBE_HOOK_H

#include <windows.h>

static const wchar_t probe_fonts_message[] = L"vesk_e2e_read_fonts";
static const wchar_t probe_fonts_mapping[] = L"vesk_e2e_fonts";
enum { probe_max_controls = 64 };

struct probe_font {
    int id;
    LONG height;  // lfHeight, negative for a character height
    LONG weight;  // lfWeight
    wchar_t face[LF_FACESIZE];
};

struct probe_fonts {
    int count;
    probe_font fonts[probe_max_controls];
};

#endif
