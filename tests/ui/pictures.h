// Pictures of a window as its surface holds them, to compare with a full
// repaint of it pixel for pixel; kept as BMP files in the temporary folder
// (the Wine prefix's %TEMP%) when they differ.
#ifndef VESK_UI_PICTURES_H
#define VESK_UI_PICTURES_H

#include "main_window.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace {

struct picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
};

// The client area as the window's surface holds it, children included: a
// copy from a DC of the window that leaves no child out. Nothing is asked to
// paint (WM_PRINT would paint a fresh picture instead of reading the shown one).
inline picture take_picture(HWND window) {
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
inline void save_picture(const picture& p, const std::string& name) {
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

inline int differing_pixels(const picture& a, const picture& b) {
    if (a.width != b.width || a.height != b.height) return a.width * a.height + b.width * b.height;
    int n = 0;
    for (size_t i = 0; i < a.pixels.size(); i++) n += a.pixels[i] != b.pixels[i];
    return n;
}

// The window as it is shown against a full repaint of it, once settle() has
// let it paint: the number of pixels that differ. The two pictures are kept,
// by the name, when some do.
inline int differing_from_repaint(HWND window, void (*settle)(), const std::string& kept) {
    picture shown = take_picture(window);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
    settle();
    picture repainted = take_picture(window);
    int differing = differing_pixels(shown, repainted);
    if (differing) {
        save_picture(shown, kept + "-shown");
        save_picture(repainted, kept + "-repainted");
    }
    return differing;
}

}  // namespace

#endif
