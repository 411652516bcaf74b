// The review application's layout: the ids of the controls that the loop
// sends texts to and matches events against.
#ifndef REVIEW_H
#define REVIEW_H

#include <stdint.h>

struct layout_ids {
    int64_t count_label;
    int64_t item_label;
    int64_t state_label;
    int64_t next_button;
    int64_t toggle_button;
    int64_t first_button;
};

// Places the four labels and three buttons for the current client width and
// returns their ids. The three changing labels are left empty.
layout_ids vesk_fn_layout(void);

#endif
