// Release review: a fixed checklist of three release items that the reviewer
// steps through and approves one by one. main holds the whole review state in
// its locals and runs the event loop; vesk_fn_layout places the controls for
// the current client width. Lists and texts come from the native runtime, the
// window from the seven UI operations; both end the process on any failure,
// so no result is tested here.
#include <stdint.h>

#include "review.h"
#include "ui.h"
#include "vesk_runtime.h"

// Button i of the grid: column i mod n, row i / n; each product divided on
// its own, so the columns fill the cells' width exactly.
static void place_cell(int64_t id, const char* text, int64_t i, int64_t x, int64_t cells,
                       int64_t columns) {
    int64_t column = i % columns;
    int64_t row = i / columns;
    int64_t left = column * cells / columns;
    int64_t right = (column + 1) * cells / columns;
    ui_button(id, text, x + left + 12 * column, 170 + 56 * row, right - left, 44);
}

// A column of at most 640 DIPs with a margin of 20, centred in wider windows.
layout_ids vesk_fn_layout(void) {
    int64_t width = ui_width();
    int64_t content = width - 40;
    if (content < 0) {
        content = 0;
    }
    if (content > 640) {
        content = 640;
    }
    int64_t x = (width - content) / 2;

    ui_label(101, "Release review", x, 20, content, 34, 1);
    ui_label(102, "", x, 62, content, 24, 0);
    ui_label(103, "", x, 94, content, 36, 1);
    ui_label(104, "", x, 138, content, 24, 0);

    // "Next item" and "Toggle approval" are cells 0 and 1 of a grid of as
    // many 234-wide columns as fit, with gaps of 12; "First item" spans the
    // column 8 below the grid's last row.
    int64_t columns = (content + 12) / 246;
    if (columns == 0) {
        columns = 1;
    }
    int64_t cells = content - 12 * (columns - 1);
    place_cell(1, "Next item", 0, x, cells, columns);
    place_cell(2, "Toggle approval", 1, x, cells, columns);
    ui_button(3, "First item", x, 170 + 56 * (1 / columns) + 44 + 8, content, 44);

    layout_ids ids = {102, 103, 104, 1, 2, 3};
    return ids;
}

int main() {
    // The pool's first arena is marked on entry and restored at the end, even
    // though the review allocates nothing from it.
    vesk_arena_pool pool = {nullptr, 0};
    vesk_arena_mark entry_mark = vesk_arena_save(vesk_pool_get(&pool, 0));

    ui_style(0xFFFFFF, 0x171717, 15, 24, 40);
    ui_open("Kestrum | Release review");

    // Both lists are literals: shared from the start, so the first store into
    // approvals copies it.
    vesk_list_buf* items = vesk_list_buf_alloc(8, 3, 3);
    const char** names = static_cast<const char**>(items->data);
    names[0] = "Keyboard navigation";
    names[1] = "Compact layout";
    names[2] = "Window lifecycle";
    items->shared = 1;

    vesk_list_buf* approvals = vesk_list_buf_alloc(1, 3, 3);
    uint8_t* flags = static_cast<uint8_t*>(approvals->data);
    flags[0] = 0;
    flags[1] = 0;
    flags[2] = 0;
    approvals->shared = 1;

    layout_ids ids = vesk_fn_layout();
    int64_t approved_count = 0;
    int64_t current = 0;
    int64_t event = -1;  // as after a layout: the first pass sets all three texts

    for (;;) {
        if (event == ids.next_button) {
            current = current + 1 == static_cast<int64_t>(items->len) ? 0 : current + 1;
        }
        if (event == ids.first_button) {
            current = 0;
        }
        if (event == ids.toggle_button || event == -1) {
            if (event == ids.toggle_button) {
                uint8_t flag = *static_cast<const uint8_t*>(vesk_list_get(approvals, current));
                approved_count = flag ? approved_count - 1 : approved_count + 1;
                uint8_t flipped = static_cast<uint8_t>(flag ^ 1);
                vesk_list_set(&approvals, current, &flipped);
            }
            // A layout empties the count label, so it is rebuilt then too.
            const char* count = vesk_int_to_str(approved_count);
            const char* line = vesk_str_concat(count, " / ");
            const char* total = vesk_int_to_str(static_cast<int64_t>(items->len));
            line = vesk_str_concat(line, total);
            line = vesk_str_concat(line, " approved");
            ui_set_text(ids.count_label, line);
        }

        const char* name = *static_cast<const char* const*>(vesk_list_get(items, current));
        ui_set_text(ids.item_label, name);
        uint8_t approved = *static_cast<const uint8_t*>(vesk_list_get(approvals, current));
        ui_set_text(ids.state_label, approved ? "Approved" : "Needs review");

        event = ui_next();
        if (event == -1) {
            ids = vesk_fn_layout();
        } else if (event == 0) {
            break;
        }
    }

    // The window is gone: no UI call from here on. Release every runtime
    // allocation in the teardown's order.
    vesk_arena_restore(vesk_pool_get(&pool, 0), entry_mark);
    vesk_free_all_lists();
    vesk_free_all_maps();
    vesk_arena_free(&g_vesk_sys_arena);
    vesk_pool_free(&pool);
    return 0;
}
