// The UI library: one window with up to 32 labels and push buttons. Integers
// are signed 64-bit, positions and sizes in device-independent pixels (1/96
// inch), texts NUL-terminated UTF-8. Every operation succeeds or ends the
// process with an error box and exit code 1.
//
// Order: ui_style (optional, any number of times), ui_open once, then
// ui_width, ui_label, ui_button, ui_set_text and ui_next in any order until
// ui_next returns 0.
//
// The first ui_next shows the window; later ones leave it shown or hidden,
// maximised or not, as other programs set it.
//
// ui_next returns a button's id (1..65535) when it was clicked, -1 when the
// controls must be laid out again, 0 when the window is gone or when another
// component of the process posted the quit message (the window then still
// lives, and the caller ends as for a close). An event comes at once, also
// while a loop that the system or another component runs is under way (the
// user dragging the window's frame, its system menu open, a caption button
// held down, a box shown inside a message): each step of a drag is a -1, and
// the drag goes on when ui_next is next called. A program that sent what made
// an event (a click sent by automation, a resize by a window mover) gets its
// answer once the next ui_next is called, so after the pass that the event
// caused.
//
// 0 comes as soon as the window is destroyed, from wherever that happened,
// and drops whatever still waits. The window may then still be in the midst
// of its destruction, a loop that was running stays where it was, and no
// further message is read: end the process at once, with no further UI.
//
// What ui_label, ui_button and ui_set_text ask of a control that exists
// reaches the screen when ui_next is next called, once, and only where it
// differs from what the control shows: a text emptied by a layout and set
// again before then is never seen. A placement compares with the text the
// control shows, so a layout also puts back a text that another program
// changed; between placements, ui_set_text compares with the text the
// control was last seen to show (at its placement, or as it took or refused
// a text), so it does not put back another program's text unless it asks for
// a different one. A text the control refuses is tried again when a later
// pass asks for it. A label's change is announced to screen readers
// when it reaches the screen, and only the caller's own: not a text put
// back after another program changed it.
// Their errors still end the process at the call; a move the system refuses
// ends it in that ui_next, before any input is read.
#ifndef UI_H
#define UI_H

#include <stdint.h>

void ui_style(int64_t background, int64_t foreground, int64_t size0, int64_t size1, int64_t size2);
void ui_open(const char* title);
int64_t ui_width(void);
void ui_label(int64_t id, const char* text, int64_t x, int64_t y, int64_t width, int64_t height,
              int64_t font);
void ui_button(int64_t id, const char* text, int64_t x, int64_t y, int64_t width, int64_t height);
void ui_set_text(int64_t id, const char* text);
int64_t ui_next(void);

#endif
