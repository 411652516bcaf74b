// A label's live-region annotation when COM refuses the first try: inside a
// message that another thread sent (an input-synchronous call) an outgoing
// COM call fails with RPC_E_CANTCALLOUT_ININPUTSYNCCALL. The test build of
// the library has CoCreateInstance fail that way on request; the annotation
// must then be made at a later announcement, not lost for the run.
#include "../harness.h"

#include "arm.h"

namespace {

DWORD WINAPI send_click(void* button) {
    SendMessageW(static_cast<HWND>(button), BM_CLICK, 0, 0);
    return 0;
}

TEST(Annotations, AServiceThatFailedInsideASentClickIsMadeAtTheNextAnnouncement) {
    ui_open("Annotations");
    ui_label(101, "first", 10, 10, 300, 30, 0);
    ui_button(1, "Button", 10, 50, 100, 30);
    ASSERT_EQ(next_event(), -1);  // the layout that opening leaves; the label is seen
    ASSERT_EQ(inject_calls(call_com_create), 0) << "COM before any announcement";

    // The click of another program, and the caller's change of the label
    // for it, applied while that program still waits for its answer.
    inject_fail(call_com_create, 1);
    HANDLE sender = CreateThread(nullptr, 0, send_click, control(1), 0, nullptr);
    ASSERT_EQ(next_event(), 1);
    ui_set_text(101, "second");
    EXPECT_EQ(next_event_or_sentinel(), sentinel_id);
    EXPECT_EQ(WaitForSingleObject(sender, 10000), WAIT_OBJECT_0) << "the click was not answered";
    CloseHandle(sender);
    ASSERT_EQ(inject_calls(call_com_create), 1) << "the first announcement did not try";

    // The next announcement makes the service, once for the run.
    ui_set_text(101, "third");
    EXPECT_EQ(next_event_or_sentinel(), sentinel_id);
    EXPECT_EQ(inject_calls(call_com_create), 2) << "not tried again after it failed";
    ui_set_text(101, "fourth");
    EXPECT_EQ(next_event_or_sentinel(), sentinel_id);
    EXPECT_EQ(inject_calls(call_com_create), 2) << "made again though it was made";
    wchar_t shown[16] = L"";
    GetWindowTextW(control(101), shown, 16);
    EXPECT_STREQ(shown, L"fourth");
}

}  // namespace
