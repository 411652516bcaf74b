#!/usr/bin/env python3
"""Drives the real release-review.exe under Wine as a person would.

Input is real X input through xdotool (pointer clicks at the buttons' screen
positions, keys to the focused window). The results are read back two ways:
from the window itself, by the probe (e2e_probe.exe, run under Wine in the
same prefix: texts, rectangles in client pixels, fonts, keyboard focus,
activation), and from the screen, by a screenshot of the X display.

The display has a window manager (openbox, started by the test script): the
X window of the review is its client area inside openbox's frame, whose
buttons, edges and title bar are clicked and dragged where openbox draws them,
and openbox gives the keyboard to the window it activates. A hook library in
the review's process (loaded by the probe) counts layouts, resizes and the key
messages the review's loop takes, so that a test can prove input was handled
before it checks that nothing changed. Everything waits for a state by
polling with a timeout.

    drive.py --exe E --probe P --prefix-96 D --prefix-144 D CASE
    drive.py ... screenshots OUTDIR      (the pictures of the README)
"""
import argparse
import collections
import contextlib
import ctypes
import ctypes.util
import os
import platform
import re
import select
import subprocess
import sys
import tempfile
import time

TITLE = "Kestrum | Release review"
ITEMS = ["Keyboard navigation", "Compact layout", "Window lifecycle"]
WM_CLOSE, WM_SYSCOMMAND = 0x0010, 0x0112
SC_MINIMIZE, SC_CLOSE, SC_RESTORE = 0xF020, 0xF060, 0xF120
VK_SHIFT, WM_KEYUP = 0x10, 0x0101
MARKER_KEY_UP = WM_KEYUP << 16 | VK_SHIFT
WAIT = 20  # seconds before a wait gives up; a healthy run needs well under one


# Wine without address randomisation. Debian's 64-bit loader is a program at
# the fixed address 0x7d000000 without Wine's preloader, and the kernel (6.18
# here) starts the heap of a 64-bit program anywhere in the GiB above its end:
# now and then on 0x7ffe0000, where Wine maps every process's shared user
# data, and the process ends before it has run ("failed to map the shared
# user data", exit code 1). Programs that Wine starts inherit the setting.
WINE = ["setarch", platform.machine(), "--addr-no-randomize", "wine"]

# A line of one of Wine's debug channels, as WINEDEBUG turns them on:
# "0024:err:module:import_dll ...", with "+pid" the process id before the
# thread's, with "+timestamp" the time before both.
WINE_DEBUG_LINE = re.compile(rb"^(?:\d+\.\d{3}:)?(?:[0-9a-f]{4}:){1,2}(?:err|warn|fixme|trace):")


def wine_debug():
    """WINEDEBUG for the review: Wine's own lines off, but for the channels
    that the user's WINEDEBUG turns on, which come out with the test's output
    (Review.program_stderr). Always from "-all": Debian's wine script writes a
    hint about a missing wine32 to standard error unless WINEDEBUG starts so,
    and the check of the program's standard error would take it for the
    program's."""
    wanted = os.environ.get("WINEDEBUG", "")
    if not wanted or wanted.startswith("-all"):
        return wanted or "-all"
    return "-all," + wanted


class Failure(Exception):
    pass


def wait_until(condition, what):
    """Polls condition, a state outside the review, until it holds."""
    deadline = time.monotonic() + WAIT
    while not condition():
        if time.monotonic() > deadline:
            raise Failure(f"waiting for {what}: gave up")
        time.sleep(0.05)


def check(condition, message):
    if not condition:
        raise Failure(message)


def mul_div(value, numerator, denominator):
    """MulDiv for the non-negative values used here: rounded to nearest."""
    return (2 * value * numerator + denominator) // (2 * denominator)


Control = collections.namedtuple("Control", "id cls rect font_height font_weight visible text")
Counters = collections.namedtuple("Counters", "layouts passes sizes keys last_key")
State = collections.namedtuple(
    "State", "found visible iconic dpi client origin title focus active counters controls")


def parse_state(lines):
    """The probe's answer to `state` as a State (found False: no window)."""
    if lines == ["nowindow"]:
        return State(False, False, False, 0, (0, 0), (0, 0), "", 0, False, None, {})
    fields = {}
    controls = {}
    for line in lines:
        word, _, rest = line.partition(" ")
        if word == "control":
            parts = rest.split(" ", 9)
            ident = int(parts[0])
            controls[ident] = Control(ident, parts[1], tuple(int(v) for v in parts[2:6]),
                                      int(parts[6]), int(parts[7]), parts[8] == "1",
                                      parts[9] if len(parts) > 9 else "")
        else:
            fields[word] = rest
    w = [int(v) for v in fields["window"].split()]
    focus, active = (int(v) for v in fields["focus"].split())
    counters = Counters(*(int(v) for v in fields["counters"].split())) if "counters" in fields else None
    return State(True, w[1] == 1, w[2] == 1, w[3], (w[4], w[5]), (w[6], w[7]),
                 fields.get("title", ""), focus, active == 1, counters, controls)


def describe(state):
    if not state or not state.found:
        return "no review window"
    out = [f"visible {state.visible} iconic {state.iconic} dpi {state.dpi} client {state.client} "
           f"origin {state.origin} focus {state.focus} active {state.active} title {state.title!r}"]
    for c in state.controls.values():
        out.append(f"  {c.id} {c.cls} {c.rect} font {c.font_height}/{c.font_weight} {c.text!r}")
    return "\n".join(out)


class Probe:
    """e2e_probe.exe under Wine: one command line in, answer lines up to '.' out."""

    def __init__(self, exe, env):
        # Wine's own error lines go to a file, so that a probe that ends can
        # say why; a file, since a helper that Wine starts may inherit it.
        self.stderr = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(WINE + [exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self.stderr, env=dict(env, WINEDEBUG="-all,err+all"))
        self.pending = b""

    def _line(self, deadline):
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            check(left > 0, "the probe did not answer in time")
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 65536)
                if not chunk:
                    self.stderr.seek(0)
                    raise Failure(f"the probe ended unexpectedly, exit code {self.proc.wait()}, standard error "
                                  f"{self.stderr.read().decode(errors='replace').strip()!r}")
                self.pending += chunk
        line, _, self.pending = self.pending.partition(b"\n")
        return line.decode("utf-8").rstrip("\r")

    def ask(self, command):
        try:
            self.proc.stdin.write(command.encode() + b"\n")
            self.proc.stdin.flush()
        except BrokenPipeError:
            pass  # it has ended: reading its output says how
        deadline = time.monotonic() + WAIT
        lines = []
        while True:
            line = self._line(deadline)
            if line == ".":
                return lines
            lines.append(line)

    def close(self):
        if self.proc.returncode is None:
            try:
                self.proc.stdin.write(b"quit\n")
                self.proc.stdin.close()
                self.proc.wait(timeout=WAIT)
            except (OSError, ValueError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait()
        self.stderr.close()


def xdotool(*args):
    return subprocess.run(["xdotool", *[str(a) for a in args]], check=True, timeout=WAIT,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE).stdout.decode()


def xwininfo(xid):
    """An X window's screen position, size and whether it is viewable."""
    out = subprocess.run(["xwininfo", "-id", str(xid)], check=True, timeout=WAIT,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE).stdout.decode()
    values = {}
    for line in out.splitlines():
        key, _, value = line.strip().partition(": ")
        values[key] = value.strip()
    return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
            int(values["Width"]), int(values["Height"]), values.get("Map State") == "IsViewable")


