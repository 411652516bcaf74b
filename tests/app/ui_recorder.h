// A recording stand-in of the seven UI operations. It hands out scripted
// client widths and events and logs every call, one line per call with its
// arguments, texts copied. Each ui_next also notes the runtime's state at
// that moment (the list registry and the system arena's use).
#ifndef UI_RECORDER_H
#define UI_RECORDER_H

#include <stdint.h>

#include <string>
#include <vector>

struct recorded_wait {
    // One entry per registered list buffer, newest first: 's' or 'u' for
    // shared or not, the element size, and for 1-byte elements the bytes as
    // digits ("s1:000"), otherwise the length ("s8:3").
    std::vector<std::string> lists;
    uint64_t arena_used;  // bytes taken from the system arena's slabs
};

// Starts a new script; the log and the waits are cleared.
void recorder_start(std::vector<int64_t> widths, std::vector<int64_t> events);
const std::vector<std::string>& recorder_log();
const std::vector<recorded_wait>& recorder_waits();

#endif
