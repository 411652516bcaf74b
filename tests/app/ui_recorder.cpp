// The stand-in keeps its script and log in file-scope state, like the real
// library. Running out of script is a test failure: ui_width then answers 0
// and ui_next answers 0 once, which ends a working review; a review that
// waits again after that would loop forever, so that call ends the process.
#include "ui_recorder.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <initializer_list>
#include <utility>

#include "ui.h"
#include "vesk_runtime.h"

// Turns each UI call into one text line, so that a test can compare a whole run as a list of
// strings. The two calls that return a value read their script through an index, and ui_next also
// walks the runtime's globals to take a snapshot. recorder_start must come before each run, since
// it resets the script, the indexes and both records together.
static std::vector<int64_t> widths;
static std::vector<int64_t> events;
static size_t next_width;
static size_t next_event;
static bool events_ran_out;
static std::vector<std::string> log_lines;
static std::vector<recorded_wait> waits;

void recorder_start(std::vector<int64_t> w, std::vector<int64_t> e) {
    widths = std::move(w);
    events = std::move(e);
    next_width = 0;
    next_event = 0;
    events_ran_out = false;
    log_lines.clear();
    waits.clear();
}

// Both return the live vectors, which the next recorder_start clears; a caller that needs the
// contents longer must copy them.
const std::vector<std::string>& recorder_log() { return log_lines; }
const std::vector<recorded_wait>& recorder_waits() { return waits; }

static std::string quoted(const char* text) {
    // A null text is logged without quotes, so it differs from a real text that reads <null>.
    return text ? "\"" + std::string(text) + "\"" : std::string("<null>");
}

static std::string numbers(std::initializer_list<int64_t> values) {
    std::string out;
    for (int64_t v : values) {
        // Each number brings its own leading space: {20, 170} gives " 20 170", ready to append to
        // a word.
        out += " " + std::to_string(v);
    }
    return out;
}

void ui_style(int64_t background, int64_t foreground, int64_t size0, int64_t size1, int64_t size2) {
    char colours[64];
    snprintf(colours, sizeof colours, "style %06llx %06llx", static_cast<long long>(background),
             static_cast<long long>(foreground));
    log_lines.push_back(colours + numbers({size0, size1, size2}));
}

void ui_open(const char* title) { log_lines.push_back("open " + quoted(title)); }

int64_t ui_width(void) {
    int64_t width = 0;
    if (next_width < widths.size()) {
        width = widths[next_width++];
    } else {
        ADD_FAILURE() << "ui_width called more often than the script has widths";
    }
    // The fallback 0 is logged too, so the log shows the call that ran out of widths.
    log_lines.push_back("width" + numbers({width}));
    return width;
}

void ui_label(int64_t id, const char* text, int64_t x, int64_t y, int64_t width, int64_t height,
              int64_t font) {
    log_lines.push_back("label" + numbers({id}) + " " + quoted(text) +
                        numbers({x, y, width, height, font}));
}

void ui_button(int64_t id, const char* text, int64_t x, int64_t y, int64_t width, int64_t height) {
    log_lines.push_back("button" + numbers({id}) + " " + quoted(text) + numbers({x, y, width, height}));
}

void ui_set_text(int64_t id, const char* text) {
    log_lines.push_back("text" + numbers({id}) + " " + quoted(text));
}

static recorded_wait runtime_state() {
    recorded_wait state = {{}, 0};
    for (const vesk_list_buf* list = g_vesk_all_lists; list; list = list->next) {
        std::string entry = (list->shared ? "s" : "u") + std::to_string(list->elem_size) + ":";
        if (list->elem_size == 1) {
            for (uint64_t i = 0; i < list->len; i++) {
                entry += std::to_string(static_cast<const uint8_t*>(list->data)[i]);
            }
        } else {
            entry += std::to_string(list->len);
        }
        state.lists.push_back(entry);
    }
    for (uint64_t i = 0; i < g_vesk_sys_arena.count; i++) {
        // Counts alignment gaps as well as blocks, because used is an offset from the slab's base.
        state.arena_used += g_vesk_sys_arena.slabs[i].used;
    }
    return state;
}

int64_t ui_next(void) {
    // Taken before the event is read, so wait 0 shows the state after start-up and wait 1 the
    // effect of the first event.
    waits.push_back(runtime_state());
    int64_t event = 0;
    if (next_event < events.size()) {
        event = events[next_event++];
    } else if (!events_ran_out) {
        events_ran_out = true;
        ADD_FAILURE() << "ui_next called after the event script ran out";
    } else {
        // Standard error may be captured by the test; standard output is not.
        printf("ui_next called again after the event script ran out and 0 was returned\n");
        // _Exit does not promise to flush open streams, so the message could be lost without this.
        fflush(stdout);
        _Exit(2);
    }
    log_lines.push_back("next" + numbers({event}));
    return event;
}
