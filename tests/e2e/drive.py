#!/usr/bin/env python3
"""Drives the real release-review.exe under Wine as a person would.

Input is real X input through xdotool (pointer clicks at the buttons' screen
positions, keys to the focused window). The results are read back two ways:
from the window itself, by the probe (e2e_probe.exe, run under Wine in the
same prefix: texts, rectangles in client pixels, fonts, keyboard focus), and
from the screen, by a screenshot of the X display.

Under Xvfb there is no window manager: the X window of the review is its
client area, there is no frame to click, and the X keyboard focus stays where
we put it. So the window manager's part is played here: `xdotool windowfocus`
gives the review the keyboard, and minimise, restore and the close box's
command are the window-system messages a frame would send (WM_SYSCOMMAND,
posted by the probe). Everything waits for a state by polling with a timeout.

    drive.py --exe E --probe P --prefix-96 D --prefix-144 D CASE
    drive.py ... screenshots OUTDIR      (the pictures of the README)
"""
import argparse
import collections
import os
import select
import subprocess
import sys
import tempfile
import time

TITLE = "Kestrum | Release review"
ITEMS = ["Keyboard navigation", "Compact layout", "Window lifecycle"]
WM_CLOSE, WM_SYSCOMMAND = 0x0010, 0x0112
SC_MINIMIZE, SC_CLOSE, SC_RESTORE = 0xF020, 0xF060, 0xF120
WAIT = 20  # seconds before a wait gives up; a healthy run needs well under one


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def mul_div(value, numerator, denominator):
    """MulDiv for the non-negative values used here: rounded to nearest."""
    return (2 * value * numerator + denominator) // (2 * denominator)


Control = collections.namedtuple("Control", "id cls rect font_height font_weight visible text")
State = collections.namedtuple(
    "State", "found visible iconic dpi client origin title focus active controls")


def parse_state(lines):
    """The probe's answer to `state` as a State (found False: no window)."""
    if lines == ["nowindow"]:
        return State(False, False, False, 0, (0, 0), (0, 0), "", 0, False, {})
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
    return State(True, w[1] == 1, w[2] == 1, w[3], (w[4], w[5]), (w[6], w[7]),
                 fields.get("title", ""), focus, active == 1, controls)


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
        self.proc = subprocess.Popen(["wine", exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, env=env)
        self.pending = b""

    def _line(self, deadline):
        while b"\n" not in self.pending:
            left = deadline - time.monotonic()
            check(left > 0, "the probe did not answer in time")
            ready, _, _ = select.select([self.proc.stdout], [], [], left)
            if ready:
                chunk = os.read(self.proc.stdout.fileno(), 65536)
                check(chunk, "the probe ended unexpectedly")
                self.pending += chunk
        line, _, self.pending = self.pending.partition(b"\n")
        return line.decode("utf-8").rstrip("\r")

    def ask(self, command):
        self.proc.stdin.write(command.encode() + b"\n")
        self.proc.stdin.flush()
        deadline = time.monotonic() + WAIT
        lines = []
        while True:
            line = self._line(deadline)
            if line == ".":
                return lines
            lines.append(line)

    def close(self):
        if self.proc.returncode is not None:
            return
        try:
            self.proc.stdin.write(b"quit\n")
            self.proc.stdin.close()
            self.proc.wait(timeout=WAIT)
        except (OSError, ValueError, subprocess.TimeoutExpired):
            self.proc.kill()
            self.proc.wait()


def xdotool(*args):
    return subprocess.run(["xdotool", *[str(a) for a in args]], check=True, timeout=WAIT,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE).stdout.decode()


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
        self.env = dict(os.environ, WINEPREFIX=config.prefix[dpi], WINEDEBUG="-all")
        # A window left over from another run would be read in place of ours.
        probe = Probe(config.probe, self.env)
        try:
            check(probe.ask("state") == ["nowindow"], "a review window is already open before the start")
        finally:
            probe.close()
        # Standard error goes to a file, not a pipe: a Wine helper process
        # started on the way may inherit it and would hold a pipe open.
        self.stderr = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(["wine", config.exe], stdin=subprocess.DEVNULL,
                                     stdout=subprocess.DEVNULL, stderr=self.stderr, env=self.env)
        self.probe = Probe(config.probe, self.env)
        self.last = None
        try:
            check(self.proc.poll() is None, "the program ended at once")
            self.wait(lambda s: s.found and s.visible and 102 in s.controls and s.controls[102].text,
                      "the window to open with its texts")
            self.xid = self.x_window()
            # The window manager's part: the shown window gets the keyboard.
            xdotool("windowfocus", self.xid)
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
                geometry = xdotool("getwindowgeometry", "--shell", xid)
                values = dict(line.split("=") for line in geometry.split())
                if (int(values["X"]), int(values["Y"])) == origin:
                    return xid
            time.sleep(0.1)
        raise Failure(f"no X window named {TITLE!r} at {origin}")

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
            self.stderr.seek(0)
            err = self.stderr.read()
            check(self.proc.returncode == 0, f"exit code {self.proc.returncode}, expected 0")
            check(err == b"", f"standard error was not empty: {err!r}")
            check(not self.state().found, "the window is still there after the process ended")
        finally:
            self.abandon()

    def abandon(self):
        """Stops what this run started, whatever state it is in."""
        self.probe.close()
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if not self.stderr.closed:
            self.stderr.close()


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


def expected_rects(width, dpi=96):
    """Pixel rectangles (left, top, right, bottom) by control id, each edge
    scaled on its own."""
    x, content, *buttons = LAYOUTS[width]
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
    """Minimising and restoring keeps the review's state and its layout; the
    keyboard works again after the restore. Without a window manager the
    frame's commands are posted as the frame would send them."""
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

        # Wherever the restore left the focus (on Wine: on the window itself,
        # no button), Tab reaches the next button and Space presses it.
        after_tab = {0: 1, 1: 2, 2: 3, 3: 1}[s.focus]
        pressed = {1: ("1 / 3 approved", "Window lifecycle", "Needs review"),
                   2: ("0 / 3 approved", "Compact layout", "Needs review"),
                   3: ("1 / 3 approved", "Keyboard navigation", "Needs review")}[after_tab]
        xdotool("windowfocus", review.xid)
        review.key("Tab")
        review.wait_focus(after_tab, "Tab after the restore")
        review.key("space")
        review.wait_texts(*pressed, "Space after the restore")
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


CASES = {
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
