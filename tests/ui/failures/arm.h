// Arming the wrappers of inject.cpp, which stand in for a few Win32 calls in
// the test-only build of the UI library. Everything passes through to the
// real call until armed.
#ifndef VESK_UI_ARM_H
#define VESK_UI_ARM_H

enum inject_call {
    call_brush,    // CreateSolidBrush returns null
    call_window,   // CreateWindowExW returns null (see inject_fail_window)
    call_metrics,  // SystemParametersInfoForDpi returns 0
    call_contrast, // SystemParametersInfoW(SPI_GETHIGHCONTRAST) returns 0
    call_font,     // CreateFontIndirectW returns null
    call_move,        // DeferWindowPos returns null
    call_move_batch,  // EndDeferWindowPos returns 0
    call_message,  // waiting for input fails (MsgWaitForMultipleObjectsEx)
    call_fiber,    // CreateFiberEx returns null
    call_com_create,  // CoCreateInstance returns RPC_E_CANTCALLOUT_ININPUTSYNCCALL
    call_annotate,    // the annotation service's SetHwndProp returns E_FAIL
    call_count
};

// The nth call from now on (1: the next one) fails, once; 0 disarms.
void inject_fail(inject_call call, int nth);
// As inject_fail(call_window, nth), counting only windows of this class.
void inject_fail_window(const wchar_t* cls, int nth);
// The high-contrast query succeeds and reports these flags; -1 asks the
// system again.
void inject_report_contrast(long flags);
// How many times the library has called it, armed or not (counted for
// call_com_create and call_annotate only).
int inject_calls(inject_call call);
// The LiveSetting that the annotation service last took for the label
// (through SetHwndProp, not made to fail); 0 when it took none.
long inject_live_setting(HWND label);
// The type the library gave the error box that is up (MessageBoxW's last
// argument); ~0u before any box.
unsigned inject_box_type();

#endif
