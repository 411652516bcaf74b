// The random-input driver's helper inside the review's process: a message
// hook that the driver installs on the review's thread. It acts on two
// messages that the driver posts to the review's window, each registered
// under the name below, and turns both into WM_NULL:
//   marker  WPARAM a number, LPARAM the driver's thread: the hook posts
//           WM_APP with that number back to the driver. The review fetches
//           it only after it has handled everything posted before it.
//   dpi     WPARAM the new DPI, LPARAM a rectangle (left, top, width,
//           height, 16 bits each, in that order from the low end): the hook
//           sends WM_DPICHANGED with that suggested rectangle, from inside
//           the review's process where a RECT pointer means something.
#ifndef INPUT_HOOK_H
#define INPUT_HOOK_H

#define RELIABILITY_MARKER_MESSAGE L"VeskReliabilityMarker"
#define RELIABILITY_DPI_MESSAGE L"VeskReliabilityDpi"
#define RELIABILITY_HOOK_PROC "reliability_hook"

#endif
