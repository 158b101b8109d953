#!/usr/bin/env python3
"""QUILLMARK in a real terminal emulator under Xvfb, driven by real X key events.

One run per terminal (xterm, kitty, lxterminal, alacritty, st). The terminal runs this script's
inner half, which starts the program twice and then looks at the keyboard the program left:

  A  the two prompts answered by typing, then a job of 20,000 archives, colours chosen by
     the program itself: the banner's colours are sampled from a screenshot (its side
     walls must be solid lines, with no line of the background between blocks), screenshots
     during the job must show no cursor, and F10 pressed once must end the job within a
     second (right after the archiver at work, once the key has come through).
  B  the prompts, colours forced to the VGA palette, standard output to a file: Ctrl+C
     typed at the prompt must give "*Break*" there.
  C  after the program: the kitty protocol's flags must be popped (where the terminal has
     the protocol) and an ordinary key must arrive as its usual byte.

The screen is judged from screenshots (xwd, parsed here), the job from the archives.
A run that cannot start the display server or the terminal fails, never passes.
"""

import argparse
import json
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty
import zipfile

# Enough for the job to last some seconds even at a few hundredths of a millisecond an
# archive, so that F10 comes while it runs.
ARCHIVES = 60000
# Screenshots of the running job looked at for a cursor before F10 is pressed.
CURSOR_SHOTS = 5
NEW_COMMENT = b"Comment of the real terminal run\r\n"
OLD_COMMENT = b"old comment"
KEY_DELAY_MS = "40"
FONT = "DejaVu Sans Mono"
FONT_SIZE = 14

DEVICE_ATTRIBUTES = re.compile(rb"\x1b\[\?[0-9;]*c")

VGA = [0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
       0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF]


# st answers neither the colour question nor says COLORTERM, so the program sends it the 16
# colours, which st shows in its own palette (config.def.h), here in PC order.
ST_PALETTE = [0x000000, 0x0000EE, 0x00CD00, 0x00CDCD, 0xCD0000, 0xCD00CD, 0xCDCD00, 0xE5E5E5,
              0x7F7F7F, 0x5C5CFF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00, 0xFFFFFF]


