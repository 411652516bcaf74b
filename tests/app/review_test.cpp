// The review application run for real (main under another name) against the
// recording stand-in of the UI operations and the real runtime.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "review.h"
#include "review_model.h"
#include "ui_recorder.h"
#include "vesk_runtime.h"

// Compares the UI calls of the review application, as logged text lines, with expected ones. The
// layout tests call the layout function alone with one scripted width; the others go through
// run_review, which scripts the recorder, runs the program, checks how it ended and returns a copy
// of the log. Small builders spell expected lines in the recorder's exact format, and two filters
// cut a log down to the part a test is about. The last test reads the recorder's wait snapshots,
// which last until the next recorder_start.
int review_main();

namespace {

// Runs main over a script and checks what every run must end with: exit code
// 0 after event 0, no UI call after it, every width used, nothing on
// standard error, and the runtime released back to its starting state.
std::vector<std::string> run_review(std::vector<int64_t> widths, std::vector<int64_t> events) {
    // Taken before the next line moves the vector away; the check on width lines below needs it.
    size_t width_count = widths.size();
    recorder_start(std::move(widths), std::move(events));
    testing::internal::CaptureStderr();
    int status = review_main();
    std::string errors = testing::internal::GetCapturedStderr();

    std::vector<std::string> log = recorder_log();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(errors, "");
    EXPECT_FALSE(log.empty());
    if (!log.empty()) {
        EXPECT_EQ(log.back(), "next 0");
    }
    // The recorder logs a line for each ui_width call and fails the test itself when widths run
    // out, so an equal count means none was left over.
    EXPECT_EQ(static_cast<size_t>(std::count_if(log.begin(), log.end(),
                                                [](const std::string& line) { return line.rfind("width", 0) == 0; })),
              width_count);
    EXPECT_EQ(g_vesk_all_lists, nullptr);
    EXPECT_EQ(g_vesk_all_maps, nullptr);
    // vesk_arena_free resets the whole record to zero, so a leftover value here means the system
    // arena was not torn down.
    EXPECT_EQ(g_vesk_sys_arena.slabs, nullptr);
    EXPECT_EQ(g_vesk_sys_arena.count, 0u);
    EXPECT_EQ(g_vesk_sys_arena.cap, 0u);
    EXPECT_EQ(g_vesk_sys_arena.cur, 0u);
    return log;
}

// The log from the first wait on.
std::vector<std::string> after_first_wait(const std::vector<std::string>& log) {
    // A log without a wait gives end() here, and so an empty result.
    auto first = std::find_if(log.begin(), log.end(),
                              [](const std::string& line) { return line.rfind("next", 0) == 0; });
    return std::vector<std::string>(first, log.end());
}

// The same without the placements; "width" still marks where a layout ran.
std::vector<std::string> without_placements(const std::vector<std::string>& log) {
    std::vector<std::string> kept;
    for (const std::string& line : after_first_wait(log)) {
        if (line.rfind("label", 0) != 0 && line.rfind("button", 0) != 0) {
            kept.push_back(line);
        }
    }
    return kept;
}

struct box {
    int64_t x, y, width;
};

// Must match ui_button's line byte for byte: id 1 at {20, 170, 294} gives button 1 "Next item" 20
// 170 294 44.
std::string button(int64_t id, const char* text, box b) {
    return "button " + std::to_string(id) + " \"" + text + "\" " + std::to_string(b.x) + " " +
           std::to_string(b.y) + " " + std::to_string(b.width) + " 44";
}

std::string label(int64_t id, const char* text, int64_t x, int64_t y, int64_t width, int64_t height,
                  int64_t font) {
    return "label " + std::to_string(id) + " \"" + text + "\" " + std::to_string(x) + " " + std::to_string(y) +
           " " + std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(font);
}

// One layout as logged: the width read, the four labels at the column's left
// edge and width, then the three buttons.
std::vector<std::string> layout_lines(int64_t client_width, int64_t x, int64_t content, box next, box toggle,
                                      box first) {
    // Labels 102 to 104 are expected empty, as ui_set_text fills them after the layout.
    return {
        "width " + std::to_string(client_width),
        label(101, "Release review", x, 20, content, 34, 1),
        label(102, "", x, 62, content, 24, 0),
        label(103, "", x, 94, content, 36, 1),
        label(104, "", x, 138, content, 24, 0),
        button(1, "Next item", next),
        button(2, "Toggle approval", toggle),
        button(3, "First item", first),
    };
}

// One layout as the review's model, written apart from the application,
// puts it.
std::vector<std::string> model_lines(int64_t w) {
    dip_box b[7];
    model_layout(w, b);
    std::vector<std::string> lines = {"width " + std::to_string(w)};
    for (int i = 0; i < 7; i++) {
        // Indexes 0 to 3 are labels and 4 to 6 buttons, so the model's arrays must follow the
        // order of the UI calls.
        const std::string kind = i < 4 ? "label " : "button ";
        std::string line = kind + std::to_string(model_ids[i]) + " \"" + model_fixed_texts[i] + "\" " +
                           std::to_string(b[i].x) + " " + std::to_string(b[i].y) + " " + std::to_string(b[i].width) +
                           " " + std::to_string(b[i].height);
        if (i < 4) line += " " + std::to_string(model_fonts[i]);
        lines.push_back(line);
    }
    return lines;
}

// The ids in these text lines must agree with the labels in layout_lines.
std::string count(const char* text) { return std::string("text 102 \"") + text + "\""; }
std::string item(const char* text) { return std::string("text 103 \"") + text + "\""; }
std::string event(int64_t code) { return "next " + std::to_string(code); }
const std::string keyboard = item("Keyboard navigation");
const std::string compact = item("Compact layout");
const std::string lifecycle = item("Window lifecycle");
const std::string needs = "text 104 \"Needs review\"";
const std::string approved = "text 104 \"Approved\"";

TEST(Layout, ListedWidths) {
    struct layout_case {
        int64_t width, content, x;
        box next, toggle, first;
    };
    // The rows sit around the points where the result changes. Content is the width less 40, held
    // between 0 and 640, and x is half the remainder rounded down: 39 gives 0 and 19, 701 gives
    // 640 and 61 / 2 = 30. From content 480 (width 520) the first two buttons share a row with a
    // gap of 12; at 521 the 469 left splits into 234 and 235, the odd unit going to the toggle
    // button.
    const layout_case cases[] = {
        {0, 0, 0, {0, 170, 0}, {0, 226, 0}, {0, 278, 0}},
        {39, 0, 19, {19, 170, 0}, {19, 226, 0}, {19, 278, 0}},
        {40, 0, 20, {20, 170, 0}, {20, 226, 0}, {20, 278, 0}},
        {41, 1, 20, {20, 170, 1}, {20, 226, 1}, {20, 278, 1}},
        {300, 260, 20, {20, 170, 260}, {20, 226, 260}, {20, 278, 260}},
        {519, 479, 20, {20, 170, 479}, {20, 226, 479}, {20, 278, 479}},
        {520, 480, 20, {20, 170, 234}, {266, 170, 234}, {20, 222, 480}},
        {521, 481, 20, {20, 170, 234}, {266, 170, 235}, {20, 222, 481}},
        {640, 600, 20, {20, 170, 294}, {326, 170, 294}, {20, 222, 600}},
        {680, 640, 20, {20, 170, 314}, {346, 170, 314}, {20, 222, 640}},
        {700, 640, 30, {30, 170, 314}, {356, 170, 314}, {30, 222, 640}},
        {701, 640, 30, {30, 170, 314}, {356, 170, 314}, {30, 222, 640}},
        {1000, 640, 180, {180, 170, 314}, {506, 170, 314}, {180, 222, 640}},
    };
    for (const layout_case& c : cases) {
        SCOPED_TRACE("client width " + std::to_string(c.width));
        recorder_start({c.width}, {});
        layout_ids ids = vesk_fn_layout();
        EXPECT_EQ(recorder_log(), layout_lines(c.width, c.x, c.content, c.next, c.toggle, c.first));
        EXPECT_EQ(ids.count_label, 102);
        EXPECT_EQ(ids.item_label, 103);
        EXPECT_EQ(ids.state_label, 104);
        EXPECT_EQ(ids.next_button, 1);
        EXPECT_EQ(ids.toggle_button, 2);
        EXPECT_EQ(ids.first_button, 3);
    }
}

TEST(Layout, EveryWidthFollowsTheModel) {
    for (int64_t w = 0; w <= 2000; w++) {
        recorder_start({w}, {});
        vesk_fn_layout();
        // ASSERT ends the test at the first differing width, so one mistake is not reported up to
        // 2001 times.
        ASSERT_EQ(recorder_log(), model_lines(w)) << "client width " << w;
    }
}

TEST(Review, StartUpPlacesEverythingBeforeTheFirstWait) {
    std::vector<std::string> expected = {
        "style ffffff 171717 15 24 40",
        "open \"Kestrum | Release review\"",
    };
    for (const std::string& line : layout_lines(640, 20, 600, {20, 170, 294}, {326, 170, 294}, {20, 222, 600})) {
        expected.push_back(line);
    }
    for (const std::string& line : {count("0 / 3 approved"), keyboard, needs, event(0)}) {
        expected.push_back(line);
    }
    // The whole log is compared, so an extra, missing or reordered call fails too.
    EXPECT_EQ(run_review({640}, {0}), expected);
}

TEST(Review, EventsChangeTheShownItemAndCount) {
    struct event_case {
        const char* name;
        std::vector<int64_t> events;
        std::vector<std::string> after_first_wait;  // placements left out
    };
    // A toggle sets count, item and state; next and first set only item and state, even when the
    // item stays the same; -1 runs a layout and then sets the three texts again. Approval stays
    // with its item: after 2, 1 the second item still needs review.
    const event_case cases[] = {
        {"next three times wraps to the first item",
         {1, 1, 1, 0},
         {event(1), compact, needs, event(1), lifecycle, needs, event(1), keyboard, needs, event(0)}},
        {"first from the last item, then from the first",
         {1, 1, 3, 3, 0},
         {event(1), compact, needs, event(1), lifecycle, needs, event(3), keyboard, needs, event(3), keyboard,
          needs, event(0)}},
        {"toggle and toggle again",
         {2, 2, 0},
         {event(2), count("1 / 3 approved"), keyboard, approved, event(2), count("0 / 3 approved"), keyboard,
          needs, event(0)}},
        {"toggle, next, toggle",
         {2, 1, 2, 0},
         {event(2), count("1 / 3 approved"), keyboard, approved, event(1), compact, needs, event(2),
          count("2 / 3 approved"), compact, approved, event(0)}},
        {"all three approved, then back to the first",
         {2, 1, 2, 1, 2, 3, 0},
         {event(2), count("1 / 3 approved"), keyboard, approved, event(1), compact, needs, event(2),
          count("2 / 3 approved"), compact, approved, event(1), lifecycle, needs, event(2),
          count("3 / 3 approved"), lifecycle, approved, event(3), keyboard, approved, event(0)}},
        {"a new layout, then the unchanged count, item and state",
         {2, 1, -1, 0},
         {event(2), count("1 / 3 approved"), keyboard, approved, event(1), compact, needs, event(-1), "width 640",
          count("1 / 3 approved"), compact, needs, event(0)}},
        {"other codes only set the item and state again",
         {2, 101, 7, 65535, 0},
         {event(2), count("1 / 3 approved"), keyboard, approved, event(101), keyboard, approved, event(7),
          keyboard, approved, event(65535), keyboard, approved, event(0)}},
    };
    for (const event_case& c : cases) {
        SCOPED_TRACE(c.name);
        // One width for the start-up layout and one for each -1: {2, 1, -1, 0} needs two. Braces
        // instead of parentheses would make a list holding the count and 640.
        std::vector<int64_t> widths(1 + std::count(c.events.begin(), c.events.end(), -1), 640);
        EXPECT_EQ(without_placements(run_review(widths, c.events)), c.after_first_wait);
    }
}

TEST(Review, RelayoutFollowsTheNewWidth) {
    // Start-up reads 640 before the first wait, so the two -1 events read 400 and then 1000. The
    // toggle between them shows that a layout puts back the current count and state, not the
    // starting ones.
    std::vector<std::string> expected = {event(-1)};
    for (const std::string& line : model_lines(400)) {
        expected.push_back(line);
    }
    for (const std::string& line : {count("0 / 3 approved"), keyboard, needs, event(2), count("1 / 3 approved"),
                                    keyboard, approved, event(-1)}) {
        expected.push_back(line);
    }
    for (const std::string& line : model_lines(1000)) {
        expected.push_back(line);
    }
    for (const std::string& line : {count("1 / 3 approved"), keyboard, approved, event(0)}) {
        expected.push_back(line);
    }
    EXPECT_EQ(after_first_wait(run_review({640, 400, 1000}, {-1, 2, -1, 0})), expected);
}

// Only the first toggle copies the shared approvals; the original stays
// registered and unchanged. Every count line takes five 32-byte blocks.
TEST(Review, FirstToggleCopiesAndCountLinesGrowTheArena) {
    run_review({640, 640}, {2, 2, 1, -1, 2, 0});
    const std::vector<recorded_wait>& waits = recorder_waits();
    // Each row is the state when a wait begins, so it shows the effect of the event before it. The
    // registry is newest first, which puts the unshared copy ahead of the original. Later toggles
    // write that copy in place, so no second u1 entry appears.
    const std::vector<std::vector<std::string>> lists = {
        {"s1:000", "s8:3"},                          // start
        {"u1:100", "s1:000", "s8:3"},                // toggle
        {"u1:000", "s1:000", "s8:3"},                // toggle
        {"u1:000", "s1:000", "s8:3"},                // next
        {"u1:000", "s1:000", "s8:3"},                // layout
        {"u1:010", "s1:000", "s8:3"},                // toggle
    };
    // Five blocks of 32 are 160 bytes, spent at a toggle or a layout but not at next. The first
    // entry is not compared, as the check starts at wait 1.
    const uint64_t growth[] = {0, 160, 160, 0, 160, 160};
    // Both tables are indexed by wait below, so a different number of waits must stop the test
    // here.
    ASSERT_EQ(waits.size(), lists.size());
    // The first block may start up to 31 bytes into the slab.
    EXPECT_GE(waits[0].arena_used, 160u);
    EXPECT_LT(waits[0].arena_used, 192u);
    for (size_t i = 0; i < waits.size(); i++) {
        SCOPED_TRACE("wait " + std::to_string(i));
        EXPECT_EQ(waits[i].lists, lists[i]);
        if (i > 0) {
            // The differences are exact because the alignment gap occurs once. The run takes 800
            // bytes plus that gap, which fits the first slab, so no second slab adds a gap of its
            // own.
            EXPECT_EQ(waits[i].arena_used - waits[i - 1].arena_used, growth[i]);
        }
    }
}

}  // namespace
