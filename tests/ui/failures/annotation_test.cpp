// A label's live-region annotation when a try fails: the service cannot be
// made (the test build has CoCreateInstance fail on request), or it refuses
// the label's annotation (its SetHwndProp, wrapped by the test build, fails
// on request). Either is made at a later announcement, not lost for the run.
#include "../harness.h"

#include "arm.h"

namespace {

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

// Two labels change in one pass, and the service refuses the first one's
// annotation: that label is annotated at its next announcement, the other
// label only once.
TEST(Annotations, ALabelWhoseAnnotationFailedIsAnnotatedAtItsNextAnnouncement) {
    ui_open("Annotations");
    ui_label(101, "first", 10, 10, 300, 30, 0);
    ui_label(102, "first", 10, 50, 300, 30, 0);
    ui_button(1, "Button", 10, 90, 100, 30);
    ASSERT_EQ(next_event(), -1);  // the layout that opening leaves; the labels are seen
    HWND refused = control(101), other = control(102);

    inject_fail(call_annotate, 1);
    ui_set_text(101, "second");
    ui_set_text(102, "second");
    EXPECT_EQ(next_event_or_sentinel(), sentinel_id);
    ASSERT_EQ(inject_calls(call_annotate), 2) << "not every changed label was annotated";
    EXPECT_EQ(inject_live_setting(refused), 0);
    EXPECT_EQ(inject_live_setting(other), 1) << "not polite";

    ui_set_text(101, "third");
    ui_set_text(102, "third");
    EXPECT_EQ(next_event_or_sentinel(), sentinel_id);
    EXPECT_EQ(inject_live_setting(refused), 1) << "the refused annotation was not made again";
    EXPECT_EQ(inject_calls(call_annotate), 3) << "an annotation made again though it was made";
    EXPECT_EQ(text_of(refused), L"third");
}

}  // namespace