def rgb(value):
    return ((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF)


def distance(a, b):
    return max(abs(a[0] - b[0]), abs(a[1] - b[1]), abs(a[2] - b[2]))


class Failure(Exception):
    pass


# ---------------------------------------------------------------------------------------
# The inner half: runs inside the terminal.

def inner(state):
    def mark(name, data=""):
        with open(os.path.join(state, name + ".tmp"), "w") as f:
            f.write(data)
        os.rename(os.path.join(state, name + ".tmp"), os.path.join(state, name))

    with open(os.path.join(state, "setup.json")) as f:
        setup = json.load(f)
    environment = dict(os.environ)
    environment.pop("COMSPEC", None)
    # A: the job; the screen is the terminal's, the colours the program's own choice.
    mark("a.started")
    status = subprocess.call([setup["program"]], cwd=setup["work"], env=environment)
    mark("a.status", str(status))
    # B: the prompts, standard output to a file, the VGA palette forced.
    forced = dict(environment, QUILLMARK_COLOURS="vga")
    with open(os.path.join(state, "b.out"), "wb") as out:
        mark("b.started")
        status = subprocess.call([setup["program"]], cwd=setup["work"], env=forced, stdout=out)
    mark("b.status", str(status))
    # C: the keyboard as the program left it.
    fd = os.open("/dev/tty", os.O_RDWR)
    saved = termios.tcgetattr(fd)
    tty.setraw(fd)
    try:
        os.write(fd, b"\x1b[?u\x1b[c")
        reply = read_until(fd, lambda got: DEVICE_ATTRIBUTES.search(got) is not None, 3.0)
        mark("c.reply", reply.hex())
        mark("c.ready")
        typed = read_until(fd, None, 10.0, quiet=0.5)
        mark("c.keys", typed.hex())
    finally:
        termios.tcsetattr(fd, termios.TCSANOW, saved)
    mark("done")


def read_until(fd, complete, timeout, quiet=None):
    got = b""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        wait = deadline - time.monotonic()
        if quiet is not None and got:
            wait = min(wait, quiet)
        ready, _, _ = select.select([fd], [], [], max(wait, 0))
        if not ready:
            if quiet is not None and got:
                break
            continue
        got += os.read(fd, 256)
        if complete and complete(got):
            break
    return got


# ---------------------------------------------------------------------------------------
# Screenshots: xwd's ZPixmap, parsed here so that no image library is needed.

class Picture:
    def __init__(self, data):
        header = struct.unpack(">25I", data[:100])
        (header_size, _version, pixmap_format, _depth, self.width, self.height, _xoffset,
         byte_order, _unit, _bit_order, _pad, bits_per_pixel, self.bytes_per_line, _visual,
         red_mask, green_mask, blue_mask, _bits_per_rgb, _entries, colours) = header[:20]
        if pixmap_format != 2 or bits_per_pixel != 32:
            raise Failure("screenshot: unexpected xwd format %d/%d" % (pixmap_format,
                                                                        bits_per_pixel))
        self.little = byte_order == 0
        self.masks = (red_mask, green_mask, blue_mask)
        self.pixels = data[header_size + colours * 12:]

    def at(self, x, y):
        offset = y * self.bytes_per_line + x * 4
        raw = self.pixels[offset:offset + 4]
        value = int.from_bytes(raw, "little" if self.little else "big")

        def channel(mask):
            shift = (mask & -mask).bit_length() - 1
            return (value & mask) >> shift
        return tuple(channel(mask) for mask in self.masks)


def screenshot(display, window, keep_as=None):
    data = subprocess.run(["xwd", "-silent", "-id", window], check=True, capture_output=True,
                          env=dict(os.environ, DISPLAY=display)).stdout
    # QUILLMARK_REALTERM_KEEP names a directory where the screenshots judged are kept.
    keep = os.environ.get("QUILLMARK_REALTERM_KEEP")
    if keep and keep_as:
        with open(os.path.join(keep, keep_as + ".xwd"), "wb") as f:
            f.write(data)
    return Picture(data)


def cell_runs(blue, cells, what):
    """Where the first of `cells` blue cells in a line begins, and the cells' size."""
    runs = []
    for position, is_blue in enumerate(blue):
        if is_blue and (position == 0 or not blue[position - 1]):
            runs.append([position, position + 1])
        elif is_blue:
            runs[-1][1] = position + 1
    if len(runs) == 1:
        return runs[0][0], (runs[0][1] - runs[0][0]) / float(cells)
    if len(runs) == cells:
        return runs[0][0], (runs[-1][0] - runs[0][0]) / float(cells - 1)
    raise Failure("the banner's frame on %s is %d pieces, not 1 or %d" % (what, len(runs), cells))


class Grid:
    """Where the 80x25 cells lie in the window, found from the banner's frame in whatever
    blue the terminal shows: the most common colour of the window's top rows."""

    def __init__(self, picture):
        top_colours = [picture.at(x, y) for y in range(min(12, picture.height))
                       for x in range(0, picture.width, 3)]
        blue = max(set(top_colours), key=top_colours.count)

        def is_blue(x, y):
            return distance(picture.at(x, y), blue) <= 8
        # Row 1 is 80 blocks: the first row of blue pixels from the top, and its extent.
        top = next(y for y in range(picture.height)
                   if any(is_blue(x, y) for x in range(0, picture.width, 2)))
        y = top + 2
        # The blocks may fill their cells whole or leave a gap: one run of blue for the
        # whole row or column, or one run per cell.
        self.left, self.cell_width = cell_runs([is_blue(x, y) for x in range(picture.width)],
                                               80, "row 1")
        x = int(self.left + self.cell_width / 2)
        self.top, self.cell_height = cell_runs(
            [is_blue(x, y) for y in range(picture.height)], 11, "column 1")
        if not 1 < self.cell_height / self.cell_width < 4:
            raise Failure("the banner's frame is not where it should be (cells %.1fx%.1f)" %
                          (self.cell_width, self.cell_height))

    def points(self, row, column, steps=5):
        """Points inside the cell, away from its edges."""
        x0 = self.left + (column - 1) * self.cell_width
        y0 = self.top + (row - 1) * self.cell_height
        for i in range(steps):
            for j in range(steps):
                yield (int(x0 + self.cell_width * (0.2 + 0.6 * i / (steps - 1))),
                       int(y0 + self.cell_height * (0.2 + 0.6 * j / (steps - 1))))

    def centre(self, row, column):
        return (int(self.left + (column - 0.5) * self.cell_width),
                int(self.top + (row - 0.5) * self.cell_height))


def cell_colours(picture, grid, row, column):
    x0 = int(grid.left + (column - 1) * grid.cell_width)
    y0 = int(grid.top + (row - 1) * grid.cell_height)
    x1 = int(grid.left + column * grid.cell_width)
    y1 = int(grid.top + row * grid.cell_height)
    return [picture.at(x, y) for y in range(y0 + 1, y1 - 1) for x in range(x0 + 1, x1 - 1)]


# The banner: (row, column, what, foreground or None, background), PC colour numbers.
BANNER_SAMPLES = [
    (1, 40, "the frame's top edge", 1, None),
    (5, 40, "the banner's background", None, 3),
    (3, 10, "the L of VELLORA", 15, 3),
    (3, 33, "the L of QUILLMARK", 5, 3),
    (7, 33, "the H of ANOTHER", 4, 3),
    (9, 13, "the h of The", 1, 3),
    (9, 55, "a digit of the telephone number", 14, 3),
]


def check_banner(picture, grid, samples, problems, label, palette=VGA):
    for row, column, what, foreground, background in samples:
        colours = cell_colours(picture, grid, row, column)
        if background is None:  # a full block: the foreground fills the cell
            centre = picture.at(*grid.centre(row, column))
            if distance(centre, rgb(palette[foreground])) > 8:
                problems.append("%s: %s at %d,%d is #%02X%02X%02X, not #%06X" %
                                (label, what, row, column, *centre, palette[foreground]))
            continue
        most = max(set(colours), key=colours.count)
        if distance(most, rgb(palette[background])) > 8:
            problems.append("%s: background of %s at %d,%d is #%02X%02X%02X, not #%06X" %
                            (label, what, row, column, *most, palette[background]))
        if foreground is not None:
            nearest = min(distance(c, rgb(palette[foreground])) for c in colours)
            if nearest > 40:
                problems.append("%s: no pixel of %s at %d,%d comes near #%06X (off by %d)" %
                                (label, what, row, column, palette[foreground], nearest))


def check_walls(picture, grid, problems, label, palette=VGA):
    """The side walls, rows 2 to 10 of columns 1 and 80, as a user sees them: one solid
    line of the frame's colour from top to bottom, every pixel of it down the middle of
    the column, with no line of the banner's background where one block meets the next
    (a glyph shorter than the line leaves one)."""
    blue = rgb(palette[1])
    top = int(grid.top + grid.cell_height) + 1  # inside row 2: row 1 is blue as well
    bottom = int(grid.top + 10 * grid.cell_height) - 1
    for column in (1, 80):
        x = int(grid.left + (column - 0.5) * grid.cell_width)
        other = [(y, picture.at(x, y)) for y in range(top, bottom)
                 if distance(picture.at(x, y), blue) > 8]
        if other:
            y, colour = other[0]
            problems.append("%s: the wall in column %d is not solid: %d of its %d pixels "
                            "are not #%06X, such as #%02X%02X%02X at row %d" %
                            (label, column, len(other), bottom - top, palette[1], *colour,
                             int((y - grid.top) // grid.cell_height) + 1))


def visible_cursor(picture, grid):
    """A cell of the working area (rows 13 to 25) filled with one colour other than the
    area's light grey (whatever grey the terminal shows): a block cursor. Text cells are
    never of one colour."""
    corner = [picture.at(x, y) for x, y in grid.points(25, 80)]
    grey = max(set(corner), key=corner.count)
    solid_grey = 0
    for row in range(13, 26):
        for column in range(1, 81):
            colours = [picture.at(x, y) for x, y in grid.points(row, column)]
            first = colours[0]
            if any(distance(c, first) > 12 for c in colours):
                continue
            if distance(first, grey) <= 12:
                solid_grey += 1
            else:
                return (row, column, first)
    if solid_grey < 13 * 80 // 2:
        raise Failure("the working area is not light grey: %d blank cells of it found" %
                      solid_grey)
    return None


# ---------------------------------------------------------------------------------------
# The driver's side.

class Scratch:
    def __init__(self):
        # Short names: the job reaches them by their DOS names.
        for attempt in range(100):
            path = "/tmp/qmrt%04d" % (os.getpid() % 10000 + attempt)
            try:
                os.mkdir(path)
                break
            except FileExistsError:
                continue
        self.path = path
        self.state = os.path.join(path, "state")
        self.work = os.path.join(path, "work")
        self.zips = os.path.join(path, "zips")
        self.home = os.path.join(path, "home")
        for directory in (self.state, self.work, self.zips, os.path.join(path, "cmt"),
                          os.path.join(self.home, "config"), os.path.join(self.home, "cache")):
            os.makedirs(directory)
        with open(os.path.join(path, "cmt", "QUILLMRK.CMT"), "wb") as f:
            f.write(NEW_COMMENT)
        # The answers to the two prompts: the comment file's directory, the archives'.
        dos = path.upper().replace("/", "\\")
        self.answers = (dos + "\\CMT", dos + "\\ZIPS")
        buffer = tempfile.SpooledTemporaryFile()
        with zipfile.ZipFile(buffer, "w") as archive:
            archive.writestr("entry.txt", "an entry\n")
            archive.comment = OLD_COMMENT
        buffer.seek(0)
        one = buffer.read()
        for number in range(1, ARCHIVES + 1):
            with open(os.path.join(self.zips, "A%d.ZIP" % number), "wb") as f:
                f.write(one)

    def updated(self):
        return len(self.updated_changes())

    def updated_changes(self):
        """The change times (ns) of the archives that carry the new comment."""
        changes = []
        for name in os.listdir(self.zips):
            path = os.path.join(self.zips, name)
            with open(path, "rb") as f:
                f.seek(-len(NEW_COMMENT), os.SEEK_END)
                if f.read() == NEW_COMMENT:
                    changes.append(os.fstat(f.fileno()).st_ctime_ns)
        return changes

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.02)
    raise Failure("timed out waiting for " + what)


def start_display(log):
    if not shutil.which("Xvfb"):
        raise Failure("Xvfb is not installed (scripts/install-deps installs it)")
    # A server that has just gone may still hold the display it used: a few tries.
    for _attempt in range(3):
        read_end, write_end = os.pipe()
        server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                   "1280x1024x24", "-nolisten", "tcp", "-noreset"],
                                  pass_fds=(write_end,), stdout=log, stderr=log)
        os.close(write_end)
        ready, _, _ = select.select([read_end], [], [], 15)
        number = os.read(read_end, 32).decode().strip() if ready else ""
        os.close(read_end)
        display = ":" + number
        answers = number and subprocess.run(
            ["xdotool", "getdisplaygeometry"], env=dict(os.environ, DISPLAY=display),
            capture_output=True).returncode == 0
        if answers and server.poll() is None:
            return server, display
        stop(server, group=False)
        time.sleep(0.5)
    raise Failure("the display server Xvfb did not start (see its log above)")


def terminal_command(name, scratch, title, inner_command):
    config = os.path.join(scratch.home, "config")
    if name == "xterm":
        return ["xterm", "-fa", FONT, "-fs", str(FONT_SIZE), "-geometry", "80x25+0+0",
                "-title", title, "-xrm", "XTerm*cursorBlink: false", "-e"] + inner_command
    if name == "kitty":
        return ["kitty", "--title", title, "--config", "NONE",
                "-o", "font_family=" + FONT, "-o", "font_size=%d" % FONT_SIZE,
                "-o", "remember_window_size=no", "-o", "initial_window_width=80c",
                "-o", "initial_window_height=25c", "-o", "cursor_blink_interval=0",
                "-o", "window_padding_width=0", "-o", "placement_strategy=top-left",
                "-o", "enable_audio_bell=no"] + inner_command
    if name == "alacritty":
        path = os.path.join(config, "alacritty.yml")
        with open(path, "w") as f:
            f.write("window:\n  dimensions:\n    columns: 80\n    lines: 25\n"
                    "  padding:\n    x: 0\n    y: 0\n"
                    "font:\n  normal:\n    family: %s\n  size: %d\n"
                    "cursor:\n  blinking: Never\n" % (FONT, FONT_SIZE))
        return ["alacritty", "--config-file", path, "--title", title, "-e"] + inner_command
    if name == "lxterminal":
        directory = os.path.join(config, "lxterminal")
        os.makedirs(directory, exist_ok=True)
        with open(os.path.join(directory, "lxterminal.conf"), "w") as f:
            # disablef10: VTE terminals take F10 for their menu bar unless told not to.
            f.write("[general]\nfontname=%s %d\ndisablef10=true\nhidemenubar=true\n"
                    "hidescrollbar=true\ncursorblinks=false\ngeometry_columns=80\n"
                    "geometry_rows=25\ndisablealt=true\n" % (FONT, FONT_SIZE))
        return ["lxterminal", "--no-remote", "--title=" + title, "--geometry=80x25",
                "-e", " ".join("'%s'" % part for part in inner_command)]
    if name == "st":
        return ["st", "-f", "%s:size=%d" % (FONT, FONT_SIZE), "-g", "80x25+0+0",
                "-t", title, "-e"] + inner_command
    raise Failure("unknown terminal " + name)


def xdotool(display, *arguments):
    return subprocess.run(["xdotool"] + list(arguments), env=dict(os.environ, DISPLAY=display),
                          check=True, capture_output=True, text=True).stdout.strip()


def stop(process, group):
    if not process or process.poll() is not None:
        return
    try:
        if group:
            os.killpg(process.pid, signal.SIGTERM)
        else:
            process.terminate()
        process.wait(5)
    except (ProcessLookupError, subprocess.TimeoutExpired):
        process.kill()
        process.wait()


def run(terminal, program):
    problems = []
    scratch = Scratch()
    log = open(os.path.join(scratch.path, "display.log"), "w+")
    server = None
    emulator = None
    try:
        server, display = start_display(log)
        if not shutil.which(terminal):
            raise Failure(terminal + " is not installed (scripts/install-deps installs it)")
        with open(os.path.join(scratch.state, "setup.json"), "w") as f:
            json.dump({"program": program, "work": scratch.work}, f)
        title = "quillmark-realterm-%d" % os.getpid()
        inner_command = [sys.executable, os.path.abspath(__file__), "--inner", scratch.state]
        environment = {key: value for key, value in os.environ.items()
                       if key not in ("COLORTERM", "NO_COLOR", "QUILLMARK_COLOURS", "TERM",
                                      "TMUX", "COMSPEC")}
        environment.update(DISPLAY=display, XDG_CONFIG_HOME=os.path.join(scratch.home, "config"),
                           XDG_CACHE_HOME=os.path.join(scratch.home, "cache"),
                           XDG_STATE_HOME=os.path.join(scratch.home, "state"),
                           XDG_RUNTIME_DIR=scratch.home, LIBGL_ALWAYS_SOFTWARE="1")
        terminal_log = open(os.path.join(scratch.path, "terminal.log"), "w+")
        emulator = subprocess.Popen(terminal_command(terminal, scratch, title, inner_command),
                                    env=environment, stdout=terminal_log, stderr=terminal_log,
                                    start_new_session=True)

        def state(name):
            path = os.path.join(scratch.state, name)
            if not os.path.exists(path):
                return None
            with open(path) as f:
                return f.read() or True

        def window():
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title],
                                   env=dict(os.environ, DISPLAY=display),
                                   capture_output=True, text=True).stdout.split()
            return found[0] if found else None

        window_id = wait_for(window, 30, "the %s window" % terminal)
        # No window manager: focus by hand, with the pointer over the window.
        wait_for(lambda: subprocess.run(["xdotool", "windowfocus", "--sync", window_id],
                                        env=dict(os.environ, DISPLAY=display),
                                        capture_output=True).returncode == 0,
                 10, "the %s window to take the focus" % terminal)
        xdotool(display, "mousemove", "--window", window_id, "20", "20")

        # A: the prompts, answered as a person types, then the job.
        wait_for(lambda: state("a.started"), 30, "the first run to start")

        def banner_shown():
            try:
                return Grid(screenshot(display, window_id))
            except Failure:
                return None
        wait_for(banner_shown, 30, "the banner")
        for answer in scratch.answers:
            time.sleep(0.3)
            xdotool(display, "type", "--delay", KEY_DELAY_MS, answer)
            xdotool(display, "key", "Return")
        wait_for(lambda: scratch.updated() >= 1, 30, "the first archive to be updated")
        picture = screenshot(display, window_id, terminal + "-banner")
        grid = Grid(picture)
        palette = ST_PALETTE if terminal == "st" else VGA
        check_banner(picture, grid, BANNER_SAMPLES, problems, "the program's own choice",
                     palette)
        check_walls(picture, grid, problems, "the program's own choice", palette)
        # A few looks at the running job, then F10 at once: counting the archives while it
        # runs would cost more time than the job takes for thousands of them. The looks stop
        # after a second however slow the screenshots are, so that F10 comes in good time.
        looks_end = time.monotonic() + 1.0
        for look in range(CURSOR_SHOTS):
            if look > 0 and time.monotonic() > looks_end:
                break
            seen = visible_cursor(screenshot(display, window_id), grid)
            if seen:
                problems.append("a cursor is shown during the silent job: cell %d,%d is "
                                "#%02X%02X%02X" % (seen[0], seen[1], *seen[2]))
                break
        pressed_ns = time.time_ns()
        xdotool(display, "key", "F10")
        status = wait_for(lambda: state("a.status"), 60, "the first run to end")
        changes = scratch.updated_changes()
        after = len(changes)
        before = sum(1 for changed in changes if changed <= pressed_ns)
        # F10 must come while a tenth of the job is still ahead, or the test tells nothing.
        if before >= ARCHIVES * 9 // 10:
            problems.append("the job ran too fast to press F10 in time (%d archives)" % before)
        if after >= ARCHIVES:
            problems.append("F10 pressed once did not end the job: all %d archives were "
                            "updated" % after)
        elif changes and max(changes) - pressed_ns > 1_000_000_000:
            # Counted in time, not archives: the key's way through the X server and the
            # terminal takes milliseconds, in which a fast job changes dozens.
            problems.append("the job went on for %.2f s after F10 (%d archives in all)"
                            % ((max(changes) - pressed_ns) / 1e9, after))
        if status != "0":
            problems.append("the job's exit status is %s" % status)
        if any(name.upper() == "NAMES.TMP" for name in os.listdir(scratch.work)):
            problems.append("NAMES.TMP was left behind")

        # B: Ctrl+C at the prompt.
        wait_for(lambda: state("b.started"), 30, "the second run to start")
        b_out = os.path.join(scratch.state, "b.out")
        wait_for(lambda: b"QUILLMRK.CMT? " in open(b_out, "rb").read(), 30, "the first prompt")
        time.sleep(0.3)
        picture = screenshot(display, window_id, terminal + "-prompt")
        # With standard output redirected the texts go there, and the screen keeps only
        # the clears: the last, for the prompts, in light grey.
        check_banner(picture, grid, [(5, 40, "the screen", None, 7), (25, 40, "row 25", None, 7)],
                     problems, "VGA forced")
        xdotool(display, "key", "--delay", KEY_DELAY_MS, "a", "b", "c", "ctrl+c")
        status = wait_for(lambda: state("b.status"), 30, "the second run to end")
        written = open(b_out, "rb").read()
        if b"abc*Break*" not in written:
            problems.append("Ctrl+C at the prompt did not give *Break*: %r" % written[-80:])
        if status not in ("0", "130"):
            problems.append("exit status %s after *Break*" % status)

        # C: the keyboard after the program.
        wait_for(lambda: state("c.ready"), 30, "the keyboard check")
        reply = bytes.fromhex(state("c.reply") if state("c.reply") is not True else "")
        if b"\x1b[?" not in reply:
            problems.append("the terminal did not answer after the run: %r" % reply)
        if terminal == "kitty" and b"\x1b[?0u" not in reply:
            problems.append("kitty's keyboard flags were not popped: %r" % reply)
        xdotool(display, "key", "--delay", KEY_DELAY_MS, "x")
        keys = wait_for(lambda: state("c.keys"), 30, "the typed key")
        keys = bytes.fromhex(keys if keys is not True else "")
        if keys != b"x":
            problems.append("x typed in the shell after the run arrived as %r" % keys)
        wait_for(lambda: state("done"), 10, "the terminal's script to end")

        terminal_log.seek(0)
        emulator_output = terminal_log.read()
        if "Pending mode stop command issued while not in pending mode" in emulator_output:
            problems.append("the terminal logged an end of synchronized output never begun")
        # st logs every sequence it does not know: synchronized output must not be sent to
        # a terminal that did not say it knows it. The question itself, once at the start,
        # is logged as unknown too.
        unknown = [line for line in emulator_output.splitlines()
                   if "2026" in line and "ESC[?2026$p" not in line]
        if unknown:
            problems.append("the terminal logged synchronized output as unknown %d times, "
                            "such as: %s" % (len(unknown), unknown[0]))
    except (Failure, subprocess.CalledProcessError) as failure:
        problems.append(str(failure))
        log.seek(0)
        sys.stderr.write(log.read())
        terminal_path = os.path.join(scratch.path, "terminal.log")
        if os.path.exists(terminal_path):
            sys.stderr.write(open(terminal_path, errors="replace").read()[-3000:])
    finally:
        stop(emulator, group=True)
        stop(server, group=False)
        scratch.remove()
    for problem in problems:
        print("%s: %s" % (terminal, problem))
    print("%s: %s" % (terminal, "FAILED" if problems else "passed"))
    return 1 if problems else 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--inner")
    parser.add_argument("--terminal")
    parser.add_argument("--program")
    arguments = parser.parse_args()
    if arguments.inner:
        inner(arguments.inner)
        return 0
    return run(arguments.terminal, arguments.program)


if __name__ == "__main__":
    sys.exit(main())
