// What the review should show, worked out apart from the application: the
// controls' boxes in DIPs for a client width, and the texts of a review
// state. Used by the random tests of the loop and of the running program.
#ifndef REVIEW_MODEL_H
#define REVIEW_MODEL_H

#include <stdint.h>

#include <string>

struct dip_box {
    int64_t x, y, width, height;
};

// The seven controls in the order the layout places them.
const int64_t model_ids[7] = {101, 102, 103, 104, 1, 2, 3};
const char* const model_fixed_texts[7] = {"Release review", "", "", "", "Next item", "Toggle approval",
                                          "First item"};
const int64_t model_fonts[4] = {1, 0, 1, 0};  // of the four labels
const char* const model_items[3] = {"Keyboard navigation", "Compact layout", "Window lifecycle"};

// A centred column of at most 640 with margins of 20. Below a column of 480
// the buttons stack; from 480 on "Next item" and "Toggle approval" share a
// row, the odd DIP going to the right one.
inline void model_layout(int64_t width, dip_box out[7]) {
    int64_t column = width - 40;
    if (column < 0) column = 0;
    if (column > 640) column = 640;
    int64_t left = (width - column) / 2;
    out[0] = {left, 20, column, 34};
    out[1] = {left, 62, column, 24};
    out[2] = {left, 94, column, 36};
    out[3] = {left, 138, column, 24};
    if (column >= 480) {
        int64_t first_half = (column - 12) / 2;
        out[4] = {left, 170, first_half, 44};
        out[5] = {left + first_half + 12, 170, column - 12 - first_half, 44};
        out[6] = {left, 222, column, 44};
    } else {
        out[4] = {left, 170, column, 44};
        out[5] = {left, 226, column, 44};
        out[6] = {left, 278, column, 44};
    }
}

struct review_state {
    int64_t current;
    int approvals[3];
    int64_t approved;
};

// Next item, Toggle approval, First item; any other id changes nothing.
inline void model_event(review_state* m, int64_t event) {
    if (event == 1) m->current = (m->current + 1) % 3;
    if (event == 3) m->current = 0;
    if (event == 2) {
        m->approvals[m->current] ^= 1;
        m->approved += m->approvals[m->current] ? 1 : -1;
    }
}

inline std::string model_count_line(const review_state* m) {
    return std::to_string(m->approved) + " / 3 approved";
}

inline const char* model_item(const review_state* m) { return model_items[m->current]; }

inline const char* model_state_word(const review_state* m) {
    return m->approvals[m->current] ? "Approved" : "Needs review";
}

#endif