def frame_of(xid):
    """The X window that the window manager has put a client into, or None
    while it is still a child of the root window."""
    out = subprocess.run(["xwininfo", "-children", "-id", str(xid)], check=True, timeout=WAIT,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE).stdout.decode()
    parent = root = None
    for line in out.splitlines():
        line = line.strip()
        if line.startswith("Root window id:"):
            root = line.split()[3]
        elif line.startswith("Parent window id:"):
            parent = line.split()[3]
    return parent if parent != root else None


def frame_extents(xid):
    """The frame's left, right, top and bottom widths around the client, as
    the window manager sets them on it; None before it has."""
    out = subprocess.run(["xprop", "-id", str(xid), "-notype", "_NET_FRAME_EXTENTS"], timeout=WAIT,
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode()
    _, _, values = out.partition("=")
    values = [v.strip() for v in values.split(",")]
    return tuple(int(v) for v in values) if len(values) == 4 and all(v.isdigit() for v in values) else None


def x_tree(xid):
    """Every window below xid: (id, screen x, screen y, width, height)."""
    out = subprocess.run(["xwininfo", "-tree", "-id", str(xid)], check=True, timeout=WAIT,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE).stdout.decode()
    # "0x40083e (has no name): ()  12x12+592+3  +596+7": size, place in the
    # parent, place on the screen.
    found = re.findall(r"^\s*(0x[0-9a-f]+) .*?(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+?(-?\d+)\+?(-?\d+)$",
                       out, re.MULTILINE)
    return [(xid, int(x), int(y), int(w), int(h)) for xid, w, h, x, y in found]


class XEvent(ctypes.Union):
    """Xlib's XEvent: the two kinds used here, in the union's 24 longs."""

    class Property(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("atom", ctypes.c_ulong),
                    ("time", ctypes.c_ulong), ("state", ctypes.c_int)]

    class Client(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    _fields_ = [("property", Property), ("client", Client), ("pad", ctypes.c_long * 24)]


def x11():
    """libX11, with the prototypes of the calls made here."""
    x = ctypes.CDLL(ctypes.util.find_library("X11"))
    display, window, atom = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong
    x.XOpenDisplay.restype = display
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XCloseDisplay.argtypes = [display]
    x.XDefaultRootWindow.restype = window
    x.XDefaultRootWindow.argtypes = [display]
    x.XInternAtom.restype = atom
    x.XInternAtom.argtypes = [display, ctypes.c_char_p, ctypes.c_int]
    x.XCreateSimpleWindow.restype = window
    x.XCreateSimpleWindow.argtypes = [display, window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                      ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    x.XDestroyWindow.argtypes = [display, window]
    x.XSelectInput.argtypes = [display, window, ctypes.c_long]
    x.XChangeProperty.argtypes = [display, window, atom, atom, ctypes.c_int, ctypes.c_int, ctypes.c_char_p,
                                  ctypes.c_int]
    x.XWindowEvent.argtypes = [display, window, ctypes.c_long, ctypes.POINTER(XEvent)]
    x.XSendEvent.argtypes = [display, window, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
    x.XGetInputFocus.argtypes = [display, ctypes.POINTER(window), ctypes.POINTER(ctypes.c_int)]
    x.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
    x.XGetKeyboardMapping.argtypes = [display, ctypes.c_ubyte, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
    x.XChangeKeyboardMapping.argtypes = [display, ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.c_int]
    x.XDisplayKeycodes.argtypes = [display, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int)]
    x.XStringToKeysym.restype = ctypes.c_ulong
    x.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x.XSync.argtypes = [display, ctypes.c_int]
    x.XFree.argtypes = [ctypes.c_void_p]
    return x


@contextlib.contextmanager
def x_display():
    x = x11()
    display = x.XOpenDisplay(None)
    check(display, "the X display could not be opened")
    try:
        yield x, display
    finally:
        x.XCloseDisplay(display)


def activate_as_task_bar(xid):
    """Asks the window manager to activate the X window, restoring it if
    minimised, as a task bar does when its button is clicked: a
    _NET_ACTIVE_WINDOW message from a pager (source indication 2) with the
    time of the click, here the server's time now, read from a property
    change on a window of our own."""
    PROPERTY_CHANGE_MASK, SUBSTRUCTURE_NOTIFY_MASK, SUBSTRUCTURE_REDIRECT_MASK = 1 << 22, 1 << 19, 1 << 20
    CLIENT_MESSAGE, PROP_MODE_APPEND, XA_STRING = 33, 2, 31
    with x_display() as (x, display):
        root = x.XDefaultRootWindow(display)
        clock = x.XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0)
        try:
            x.XSelectInput(display, clock, PROPERTY_CHANGE_MASK)
            x.XChangeProperty(display, clock, x.XInternAtom(display, b"WM_NAME", 0), XA_STRING, 8,
                              PROP_MODE_APPEND, b"", 0)
            changed = XEvent()
            x.XWindowEvent(display, clock, PROPERTY_CHANGE_MASK, ctypes.byref(changed))
            event = XEvent()
            event.client.type = CLIENT_MESSAGE
            event.client.window = int(xid, 0)
            event.client.message_type = x.XInternAtom(display, b"_NET_ACTIVE_WINDOW", 0)
            event.client.format = 32
            event.client.data[0] = 2  # from a pager or task bar: a user's request
            event.client.data[1] = changed.property.time
            event.client.data[2] = 0  # the requester has no active window
            check(x.XSendEvent(display, root, 0, SUBSTRUCTURE_REDIRECT_MASK | SUBSTRUCTURE_NOTIFY_MASK,
                               ctypes.byref(event)), "_NET_ACTIVE_WINDOW could not be sent")
            x.XSync(display, 0)
        finally:
            x.XDestroyWindow(display, clock)


def x_focus():
    """The X window holding the X keyboard focus, which X sends the keys to."""
    with x_display() as (x, display):
        focus, revert = ctypes.c_ulong(), ctypes.c_int()
        x.XGetInputFocus(display, ctypes.byref(focus), ctypes.byref(revert))
        return focus.value


@contextlib.contextmanager
def key_mapped(keysym):
    """Gives a keysym that the X keyboard map lacks (Execute) a key code of
    its own while the block runs. Without one, xdotool maps a spare key code
    for each press and undoes it at once, and Wine, which reads the map anew
    on each change, loses the press or the release now and then. A program
    started inside the block reads the map with the key in it."""
    with x_display() as (x, display):
        low, high = ctypes.c_int(), ctypes.c_int()
        x.XDisplayKeycodes(display, ctypes.byref(low), ctypes.byref(high))
        per = ctypes.c_int()
        count = high.value - low.value + 1
        table = x.XGetKeyboardMapping(display, low.value, count, ctypes.byref(per))
        codes = [low.value + i for i in range(count) if not any(table[i * per.value + j] for j in range(per.value))]
        x.XFree(table)
        check(codes, "no free key code in the X keyboard map")
        code = codes[-1]
        wanted = x.XStringToKeysym(keysym.encode())
        x.XChangeKeyboardMapping(display, code, 1, (ctypes.c_ulong * 1)(wanted), 1)
        x.XSync(display, 0)
        try:
            yield
        finally:
            x.XChangeKeyboardMapping(display, code, 1, (ctypes.c_ulong * 1)(0), 1)
            x.XSync(display, 0)


def screenshot():
    """The whole X screen as (width, height, rgb bytes), read from a PPM."""
    data = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], check=True,
                          timeout=WAIT, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    fields = []
    pos = 0
    while len(fields) < 4:  # magic, width, height, maximum; no comments from import
        while data[pos:pos + 1].isspace():
            pos += 1
        start = pos
        while not data[pos:pos + 1].isspace():
            pos += 1
        fields.append(data[start:pos])
    check(fields[0] == b"P6" and fields[3] == b"255", "unexpected screenshot format")
    return int(fields[1]), int(fields[2]), data[pos + 1:]


def pixel(shot, x, y):
    width, _, rgb = shot
    i = 3 * (y * width + x)
    return rgb[i] << 16 | rgb[i + 1] << 8 | rgb[i + 2]


class Review:
    """One run of the program: started, driven, and at the end closed and checked."""

    def __init__(self, config, dpi=96):
        self.env = dict(os.environ, WINEPREFIX=config.prefix[dpi], WINEDEBUG=wine_debug())
        # A window left over from another run would be read in place of ours.
        probe = Probe(config.probe, self.env)
        try:
            check(probe.ask("state") == ["nowindow"], "a review window is already open before the start")
        finally:
            probe.close()
        # Standard error goes to a file, not a pipe: a Wine helper process
        # started on the way may inherit it and would hold a pipe open.
        self.stderr = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(WINE + [config.exe], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=self.stderr, env=self.env)
        self.probe = Probe(config.probe, self.env)
        self.last = None
        try:
            check(self.proc.poll() is None, "the program ended at once")
            self.wait(lambda s: s.found and s.visible and 102 in s.controls and s.controls[102].text,
                      "the window to open with its texts")
            self.xid = self.x_window()
            # The window manager frames the new window and gives it the
            # keyboard; asking it to activate the window does no harm when it
            # has done so already.
            self.wait(lambda s: self.framed(), "the window manager to frame the window")
            xdotool("windowactivate", self.xid)
            self.wait(lambda s: s.active, "the window to be active")
        except BaseException:
            self.abandon()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.abandon()

    def x_window(self):
        origin = self.last.origin
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            result = subprocess.run(["xdotool", "search", "--name", "^Kestrum . Release review$"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=WAIT)
            for xid in result.stdout.decode().split():
                if xwininfo(xid)[:2] == origin:
                    return xid
            time.sleep(0.1)
        raise Failure(f"no X window named {TITLE!r} at {origin}")

    def framed(self):
        """Whether the window manager has put the X window into its frame."""
        return frame_of(self.xid) is not None and frame_extents(self.xid) is not None

    def frame(self):
        """Where the window manager draws the frame's parts, in screen
        pixels: the title bar's middle, the right edge, and the centres of
        the minimise, maximise and close buttons."""
        state = self.state()
        ox, oy = state.origin
        width, height = state.client
        left, right, top, bottom = frame_extents(self.xid)
        # The buttons are the frame's small square windows that are shown,
        # above the client area and right of its middle; the title bar lays
        # them out minimise, maximise, close (openbox's "NLIMC").
        buttons = sorted((x + w // 2, y + h // 2) for xid, x, y, w, h in x_tree(frame_of(self.xid))
                         if w == h and w < top and y + h <= oy and x > ox + width // 2 and xwininfo(xid)[4])
        check(len(buttons) == 3, f"the title bar should show three buttons, found {buttons}")
        return {"title": (ox + width // 3, oy - top // 2), "right edge": (ox + width + right - 1, oy + height // 2),
                "minimise": buttons[0], "maximise": buttons[1], "close": buttons[2]}

    def click_at(self, point):
        xdotool("mousemove", point[0], point[1], "click", 1)

    def drag(self, start, moves):
        """Presses the left button at start, moves by each (dx, dy) in turn
        and releases it."""
        x, y = start
        xdotool("mousemove", x, y, "mousedown", 1)
        try:
            for dx, dy in moves:
                x, y = x + dx, y + dy
                xdotool("mousemove", x, y)
        finally:
            xdotool("mouseup", 1)

    def round_trip(self):
        """Returns once the review's thread has handled everything that had
        reached its queue, and waits for more."""
        check(self.probe.ask("roundtrip") == ["ok"], "no round trip through the review's thread")

    def keys_handled(self, *keys):
        """Presses the keys, then Shift alone as a marker, and returns once
        the review's loop has taken the marker's release from its queue and
        handled what came before: keys that are no event leave nothing else
        to wait for."""
        before = self.state().counters.keys
        messages = sum(2 * len(k.split("+")) for k in keys) + 2  # a press and a release per key
        self.key(*keys, "shift")
        self.wait(lambda s: s.counters.keys >= before + messages and s.counters.last_key == MARKER_KEY_UP,
                  f"the review to take {' '.join(keys)} and the marker key from its queue")
        self.round_trip()
        return self.state()

    def state(self):
        self.last = parse_state(self.probe.ask("state"))
        return self.last

    def wait(self, predicate, what):
        deadline = time.monotonic() + WAIT
        while True:
            state = self.state()
            if predicate(state):
                return state
            if self.proc.poll() is not None:
                raise Failure(f"waiting for {what}: the program ended with exit code {self.proc.returncode}")
            if time.monotonic() > deadline:
                raise Failure(f"waiting for {what}: gave up; the window shows\n{describe(state)}")
            time.sleep(0.05)

    def texts(self, state=None):
        state = state or self.last
        return tuple(state.controls[i].text if i in state.controls else None for i in (102, 103, 104))

    def wait_texts(self, count, item, shown_state, what):
        expected = (count, item, shown_state)
        return self.wait(lambda s: self.texts(s) == expected, f"{what}: labels {expected}")

    def wait_focus(self, ident, what):
        return self.wait(lambda s: s.focus == ident, f"{what}: focus on control {ident}")

    def click(self, ident):
        state = self.state()
        left, top, right, bottom = state.controls[ident].rect
        x = state.origin[0] + (left + right) // 2
        y = state.origin[1] + (top + bottom) // 2
        xdotool("mousemove", x, y, "click", 1)

    def key(self, *keys):
        xdotool("key", "--delay", 30, *keys)

    def post(self, message, wparam=0, lparam=0):
        check(self.probe.ask(f"post {message} {wparam} {lparam}") == ["ok"], "posting to the window failed")

    def resize(self, width, height):
        """Sets the X window, which is the client area here, as a person dragging would."""
        xdotool("windowsize", self.xid, width, height)

    def finish(self, close=None):
        """Closes the window (WM_CLOSE unless another way is given) and checks
        that the process ends with exit code 0 and nothing on standard error."""
        try:
            (close or (lambda: self.post(WM_CLOSE)))()
            try:
                self.proc.wait(timeout=WAIT)
            except subprocess.TimeoutExpired:
                raise Failure(f"the process did not end after the window was closed\n{describe(self.state())}")
            err = self.program_stderr()
            check(self.proc.returncode == 0, f"exit code {self.proc.returncode}, expected 0")
            check(err == b"", f"standard error was not empty: {err!r}")
            check(not self.state().found, "the window is still there after the process ended")
        finally:
            self.abandon()

    def program_stderr(self):
        """The program's standard error without Wine's debug lines, which are
        printed (there are none unless WINEDEBUG turned some on)."""
        self.stderr.seek(0)
        own = []
        for line in self.stderr.read().splitlines(keepends=True):
            if WINE_DEBUG_LINE.match(line):
                sys.stdout.write("wine: " + line.decode(errors="replace"))
            else:
                own.append(line)
        sys.stdout.flush()
        self.stderr.close()
        return b"".join(own)

    def abandon(self):
        """Stops what this run started, whatever state it is in."""
        self.probe.close()
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if not self.stderr.closed:
            self.program_stderr()


# ---- expected layout ---------------------------------------------------------

# Button rectangles by client width in DIPs: x, y, width of "Next item",
# "Toggle approval", "First item" (each 44 high), and the labels' left x and
# the content width.
LAYOUTS = {
    320: (20, 280, (20, 170, 280), (20, 226, 280), (20, 278, 280)),
    519: (20, 479, (20, 170, 479), (20, 226, 479), (20, 278, 479)),
    520: (20, 480, (20, 170, 234), (266, 170, 234), (20, 222, 480)),
    521: (20, 481, (20, 170, 234), (266, 170, 235), (20, 222, 481)),
    640: (20, 600, (20, 170, 294), (326, 170, 294), (20, 222, 600)),
    680: (20, 640, (20, 170, 314), (346, 170, 314), (20, 222, 640)),
    700: (30, 640, (30, 170, 314), (356, 170, 314), (30, 222, 640)),
    701: (30, 640, (30, 170, 314), (356, 170, 314), (30, 222, 640)),
    1000: (180, 640, (180, 170, 314), (506, 170, 314), (180, 222, 640)),
}
LABELS = ((101, 20, 34), (102, 62, 24), (103, 94, 36), (104, 138, 24))  # id, y, height


def layout_rule(width):
    """The row of LAYOUTS for any client width: a column of at most 640 DIPs
    with margins of 20, centred; two buttons in the first row from a content
    width of 480 on, split with a gap of 12."""
    content = max(0, min(width - 40, 640))
    x = (width - content) // 2
    if content < 480:
        return (x, content, (x, 170, content), (x, 226, content), (x, 278, content))
    half = (content - 12) // 2
    return (x, content, (x, 170, half), (x + half + 12, 170, content - 12 - half), (x, 222, content))


def expected_rects(width, dpi=96):
    """Pixel rectangles (left, top, right, bottom) by control id, each edge
    scaled on its own."""
    x, content, *buttons = LAYOUTS[width] if width in LAYOUTS else layout_rule(width)
    dips = {ident: (x, y, content, h) for ident, y, h in LABELS}
    for ident, (bx, by, bw) in zip((1, 2, 3), buttons):
        dips[ident] = (bx, by, bw, 44)
    return {ident: (mul_div(l, dpi, 96), mul_div(t, dpi, 96), mul_div(l + w, dpi, 96), mul_div(t + h, dpi, 96))
            for ident, (l, t, w, h) in dips.items()}


def rects(state):
    return {ident: c.rect for ident, c in state.controls.items()}


def wait_layout(review, width, what, dpi=96, client=None):
    """Waits for the controls to stand where the layout for a client width
    (DIPs) puts them, with the labels filled in again, and, when given, for
    the client size in pixels, all in one reading."""
    expected = expected_rects(width, dpi)
    return review.wait(lambda s: rects(s) == expected and all(review.texts(s)) and client in (None, s.client),
                       f"{what}: client {client}, the layout of client width {width} DIPs {expected}")


# ---- cases -------------------------------------------------------------------

def program_break(pid):
    """Where a process's heap starts (the [heap] line of its address map)."""
    with open(f"/proc/{pid}/maps") as maps:
        for line in maps:
            if line.rstrip().endswith("[heap]"):
                return int(line.split("-")[0], 16)
    return None


def case_launch(config):
    """Wine programs started as every case starts them: the heap of each
    begins where the loader ends, at the same address every time, never at a
    random one that can take the shared user data's."""
    env = dict(os.environ, WINEPREFIX=config.prefix[96], WINEDEBUG="-all")
    starts = []
    for _ in range(2):
        probe = Probe(config.probe, env)
        try:
            probe.ask("state")  # answered: the process has started
            starts.append(program_break(probe.proc.pid))
        finally:
            probe.close()
    check(starts[0] is not None and starts[0] == starts[1],
          f"the heaps start at {[hex(a) if a else a for a in starts]}: at random")


def case_startup(config):
    """What the reviewer sees first, and what the window is made of."""
    with Review(config) as review:
        s = review.wait_texts("0 / 3 approved", "Keyboard navigation", "Needs review", "start-up")
        check(s.title == TITLE, f"title {s.title!r}")
        check(s.client == (640, 340) and s.dpi == 96, f"client {s.client} at dpi {s.dpi}, expected 640 x 340 at 96")
        check(not s.iconic and s.active, "the window should be shown and active")
        expected = {
            101: ("Static", "Release review", -24, 600), 102: ("Static", "0 / 3 approved", -15, 400),
            103: ("Static", "Keyboard navigation", -24, 600), 104: ("Static", "Needs review", -15, 400),
            1: ("Button", "Next item", -15, 400), 2: ("Button", "Toggle approval", -15, 400),
            3: ("Button", "First item", -15, 400),
        }
        got = {c.id: (c.cls, c.text, c.font_height, c.font_weight) for c in s.controls.values()}
        check(got == expected, f"controls (class, text, font height, weight):\n{got}\nexpected\n{expected}")
        check(list(s.controls) == [101, 102, 103, 104, 1, 2, 3], f"child order {list(s.controls)}")
        check(all(c.visible for c in s.controls.values()), "every control should be visible")
        check(rects(s) == expected_rects(640), f"layout at 640:\n{describe(s)}")
        check(s.focus == 1, f"the focus should start on \"Next item\", not on {s.focus}")
        review.finish()


# Each row: the button clicked, then the labels expected.
MOUSE_REVIEW = [
    (1, "0 / 3 approved", "Compact layout", "Needs review"),
    (1, "0 / 3 approved", "Window lifecycle", "Needs review"),
    (1, "0 / 3 approved", "Keyboard navigation", "Needs review"),  # wraps to the first
    (2, "1 / 3 approved", "Keyboard navigation", "Approved"),
    (2, "0 / 3 approved", "Keyboard navigation", "Needs review"),
    (2, "1 / 3 approved", "Keyboard navigation", "Approved"),
    (1, "1 / 3 approved", "Compact layout", "Needs review"),
    (2, "2 / 3 approved", "Compact layout", "Approved"),
    (1, "2 / 3 approved", "Window lifecycle", "Needs review"),
    (2, "3 / 3 approved", "Window lifecycle", "Approved"),
    (3, "3 / 3 approved", "Keyboard navigation", "Approved"),
    (3, "3 / 3 approved", "Keyboard navigation", "Approved"),  # on the first item: no change
    (2, "2 / 3 approved", "Keyboard navigation", "Needs review"),
]


def case_mouse(config):
    """The review clicked through with the pointer."""
    with Review(config) as review:
        names = {1: "Next item", 2: "Toggle approval", 3: "First item"}
        for step, (button, count, item, shown) in enumerate(MOUSE_REVIEW, 1):
            what = f"step {step}, click on {names[button]!r}"
            before = review.state()
            review.click(button)
            if (count, item, shown) == review.texts(before):
                # Nothing visible may change. Input is handled in order, so a
                # Tab after the click moves the focus on from the clicked
                # button only once the click has been handled.
                review.key("Tab")
                review.wait_focus(button % 3 + 1, f"{what}, then Tab")
                check(review.texts() == (count, item, shown), f"{what}: labels {review.texts()}")
                continue
            review.wait_texts(count, item, shown, what)
            check(review.last.focus == button, f"step {step}: a click should focus the button clicked")
        review.finish()


def case_keyboard(config):
    """Tab and Shift+Tab visit the three buttons; Space and Enter press the
    focused one; the arrows step through every control, labels included, and
    Space or Enter on a label do nothing."""
    with Review(config) as review:
        for keys, focus in [("Tab", 2), ("Tab", 3), ("Tab", 1), ("shift+Tab", 3), ("shift+Tab", 2),
                            ("shift+Tab", 1), ("Right", 2), ("Down", 3), ("Left", 2), ("Up", 1)]:
            review.key(keys)
            review.wait_focus(focus, f"after {keys}")
        check(review.texts() == ("0 / 3 approved", "Keyboard navigation", "Needs review"),
              f"moving the focus changed the labels: {review.texts()}")

        review.key("space")
        review.wait_texts("0 / 3 approved", "Compact layout", "Needs review", "Space on \"Next item\"")
        review.key("Return")
        review.wait_texts("0 / 3 approved", "Window lifecycle", "Needs review", "Enter on \"Next item\"")
        review.key("Tab", "Return")
        review.wait_texts("1 / 3 approved", "Window lifecycle", "Approved", "Enter on \"Toggle approval\"")
        review.key("space")
        review.wait_texts("0 / 3 approved", "Window lifecycle", "Needs review", "Space on \"Toggle approval\"")
        review.key("Tab", "Return")
        review.wait_texts("0 / 3 approved", "Keyboard navigation", "Needs review", "Enter on \"First item\"")
        check(review.last.focus == 3, "Enter should leave the focus on the button")

        # From "First item" the arrows go on to the heading, a label.
        review.key("Right")
        review.wait_focus(101, "Right from \"First item\"")
        review.key("Return", "space", "Down")
        review.wait_focus(102, "Down after Enter and Space on the heading")
        check(review.texts() == ("0 / 3 approved", "Keyboard navigation", "Needs review"),
              f"Enter or Space on a label changed the labels: {review.texts()}")
        review.key("Tab")
        review.wait_focus(1, "Tab from a label")
        review.finish()


def case_escape(config):
    """Escape on each button changes nothing: not the labels, not the focus.
    The Tab after each Escape shows that the Escape has been handled."""
    with Review(config) as review:
        review.click(2)  # an approved item, so a stray toggle would show in the count
        review.wait_texts("1 / 3 approved", "Keyboard navigation", "Approved", "the first toggle")
        for button, following in [(2, 3), (3, 1), (1, 2)]:
            review.key("Escape", "Tab")
            review.wait_focus(following, f"Escape then Tab from button {button}")
            check(review.texts() == ("1 / 3 approved", "Keyboard navigation", "Approved"),
                  f"Escape on button {button} changed the labels to {review.texts()}")
        check(review.state().found and review.proc.poll() is None, "Escape closed the window")
        review.finish()


def case_layout(config):
    """The layout follows the client width, in both directions, at 96 DPI."""
    with Review(config) as review:
        review.click(2)
        review.wait_texts("1 / 3 approved", "Keyboard navigation", "Approved", "toggle")
        for width in (519, 520, 521, 640, 680, 700, 701, 1000, 521, 519):
            review.resize(width, 340)
            s = wait_layout(review, width, f"client width {width}", client=(width, 340))
            check(review.texts(s) == ("1 / 3 approved", "Keyboard navigation", "Approved"),
                  f"a layout lost the review's state: {review.texts(s)}")
        review.finish()


def case_minimum(config):
    """The window cannot get smaller than a client area of 320 x 320."""
    with Review(config) as review:
        review.resize(200, 150)
        wait_layout(review, 320, "the client area to stop at 320 x 320", client=(320, 320))
        review.resize(319, 400)
        s = review.wait(lambda s: s.client == (320, 400), "a width of 319 to stop at 320")
        review.resize(600, 319)
        s = review.wait(lambda s: s.client == (600, 320), "a height of 319 to stop at 320")
        check(review.texts(s) == ("0 / 3 approved", "Keyboard navigation", "Needs review"),
              f"labels after resizing: {review.texts(s)}")
        review.finish()


def case_minimise(config):
    """Minimising and restoring by the window-system commands (as the
    frame's menu sends them) keeps the review's state, its layout and the
    focus of the button that had it."""
    with Review(config) as review:
        review.click(1)
        review.click(2)
        review.wait_texts("1 / 3 approved", "Compact layout", "Approved", "next and toggle")
        review.resize(520, 340)
        before = wait_layout(review, 520, "before minimising", client=(520, 340))

        review.post(WM_SYSCOMMAND, SC_MINIMIZE)
        s = review.wait(lambda s: s.iconic and s.client == (0, 0), "the window to be minimised")
        check(s.visible, "a minimised window is still visible")
        check(review.texts(s) == review.texts(before) and rects(s) == rects(before),
              f"minimising changed the controls:\n{describe(s)}")

        review.post(WM_SYSCOMMAND, SC_RESTORE)
        s = wait_layout(review, 520, "after restoring", client=(520, 340))
        check(not s.iconic, "the window is still minimised")
        check(review.texts(s) == review.texts(before), f"restoring changed the labels: {review.texts(s)}")

        # The restore gives the focus back to the button clicked last, and
        # the keys press it.
        review.wait(lambda s: s.active, "the window to be active after the restore")
        s = review.wait_focus(2, "the restore")
        presses_toggle(review, s, "after the restore")
        review.finish()


def case_dpi144(config):
    """At 144 DPI everything is scaled by 1.5: the window, the fonts and the
    layout, which still works in DIPs (a client width of 780 pixels is 520)."""
    with Review(config, dpi=144) as review:
        s = review.wait_texts("0 / 3 approved", "Keyboard navigation", "Needs review", "start-up at 144 DPI")
        check(s.dpi == 144 and s.client == (960, 510), f"client {s.client} at dpi {s.dpi}, expected 960 x 510 at 144")
        fonts = {c.id: (c.font_height, c.font_weight) for c in s.controls.values()}
        expected = {101: (-36, 600), 103: (-36, 600), 102: (-23, 400), 104: (-23, 400),
                    1: (-23, 400), 2: (-23, 400), 3: (-23, 400)}
        check(fonts == expected, f"fonts {fonts}, expected {expected}")
        check(rects(s) == expected_rects(640, 144), f"layout at 960 pixels:\n{describe(s)}")

        review.click(2)
        review.wait_texts("1 / 3 approved", "Keyboard navigation", "Approved", "a click at 144 DPI")
        # 779 pixels are 519.3 DIPs, rounded to 519: one column; 780 are 520.
        review.resize(779, 510)
        wait_layout(review, 519, "client width 779 pixels", dpi=144, client=(779, 510))
        review.resize(780, 510)
        wait_layout(review, 520, "client width 780 pixels", dpi=144, client=(780, 510))
        review.resize(1500, 510)
        wait_layout(review, 1000, "client width 1500 pixels", dpi=144, client=(1500, 510))
        review.resize(300, 300)
        wait_layout(review, 320, "the minimum client area of 480 x 480 pixels", dpi=144, client=(480, 480))
        check(review.texts() == ("1 / 3 approved", "Keyboard navigation", "Approved"),
              f"resizing lost the review's state: {review.texts()}")
        review.finish()


THEME_BACKGROUND, THEME_TEXT = 0xFFFFFF, 0x171717


def case_theme(config):
    """The theme as painted: a white client area and white label backgrounds,
    label text in 0x171717 (its darkest pixels, whatever the anti-aliasing),
    push buttons in the system's colours."""
    with Review(config) as review:
        s = review.wait_texts("0 / 3 approved", "Keyboard navigation", "Needs review", "start-up")
        ox, oy = s.origin
        width, height = s.client
        heading = s.controls[101].rect
        button = s.controls[1].rect
        problems = []
        deadline = time.monotonic() + WAIT
        while True:  # painting follows the texts; look again until it has happened
            shot = screenshot()
            problems = []
            background = [(2, 2), (width - 3, 2), (2, height - 3), (width - 3, height - 3), (10, 100),
                          (width - 12, 300), (heading[2] - 3, heading[1] + 2), (heading[2] - 3, 80)]
            for x, y in background:
                colour = pixel(shot, ox + x, oy + y)
                if colour != THEME_BACKGROUND:
                    problems.append(f"background at client ({x}, {y}) is {colour:06X}")
            inside = [pixel(shot, ox + x, oy + y) for y in range(heading[1], heading[3])
                      for x in range(heading[0], heading[2])]
            darkest = min(inside, key=lambda c: (c >> 16) + (c >> 8 & 0xFF) + (c & 0xFF))
            if darkest != THEME_TEXT:
                problems.append(f"the heading's darkest pixel is {darkest:06X}")
            face = pixel(shot, ox + button[0] + 4, oy + (button[1] + button[3]) // 2)
            if face == THEME_BACKGROUND:
                problems.append("the button face has the theme's background colour")
            if not problems or time.monotonic() > deadline:
                break
            time.sleep(0.2)
        check(not problems, "; ".join(problems))
        review.finish()


def close_wm(review):
    review.post(WM_CLOSE)


def close_box(review):
    # What the close box and the system menu's Close send.
    review.post(WM_SYSCOMMAND, SC_CLOSE)


def close_alt_f4(review):
    review.key("alt+F4")


def close_case(how):
    def case(config):
        with Review(config) as review:
            review.click(2)
            review.wait_texts("1 / 3 approved", "Keyboard navigation", "Approved", "toggle before closing")
            review.finish(lambda: how(review))
    return case


# ---- a desktop: the frame, other windows, input from other programs -------------

START = ("0 / 3 approved", "Keyboard navigation", "Needs review")


def dips(pixels, dpi):
    return mul_div(pixels, 96, dpi)


def laid_out(review, state, dpi):
    """Whether the controls stand where the layout for the client width puts
    them, with the labels filled in."""
    return rects(state) == expected_rects(dips(state.client[0], dpi), dpi) and all(review.texts(state))


def focus_toggle(review):
    """Tab to "Toggle approval": the button the user works with from here."""
    review.key("Tab")
    review.wait_focus(2, "Tab to \"Toggle approval\"")


def presses_toggle(review, state, what):
    """Space, then Enter, press "Toggle approval" (focused) and nothing else:
    the count goes up and back, the item stays."""
    count, item, shown = review.texts(state)
    number = int(count.split()[0])
    flipped = "Needs review" if shown == "Approved" else "Approved"
    other = number - 1 if shown == "Approved" else number + 1
    review.key("space")
    review.wait_texts(f"{other} / 3 approved", item, flipped, f"{what}: Space on \"Toggle approval\"")
    review.key("Return")
    review.wait_texts(count, item, shown, f"{what}: Enter on \"Toggle approval\"")


def case_frame(config, dpi):
    """The frame's buttons clicked where the window manager draws them:
    maximise lays the controls out for the new width and keeps the focus,
    maximise again restores; minimise is no event and the restore gives the
    focus back to the button the user had; close ends the program with exit
    code 0."""
    with Review(config, dpi) as review:
        focus_toggle(review)
        normal = review.state().client
        review.click_at(review.frame()["maximise"])
        s = review.wait(lambda s: s.client[0] > normal[0] and laid_out(review, s, dpi), "the maximised layout")
        check(review.texts(s) == START and s.focus == 2, f"maximising changed the review:\n{describe(s)}")
        review.click_at(review.frame()["maximise"])
        review.wait(lambda s: s.client == normal and laid_out(review, s, dpi), "the layout after the maximise is undone")

        layouts = review.state().counters.layouts
        review.click_at(review.frame()["minimise"])
        review.wait(lambda s: s.iconic and not s.active, "the window to be minimised")
        review.round_trip()
        s = review.state()
        check(s.counters.layouts == layouts and review.texts(s) == START,
              f"minimising was an event: {s.counters.layouts - layouts} layouts, labels {review.texts(s)}")
        # No task bar here: asked as a task bar asks, the window manager
        # restores the window and gives it the keyboard.
        activate_as_task_bar(review.xid)
        review.wait(lambda s: not s.iconic and s.active and s.client == normal and laid_out(review, s, dpi),
                    "the window to be restored and active")
        s = review.wait_focus(2, "minimise and restore")
        # Wine 10 (10.0, Debian 13) restores and activates the window but
        # leaves the X keyboard focus on the window manager's own window, so
        # keys reach no program. The restore arrives as a WM_STATE change
        # that winex11.drv applies only when a posted
        # WM_WINE_WINDOW_STATE_CHANGED is handled (window_wm_state_notify,
        # window_update_client_state in dlls/winex11.drv/window.c); the
        # WM_TAKE_FOCUS that openbox sends with it comes first, finds the
        # window still WS_MINIMIZE (can_activate_window in handle_wm_protocols,
        # dlls/winex11.drv/event.c) and is dropped. Wine 8 restored the window
        # as the WM_STATE change came (handle_wm_state_notify, event.c), before
        # the WM_TAKE_FOCUS. So the window manager is asked once more, now
        # that the window is restored, and that WM_TAKE_FOCUS gives the X
        # focus; the review's own focus was read above, before it.
        activate_as_task_bar(review.xid)
        wait_until(lambda: x_focus() == int(review.xid, 0), "the X keyboard focus to be on the review")
        presses_toggle(review, review.state(), "after minimise and restore")
        review.finish(lambda: review.click_at(review.frame()["close"]))


def case_drag(config, dpi):
    """The right edge of the frame dragged with the mouse, 210 pixels inwards
    in steps. The window manager resizes the window at every step and
    Wine reports each as a finished resize (a drag of the window manager's
    frame has no start or end on the Windows side): the controls follow each
    size, with at most one layout per resize and none lost, and the drag
    changes nothing else in the review."""
    with Review(config, dpi) as review:
        focus_toggle(review)
        review.key("space")
        review.wait_texts("1 / 3 approved", "Keyboard navigation", "Approved", "a toggle before the drag")
        before = review.state()
        step = mul_div(25, dpi, 96)

        # The first move only starts the resize (the window manager's drag
        # threshold); from then on the width follows the pointer.
        start = 10
        x, y = review.frame()["right edge"]
        xdotool("mousemove", x, y, "mousedown", 1)
        try:
            xdotool("mousemove", x - start, y)
            for k in range(1, 9):
                xdotool("mousemove", x - start - k * step, y)
                width = before.client[0] - start - k * step
                review.wait(lambda s: s.client[0] == width and laid_out(review, s, dpi),
                            f"step {k} of the drag: the layout for a client {width} pixels wide")
        finally:
            xdotool("mouseup", 1)
        s = review.wait(lambda s: s.client[0] == before.client[0] - start - 8 * step and laid_out(review, s, dpi),
                        "the layout for the width where the drag ended")
        review.round_trip()
        s = review.state()
        layouts = s.counters.layouts - before.counters.layouts
        sizes = s.counters.sizes - before.counters.sizes
        check(1 <= layouts <= sizes, f"{layouts} layouts for {sizes} resizes")
        check(review.texts(s) == review.texts(before) and s.focus == 2,
              f"the drag changed the review:\n{describe(s)}")
        check(rects(s) == expected_rects(dips(s.client[0], dpi), dpi), f"final layout:\n{describe(s)}")
        review.finish()


def case_move(config, dpi):
    """The window moved by its title bar changes nothing in the review: not
    the labels, not the focus, not the approvals, and the keys work on."""
    with Review(config, dpi) as review:
        focus_toggle(review)
        review.key("space")
        before = review.wait_texts("1 / 3 approved", "Keyboard navigation", "Approved", "a toggle before the move")
        review.drag(review.frame()["title"], [(20, 15)] * 4)
        s = review.wait(lambda s: s.origin == (before.origin[0] + 80, before.origin[1] + 60),
                        "the window to stand where the drag ended")
        review.round_trip()
        s = review.state()
        check(review.texts(s) == review.texts(before) and s.focus == 2 and rects(s) == rects(before)
              and s.active, f"the move changed the review:\n{describe(s)}")
        presses_toggle(review, s, "after the move")
        review.finish()


class OtherWindow:
    """Wine's notepad in the review's prefix: another program to switch to."""

    def __init__(self, review):
        self.review = review
        self.proc = subprocess.Popen(WINE + ["notepad"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, env=review.env)
        deadline = time.monotonic() + WAIT
        self.xid = None
        while not self.xid:
            check(time.monotonic() < deadline and self.proc.poll() is None, "notepad did not open its window")
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", " - Notepad$"],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=WAIT).stdout.split()
            if found and frame_of(found[0].decode()) and frame_extents(found[0].decode()):
                self.xid = found[0].decode()
            else:
                time.sleep(0.1)
        # Wine opens it where the review stands, on top of it: moved aside
        # through the window manager, both title bars can be clicked.
        state = review.state()
        place = (state.origin[0] + state.client[0] + 40, 60)
        xdotool("windowmove", self.xid, *place)
        while xwininfo(self.xid)[:2] != place:
            check(time.monotonic() < deadline + WAIT, f"notepad did not move to {place}")
            time.sleep(0.1)

    def title(self):
        x, y, width, _, _ = xwininfo(self.xid)
        return (x + width // 3, y - frame_extents(self.xid)[2] // 2)

    def close(self):
        if self.proc.poll() is None:
            self.review.probe.ask("closeclass Notepad")
            try:
                self.proc.wait(timeout=WAIT)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def activation_case(switch):
    """Another program takes the activation, then the review gets it back
    (switch does either), twice: each time the focus is back on the button
    the user had, and Space and Enter press it."""
    def case(config, dpi):
        with Review(config, dpi) as review:
            focus_toggle(review)
            other = OtherWindow(review)
            try:
                # The window manager activates the new program.
                review.wait(lambda s: not s.active, "the other program to take the activation")
                for turn in (1, 2):
                    switch(review, other, away=False)
                    review.wait(lambda s: s.active, f"turn {turn}: the review to be active again")
                    s = review.wait_focus(2, f"turn {turn}: back in the review")
                    presses_toggle(review, s, f"turn {turn}, back in the review")
                    switch(review, other, away=True)
                    review.wait(lambda s: not s.active, f"turn {turn}: the other program to be active")
            finally:
                other.close()
            review.finish()
    return case


def switch_by_title(review, other, away):
    review.click_at(other.title() if away else review.frame()["title"])


def switch_by_alt_tab(review, other, away):
    # The window manager's switching goes to the window used last before:
    # the other one either way.
    review.key("alt+Tab")


def case_ctrl_break(config, dpi):
    """Ctrl+Break (X's Break with Control) is no event, on each button, also
    once the window itself was given the focus (it passes it on to the button
    that had it): the labels and the focus stay."""
    with Review(config, dpi) as review:
        for focus, how in ((1, None), (2, "Tab"), (3, "Tab"), (3, "window")):
            if how == "window":
                check(review.probe.ask("focuswindow") == ["ok"], "the focus could not be put on the window")
            elif how:
                review.key(how)
            review.wait_focus(focus, f"the focus before Ctrl+Break on {focus}")
            s = review.keys_handled("ctrl+Break")
            check(review.texts(s) == START and s.focus == focus,
                  f"Ctrl+Break on control {focus} was an event:\n{describe(s)}")
        review.finish()


def case_execute(config, dpi):
    """Execute (the X key Execute) presses the focused button and only that,
    here on buttons focused by the mouse; the focus given to the window
    itself passes on to the button clicked last ("First item", which changes
    nothing on the first item), and Enter and Execute press no other."""
    with key_mapped("Execute"), Review(config, dpi) as review:
        steps = [  # the button clicked, then the labels after Execute on it
            (2, ("0 / 3 approved", "Keyboard navigation", "Needs review")),  # toggled twice
            (1, ("0 / 3 approved", "Window lifecycle", "Needs review")),     # two items on
            (3, ("0 / 3 approved", "Keyboard navigation", "Needs review")),  # "First item" twice
        ]
        for button, expected in steps:
            before = review.texts(review.state())
            review.click(button)
            review.wait(lambda s: s.focus == button and review.texts(s) != before, f"a click on button {button}")
            s = review.keys_handled("Execute")
            check(review.texts(s) == expected and s.focus == button,
                  f"Execute on button {button}: expected {expected}\n{describe(s)}")
        check(review.probe.ask("focuswindow") == ["ok"], "the focus could not be put on the window")
        review.wait_focus(3, "the focus passed on from the window")
        for key in ("Return", "Execute"):
            s = review.keys_handled(key)
            check(review.texts(s) == START and s.focus == 3,
                  f"{key} after the window passed the focus on:\n{describe(s)}")
        review.finish()


def review_after(pairs):
    """The labels after pairs of "Toggle approval" then "Next item" from the
    start."""
    approved = [False, False, False]
    current = 0
    for _ in range(pairs):
        approved[current] = not approved[current]
        current = (current + 1) % 3
    return (f"{sum(approved)} / 3 approved", ITEMS[current], "Approved" if approved[current] else "Needs review")


def case_clicks(config, dpi):
    """"Toggle approval" then "Next item", clicked 20 times by another
    program: each BM_CLICK sent as soon as the one before returned, then 20
    times more sent all at once. Every click is one pass of the review's
    loop, and they count in order."""
    with Review(config, dpi) as review:
        for command, pairs in (("clicks", 20), ("queuedclicks", 40)):
            before = review.state().counters.passes
            check(review.probe.ask(f"{command} 20") == ["ok"], f"the clicks ({command}) could not be sent")
            review.wait(lambda s: s.counters.passes >= before + 40, f"40 clicks ({command}) to be handled")
            review.round_trip()
            s = review.state()
            expected = review_after(pairs)
            check(s.counters.passes == before + 40 and review.texts(s) == expected,
                  f"40 clicks ({command}): {s.counters.passes - before} passes, expected 40 and the labels "
                  f"{expected}\n{describe(s)}")
        review.finish()


def case_resize_click(config, dpi):
    """A resize and a click on "Next item" that reach the review while it
    handles one message (made inside its process): both take effect, the
    item moves on and the controls are placed for the new width."""
    with Review(config, dpi) as review:
        width = mul_div(480, dpi, 96)
        check(review.probe.ask(f"resizeclick {width}") == ["ok"], "the resize and click could not be made")
        review.wait(lambda s: review.texts(s) == ("0 / 3 approved", "Compact layout", "Needs review")
                    and s.client[0] == width and rects(s) == expected_rects(480, dpi),
                    "the next item, laid out for a client width of 480 DIPs")
        review.finish()


def both_dpis(name, case):
    return {name: lambda config: case(config, 96), f"{name}-144": lambda config: case(config, 144)}


CASES = {
    "launch": case_launch,
    "startup": case_startup,
    "mouse": case_mouse,
    "keyboard": case_keyboard,
    "escape": case_escape,
    "layout": case_layout,
    "minimum": case_minimum,
    "minimise": case_minimise,
    "dpi144": case_dpi144,
    "theme": case_theme,
    "close-wm-close": close_case(close_wm),
    "close-sc-close": close_case(close_box),
    "close-alt-f4": close_case(close_alt_f4),
    **both_dpis("frame", case_frame),
    **both_dpis("drag", case_drag),
    **both_dpis("move", case_move),
    **both_dpis("activate-mouse", activation_case(switch_by_title)),
    **both_dpis("activate-alt-tab", activation_case(switch_by_alt_tab)),
    **both_dpis("ctrl-break", case_ctrl_break),
    **both_dpis("execute", case_execute),
    **both_dpis("clicks", case_clicks),
    **both_dpis("resize-click", case_resize_click),
}


# ---- screenshots for the README -------------------------------------------------

def save_window(review, path):
    """The window's client area (its X window) as a PNG, once its labels and
    buttons are painted."""
    state = review.state()
    ox, oy = state.origin
    deadline = time.monotonic() + WAIT
    while True:
        shot = screenshot()
        painted = []
        for ident in (101, 103, 2):
            left, top, right, bottom = state.controls[ident].rect
            painted.append(any(pixel(shot, ox + x, oy + y) != THEME_BACKGROUND
                               for y in range(top, bottom, 2) for x in range(left, right, 2)))
        if all(painted):
            break
        check(time.monotonic() < deadline, "the window was not painted")
        time.sleep(0.1)
    subprocess.run(["import", "-window", review.xid, "-strip", path], check=True, timeout=WAIT)
    print(path)


def screenshots(config, outdir):
    """The window in two columns and narrowed to one at 96 DPI, and at 144 DPI,
    each with a review under way."""
    os.makedirs(outdir, exist_ok=True)
    with Review(config) as review:
        review.click(2)
        review.click(1)
        review.wait_texts("1 / 3 approved", "Compact layout", "Needs review", "a review under way")
        xdotool("mousemove", 0, 0)
        save_window(review, os.path.join(outdir, "review-two-columns.png"))
        review.resize(420, 340)
        review.wait(lambda s: s.client == (420, 340) and s.controls[2].rect[1] == 226 and all(review.texts(s)),
                    "one column at a client width of 420")
        save_window(review, os.path.join(outdir, "review-one-column.png"))
        review.finish()
    with Review(config, dpi=144) as review:
        review.click(2)
        review.wait_texts("1 / 3 approved", "Keyboard navigation", "Approved", "a toggle at 144 DPI")
        xdotool("mousemove", 0, 0)
        save_window(review, os.path.join(outdir, "review-144dpi.png"))
        review.finish()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--exe", required=True, help="release-review.exe")
    parser.add_argument("--probe", required=True, help="e2e_probe.exe")
    parser.add_argument("--prefix-96", required=True, help="Wine prefix with 96 DPI")
    parser.add_argument("--prefix-144", required=True, help="Wine prefix with 144 DPI")
    parser.add_argument("case", choices=sorted(CASES) + ["screenshots"])
    parser.add_argument("outdir", nargs="?", help="for screenshots: where the PNGs go")
    config = parser.parse_args()
    config.prefix = {96: config.prefix_96, 144: config.prefix_144}
    if not os.environ.get("DISPLAY"):
        print("needs an X display: DISPLAY is not set", file=sys.stderr)
        return 2
    try:
        if config.case == "screenshots":
            screenshots(config, config.outdir or ".")
        else:
            CASES[config.case](config)
    except Failure as failure:
        print(f"FAIL {config.case}: {failure}", file=sys.stderr)
        return 1
    print(f"ok {config.case}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
