// The review loop driven by a long random run of events (the three buttons,
// layouts at random client widths, ids that match no button) against a model
// of the review state, the layout and the texts, kept apart from the
// application's code. The calls recorded between two waits are compared
// with the model's after every event, and so is the runtime's state at each
// wait (the list buffers and the system arena's use).
//
// The seed is printed; VESK_SEED=<seed> replays a run, VESK_EVENTS=<n>
// changes its length.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include "review_model.h"
#include "ui_recorder.h"
#include "vesk_runtime.h"

int review_main();

namespace {

uint64_t env_number(const char* name, uint64_t fallback) {
    const char* text = getenv(name);
    return text && *text ? strtoull(text, nullptr, 10) : fallback;
}

// ---- the model -------------------------------------------------------------

struct review_model {
    review_state state;
    bool toggled;  // the approvals list has been copied
};

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// A layout as the calls it makes: the width read, four labels, three buttons.
void add_layout(std::vector<std::string>* out, int64_t width) {
    dip_box boxes[7];
    model_layout(width, boxes);
    out->push_back("width " + std::to_string(width));
    for (int i = 0; i < 7; i++) {
        const dip_box& b = boxes[i];
        std::string line = std::string(i < 4 ? "label " : "button ") + std::to_string(model_ids[i]) + " " +
                           quoted(model_fixed_texts[i]) + " " + std::to_string(b.x) + " " + std::to_string(b.y) +
                           " " + std::to_string(b.width) + " " + std::to_string(b.height);
        if (i < 4) line += " " + std::to_string(model_fonts[i]);
        out->push_back(line);
    }
}

void add_count(std::vector<std::string>* out, const review_model* m) {
    out->push_back("text 102 " + quoted(model_count_line(&m->state)));
}

void add_item_and_state(std::vector<std::string>* out, const review_model* m) {
    out->push_back("text 103 " + quoted(model_item(&m->state)));
    out->push_back("text 104 " + quoted(model_state_word(&m->state)));
}

// What one event does to the model, and the calls it makes before the next
// wait. `width` is the client width a layout reads.
std::vector<std::string> apply(review_model* m, int64_t event, int64_t width) {
    std::vector<std::string> out;
    model_event(&m->state, event);
    if (event == 2) {
        m->toggled = true;
        add_count(&out, m);
    }
    if (event == -1) {
        add_layout(&out, width);
        add_count(&out, m);
    }
    add_item_and_state(&out, m);
    return out;
}

// The list buffers at a wait, newest first, as the recorder notes them.
std::vector<std::string> expected_lists(const review_model* m) {
    std::vector<std::string> lists;
    if (m->toggled) {
        const int* flags = m->state.approvals;
        lists.push_back("u1:" + std::to_string(flags[0]) + std::to_string(flags[1]) + std::to_string(flags[2]));
    }
    lists.push_back("s1:000");
    lists.push_back("s8:3");
    return lists;
}

// ---- the random run --------------------------------------------------------

struct script {
    std::vector<int64_t> events;  // ends with 0
    std::vector<int64_t> widths;  // the first layout's, then one per -1
};

script random_script(uint64_t seed, uint64_t count) {
    static const int64_t other_ids[] = {4, 7, 101, 102, 103, 104, 65535, -5, 0x10000, -2};
    static const int64_t edge_widths[] = {0, 1, 39, 40, 41, 479, 480, 519, 520, 521, 679, 680, 681, 682, 3000};
    std::mt19937_64 random(seed);
    auto below = [&random](uint64_t n) { return static_cast<int64_t>(random() % n); };
    auto width = [&]() {
        return below(8) == 0 ? edge_widths[below(sizeof edge_widths / sizeof edge_widths[0])] : below(3001);
    };
    script s;
    s.widths.push_back(width());
    for (uint64_t i = 0; i < count; i++) {
        int64_t pick = below(20);
        int64_t event;
        if (pick < 15) {
            event = 1 + pick / 5;  // the three buttons, equally often
        } else if (pick < 18) {
            event = -1;
            s.widths.push_back(width());
        } else {
            event = other_ids[below(sizeof other_ids / sizeof other_ids[0])];
        }
        s.events.push_back(event);
    }
    s.events.push_back(0);
    return s;
}

std::string around(const std::vector<int64_t>& events, size_t at) {
    std::string text;
    for (size_t i = at > 8 ? at - 8 : 0; i <= at && i < events.size(); i++) {
        text += (text.empty() ? "" : " ") + std::to_string(events[i]);
    }
    return text;
}

TEST(ReviewRandom, EventsAgainstTheModel) {
    uint64_t seed = env_number("VESK_SEED", std::random_device()());
    uint64_t count = env_number("VESK_EVENTS", 100000);
    printf("review random run: %llu events, seed %llu (replay with VESK_SEED=%llu)\n",
           static_cast<unsigned long long>(count), static_cast<unsigned long long>(seed),
           static_cast<unsigned long long>(seed));
    SCOPED_TRACE("VESK_SEED=" + std::to_string(seed));
    script s = random_script(seed, count);

    recorder_start(s.widths, s.events);
    testing::internal::CaptureStderr();
    int status = review_main();
    std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_EQ(status, 0);
    ASSERT_EQ(errors, "");
    EXPECT_EQ(g_vesk_all_lists, nullptr);
    EXPECT_EQ(g_vesk_all_maps, nullptr);
    EXPECT_EQ(g_vesk_sys_arena.count, 0u);
    EXPECT_EQ(g_vesk_sys_arena.slabs, nullptr);

    const std::vector<std::string>& log = recorder_log();
    const std::vector<recorded_wait>& waits = recorder_waits();
    ASSERT_EQ(waits.size(), s.events.size());

    // Start-up: theme, window, the first layout, then a pass as after a layout.
    review_model m = {{0, {0, 0, 0}, 0}, false};
    std::vector<std::string> expected = {"style ffffff 171717 15 24 40", "open \"Kestrum | Release review\""};
    add_layout(&expected, s.widths[0]);
    add_count(&expected, &m);
    add_item_and_state(&expected, &m);

    size_t line = 0;
    size_t next_width = 1;
    uint64_t rebuilds = 1;  // count lines built so far: five 32-byte blocks each
    uint64_t arena_before = 0;
    uint64_t rebuilds_before = 0;
    for (size_t k = 0; k <= s.events.size(); k++) {
        // The calls since the previous wait, then this wait.
        for (const std::string& want : expected) {
            ASSERT_LT(line, log.size()) << "the log ended early; event " << k << ", events up to it: "
                                        << around(s.events, k);
            ASSERT_EQ(log[line], want) << "before wait " << k << ", events up to it: " << around(s.events, k);
            line++;
        }
        if (k == s.events.size()) break;
        ASSERT_LT(line, log.size());
        ASSERT_EQ(log[line], "next " + std::to_string(s.events[k])) << "at wait " << k;
        line++;

        ASSERT_EQ(waits[k].lists, expected_lists(&m)) << "at wait " << k << ", events: " << around(s.events, k);
        // Only count lines take arena memory; a new slab may add up to 31
        // bytes of alignment.
        uint64_t grown = waits[k].arena_used - arena_before;
        uint64_t built = 160 * (rebuilds - rebuilds_before);
        ASSERT_TRUE(grown >= built && grown <= built + (built ? 31 : 0))
            << "the system arena grew by " << grown << " for " << (rebuilds - rebuilds_before)
            << " count lines, at wait " << k << ", events: " << around(s.events, k);
        arena_before = waits[k].arena_used;
        rebuilds_before = rebuilds;

        int64_t event = s.events[k];
        if (event == 0) {
            expected.clear();  // nothing after the end
            continue;
        }
        int64_t width = 0;
        if (event == -1) width = s.widths[next_width++];
        expected = apply(&m, event, width);
        if (event == -1 || event == 2) rebuilds++;
    }
    EXPECT_EQ(line, log.size()) << "calls after the end event";
    EXPECT_EQ(next_width, s.widths.size());
}

}  // namespace
