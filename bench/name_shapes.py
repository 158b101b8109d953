#!/usr/bin/env python3
"""Per-archive benchmark: `quillmark LIST` over 1,000, 20,000 and 100,000 small archives in
one directory, for each of three shapes of name (upper-case 8.3, lower case, long names that
need aliases), unattended and, at 1,000 and 20,000 lower-case names, in an 80x25 tmux
window; against a one-process Python zipfile loop (and, in the last repeat, a shell loop of
`zip -z`) over the same archives, put back to the same bytes before every run. All in one
run, every case repeated, the repeats interleaved.

Every job has the same fixed part: its start and its closing screens, and on a terminal
the 1 s pause after the listing and the closing screens' pauses and typewriter (about
10.9 s, ending on 55 ms clock ticks; a run with no terminal skips them). The fixed part is taken out by watching the working
directory with inotify while the job runs: the listing NAMES.TMP appears there when the
directory has been listed, is opened when the pause after it is over and the archives are
worked through, and is removed as soon as the last one is done. A run's work is the time
from its start to the listing's appearance plus the time from its opening to its removal;
the part left out (the pause, the closing screens) is the same whatever the directory holds.
QUILLMARK's cost per archive is (work - the same over an empty directory, in the same
repeat) / archives changed. Its processor time per archive is taken over the same
stretches (the scheduler's count for the run's process tree, read at each of those events).
Beside them, as a check that nothing was left out, the whole run's time less the empty
run's per archive, good to +-2 ticks over the archives.

The Python loop's cost per archive is the loop's own time (taken inside it, after its
interpreter's start and imports; the listing of the directory included) less the same over
an empty directory, over the archives; its whole run less the empty one's is kept as a
check. The zip -z loop's is its run over the archives. Peak memory is sampled from /proc
every 10 ms for the whole process tree of every run: each process's own peak (VmHWM),
their sum, and the largest sum of resident sets seen at one moment.

`--report FILE` prints the tables again from the figures a run wrote."""

import argparse
import ctypes
import datetime
import io
import json
import os
import platform
import select
import shlex
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import whole_job  # noqa: E402  (the comments and the failure report)

# The shapes of name: how archive number `index` is called on disk.
SHAPES = {
    "upper 8.3": lambda index: f"A{index:06d}.ZIP",
    "lower case": lambda index: f"a{index:06d}.zip",
    "long (alias)": lambda index: f"my long archive {index:06d}.zip",
}
# The letter that, with the count, names each shape's archive directory (an 8.3 name).
DIRECTORY_LETTERS = {"upper 8.3": "U", "lower case": "L", "long (alias)": "G"}
TERMINAL_SHAPE = "lower case"  # the usual spelling on this host
MEMORY_SHAPE = "long (alias)"

# What is aimed at.
PYTHON_RATIO_GOAL = 0.5  # QUILLMARK's cost per archive over the Python loop's
GROWTH_GOAL = 1.3  # cost per archive at the largest count over that at the smallest
TERMINAL_GOAL = 2.0  # in tmux over unattended
MEMORY_GOAL_MB = 16.0  # every process of the run together, at the largest count

SAMPLE_SECONDS = 0.01
RUN_TIMEOUT_SECONDS = 1800
# The program's environment, the same for every run (the end-to-end tests' own); in tmux
# also TERM, as tmux sets it. Its journal goes to the scratch tree (XDG_STATE_HOME, set in
# main).
ENVIRONMENT = {"PATH": "/usr/bin:/bin", "HOME": "/tmp", "LANG": "C.UTF-8"}
TERMINAL_COLUMNS, TERMINAL_ROWS = 80, 25


def parse_arguments():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quillmark", default=os.path.join(root, "build-bench/bin/quillmark"))
    parser.add_argument("--counts", default=os.environ.get("QUILLMARK_BENCH_COUNTS",
                                                           "1000,20000,100000"),
                        help="archive counts (default 1000,20000,100000; "
                             "$QUILLMARK_BENCH_COUNTS)")
    parser.add_argument("--terminal-counts", default="1000,20000",
                        help=f"counts also run in tmux, {TERMINAL_SHAPE} names")
    parser.add_argument("--zip-counts", default="1000,20000",
                        help="counts at which the zip -z loop runs, in the last repeat")
    parser.add_argument("--repeats", type=int,
                        default=int(os.environ.get("QUILLMARK_BENCH_REPEATS", "3")))
    parser.add_argument("--json", help="where the figures go (default: bench/name_shapes.json "
                                       "in quillmark's build directory)")
    parser.add_argument("--work-base", default=os.environ.get("QUILLMARK_BENCH_DIR")
                        or tempfile.gettempdir())
    parser.add_argument("--report", metavar="JSON",
                        help="print the tables of an earlier run's figures, and run nothing")
    args = parser.parse_args()
    if args.json is None:
        build = os.path.dirname(os.path.dirname(os.path.abspath(args.quillmark)))
        args.json = os.path.join(build, "bench", "name_shapes.json")
    return args


def counts_of(text):
    return sorted({int(count) for count in text.split(",") if count.strip()})


# --- the archives -------------------------------------------------------------------------

def archive_bytes():
    """One small archive (a deflated note and the old comment); every file is a copy."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("NOTE.TXT", "A short note.\r\n" * 4)
        archive.comment = whole_job.OLD_COMMENT
    return buffer.getvalue()


def quillmark_result(content):
    """The bytes QUILLMARK must leave: the archive up to its comment's length unchanged,
    then the new length and comment."""
    kept = len(content) - len(whole_job.OLD_COMMENT) - 2
    return content[:kept] + struct.pack("<H", len(whole_job.NEW_COMMENT)) + whole_job.NEW_COMMENT


def python_result(content):
    buffer = io.BytesIO(content)
    with zipfile.ZipFile(buffer, "a") as archive:
        archive.comment = whole_job.NEW_COMMENT
    return buffer.getvalue()


def make_directory(directory, names, content):
    """The one archive under every name, written back before the run. Each (count, shape)
    has one such directory for the whole benchmark, put back after every run (removing
    100,000 files takes some 20 s here, putting their bytes back 2 s)."""
    os.makedirs(directory)
    for name in names:
        with open(os.path.join(directory, name), "wb") as file:
            file.write(content)
    os.sync()


def check_and_restore(tool, directory, names, content, expected):
    """How many archives hold the new comment; each one changed is then put back to the
    original bytes in place, so the next run finds the same files, written back. An archive
    must be either untouched or, where `expected` is given, exactly those bytes; otherwise
    it must still hold the same entries and the new comment. Anything else stops the
    benchmark."""
    changed = 0
    entries = [(i.filename, i.CRC, i.file_size)
               for i in zipfile.ZipFile(io.BytesIO(content)).infolist()]
    for name in names:
        descriptor = os.open(os.path.join(directory, name), os.O_RDWR)
        try:
            data = os.pread(descriptor, 1 << 16, 0)
            if data == content:
                continue
            if data != expected:
                if expected is not None:
                    whole_job.fail(f"{tool}: {name} is not the original with the new comment")
                with zipfile.ZipFile(io.BytesIO(data)) as archive:
                    if [(i.filename, i.CRC, i.file_size) for i in archive.infolist()] != entries:
                        whole_job.fail(f"{tool}: {name} no longer holds the same entries")
                    if archive.comment != whole_job.NEW_COMMENT:
                        whole_job.fail(f"{tool}: {name} has comment {archive.comment[:60]!r}")
            changed += 1
            os.pwrite(descriptor, content, 0)
            os.ftruncate(descriptor, len(content))
        finally:
            os.close(descriptor)
    os.sync()
    return changed


# --- watching the working directory -------------------------------------------------------

IN_OPEN, IN_CLOSE_WRITE, IN_MOVED_TO, IN_CREATE, IN_DELETE = 0x20, 0x8, 0x80, 0x100, 0x200
IN_Q_OVERFLOW = 0x4000
LISTING_NAME = "NAMES.TMP"
_libc = ctypes.CDLL(None, use_errno=True)


def tree_processor_ns(pid):
    """Processor time so far of a process, all its threads and all its descendants, in
    nanoseconds (the scheduler's own count, not rounded to clock ticks)."""
    total = 0
    pending = [pid]
    while pending:
        pid = pending.pop()
        try:
            for task in os.listdir(f"/proc/{pid}/task"):
                with open(f"/proc/{pid}/task/{task}/schedstat") as file:
                    total += int(file.read().split()[0])
        except (OSError, ValueError):
            continue
        pending.extend(children_of(pid))
    return total


class DirectoryEvents:
    """The names opened, written, moved in and removed in one directory, each with the
    monotonic time it was seen (inotify); at each event on the listing also the processor
    time of the run's process tree (`root`, or the pid in `root_file` once it is there).
    Nothing in the directory is touched."""

    MASK = IN_OPEN | IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE

    def __init__(self, directory, root_file=None):
        self.root = None
        self.root_file = root_file
        self.descriptor = _libc.inotify_init1(os.O_CLOEXEC | os.O_NONBLOCK)
        if self.descriptor < 0:
            whole_job.fail(f"inotify: {os.strerror(ctypes.get_errno())}")
        if _libc.inotify_add_watch(self.descriptor, os.fsencode(directory), self.MASK) < 0:
            whole_job.fail(f"inotify on {directory}: {os.strerror(ctypes.get_errno())}")
        self.events = []
        self.overflowed = False
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        poller = select.poll()
        poller.register(self.descriptor, select.POLLIN)
        while True:
            ready = poller.poll(50)
            seen = time.monotonic()
            if ready:
                self._take(seen)
            elif self._stop.is_set():
                return  # everything queued before the stop has been read

    def _take(self, seen):
        try:
            data = os.read(self.descriptor, 1 << 16)
        except BlockingIOError:
            return
        offset = 0
        while offset < len(data):
            _, mask, _, length = struct.unpack_from("iIII", data, offset)
            name = data[offset + 16:offset + 16 + length].rstrip(b"\0").decode(errors="replace")
            offset += 16 + length
            if mask & IN_Q_OVERFLOW:
                self.overflowed = True
            processor = None
            if name.upper() == LISTING_NAME and self._root() is not None:
                processor = tree_processor_ns(self.root)
            self.events.append((seen, mask, name, processor))

    def _root(self):
        if self.root is None and self.root_file and os.path.exists(self.root_file):
            with open(self.root_file) as file:
                self.root = int(file.read())
        return self.root

    def close(self):
        self._stop.set()
        self._thread.join()
        os.close(self.descriptor)
        if self.overflowed:
            whole_job.fail("inotify's queue overflowed; the run's phases are not known")
        return self.events


def listing_phases(events):
    """(listing made, listing opened, listing removed), each as (time, processor ns): the
    listing is made when NAMES.TMP is closed after writing or moved in under its name,
    opened by the job when the pause after it ends, removed when the last archive is done."""
    made = opened = removed = None
    for seen, mask, name, processor in events:
        if name.upper() != LISTING_NAME:
            continue
        if opened is None and mask & (IN_CLOSE_WRITE | IN_MOVED_TO):
            made = (seen, processor)
        elif made is not None and opened is None and mask & IN_OPEN:
            opened = (seen, processor)
        elif opened is not None and mask & IN_DELETE:
            removed = (seen, processor)
    if None in (made, opened, removed):
        whole_job.fail("the listing NAMES.TMP was not seen made, opened and removed "
                       f"({made}, {opened}, {removed})")
    return made, opened, removed


# --- peak memory of a process tree --------------------------------------------------------

def process_status(pid):
    """(VmHWM, VmRSS) in KB and the command line; None once the process is gone (or is a
    zombie, whose memory is released)."""
    try:
        with open(f"/proc/{pid}/status") as file:
            fields = dict(line.split(":", 1) for line in file if ":" in line)
        with open(f"/proc/{pid}/cmdline", "rb") as file:
            command_line = file.read()
    except (OSError, ValueError):
        return None
    if "VmHWM" not in fields:
        return None
    return int(fields["VmHWM"].split()[0]), int(fields["VmRSS"].split()[0]), command_line


def children_of(pid):
    children = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as file:
                children.extend(int(child) for child in file.read().split())
    except OSError:
        pass
    return children


class TreeMemory:
    """Samples a process and all its descendants every SAMPLE_SECONDS until told to stop.
    Per process its own peak (VmHWM, the kernel's high-water mark of its resident set) as
    last seen under its last command line (a child seen before its exec carries its
    parent's memory, and is counted under the program it became); and the largest sum of
    resident sets (VmRSS) seen at one moment. The sum of the peaks is an upper bound of the
    tree's true peak (the peaks need not coincide), the sampled sum a lower bound (a peak
    between samples is missed); a process that lives under 10 ms may be missed."""

    def __init__(self, pid, command):
        self.root = pid
        self.command = b"\0".join(os.fsencode(word) for word in command) + b"\0"
        self.peaks = {}  # pid -> (command line, VmHWM KB)
        self.simultaneous_kb = 0
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            self._sample()
            self._stop.wait(SAMPLE_SECONDS)

    def _sample(self):
        resident = 0
        pending = [self.root]
        while pending:
            pid = pending.pop()
            status = process_status(pid)
            if status is None:
                continue
            peak, rss, command_line = status
            if pid == self.root and command_line != self.command:
                continue  # not yet the program: the benchmark's own copy before exec
            previous = self.peaks.get(pid)
            if previous and previous[0] == command_line:
                peak = max(peak, previous[1])
            self.peaks[pid] = (command_line, peak)
            resident += rss
            pending.extend(children_of(pid))
        self.simultaneous_kb = max(self.simultaneous_kb, resident)

    def stop(self):
        self._stop.set()
        self._thread.join()
        return {"own_peak_kb": self.peaks.get(self.root, (b"", 0))[1],
                "sum_of_peaks_kb": sum(peak for _, peak in self.peaks.values()),
                "simultaneous_kb": self.simultaneous_kb,
                "processes": len(self.peaks),
                "names": sorted({os.path.basename(line.split(b"\0")[0]).decode(errors="replace")
                                 for line, _ in self.peaks.values()})}


# --- running ------------------------------------------------------------------------------

def run_unattended(command, cwd, stdout_path, watch=None, environment=None):
    """Runs command in a new session (no terminal), stdin from /dev/null, stdout to a
    file, its process tree sampled and `watch` (a directory) watched. Returns a dict:
    seconds (wall), processor (user + system of it and the children it waited for),
    memory, start, and the directory's events."""
    events = DirectoryEvents(watch) if watch else None
    with open(stdout_path, "wb") as stdout, open(stdout_path + ".err", "wb") as stderr:
        start = time.monotonic()
        process = subprocess.Popen(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=stdout,
                                   stderr=stderr, start_new_session=True, env=environment)
        if events:
            events.root = process.pid
        memory = TreeMemory(process.pid, command)
        _, status, usage = os.wait4(process.pid, 0)
        seconds = time.monotonic() - start
        process.returncode = os.waitstatus_to_exitcode(status)
    result = {"seconds": seconds, "processor": usage.ru_utime + usage.ru_stime,
              "memory": memory.stop(), "start": start,
              "events": events.close() if events else None}
    if process.returncode != 0:
        errors = open(stdout_path + ".err", "rb").read().decode(errors="replace")
        whole_job.fail(f"{command[0]} exited with {process.returncode}: {errors[-500:]}")
    return result


# Runs in the tmux window: starts the program (which keeps the window's terminal and its
# foreground), waits for it and writes its start, end, status and processor time.
LAUNCHER = """
import json, os, sys, time
result, command = sys.argv[1], sys.argv[2:]
start = time.monotonic()
pid = os.posix_spawn(command[0], command, os.environ)
with open(result + ".pid.new", "w") as file:
    file.write(str(pid))
os.rename(result + ".pid.new", result + ".pid")
_, status, usage = os.wait4(pid, 0)
end = time.monotonic()
with open(result + ".new", "w") as file:
    json.dump({"start": start, "end": end, "status": os.waitstatus_to_exitcode(status),
               "processor": usage.ru_utime + usage.ru_stime}, file)
os.rename(result + ".new", result)
"""


def run_in_tmux(command, cwd, control, watch):
    """Runs command in a window of a private tmux server of TERMINAL_COLUMNS x TERMINAL_ROWS
    (no status line) and waits for it to end; the same dict as run_unattended, without
    memory."""
    socket = f"qmbench-{os.getpid()}"
    result_path = os.path.join(control, "tmux-result.json")
    for old in (result_path, result_path + ".pid"):
        if os.path.exists(old):
            os.remove(old)
    environment = [f"{key}={value}" for key, value in ENVIRONMENT.items()] + ["TERM=screen"]
    window = shlex.join(["env", "-i", *environment, sys.executable, "-c", LAUNCHER,
                         result_path, *command])
    tmux = ["tmux", "-u", "-L", socket, "-f", "/dev/null"]
    events = DirectoryEvents(watch, root_file=result_path + ".pid")
    try:
        subprocess.run(tmux + ["start-server", ";", "set", "-g", "status", "off", ";",
                               "set", "-g", "escape-time", "0", ";",
                               "new-session", "-d", "-s", "bench", "-c", cwd,
                               "-x", str(TERMINAL_COLUMNS), "-y", str(TERMINAL_ROWS), window],
                       check=True, stdin=subprocess.DEVNULL)
        deadline = time.monotonic() + RUN_TIMEOUT_SECONDS
        while not os.path.exists(result_path):
            if time.monotonic() > deadline:
                whole_job.fail("the run in tmux did not end")
            time.sleep(0.02)
    finally:
        subprocess.run(tmux + ["kill-server"], stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        observed = events.close()
    with open(result_path) as file:
        result = json.load(file)
    if result["status"] != 0:
        whole_job.fail(f"{command[0]} exited with {result['status']} in tmux")
    return {"seconds": result["end"] - result["start"], "processor": result["processor"],
            "memory": None, "start": result["start"], "events": observed}


def work_of(run):
    """The run's work: from its start to the listing made, and from the listing opened
    (the pause over) to its removal (the last archive done). Returns (seconds, processor
    seconds in the same stretches, or None where the process was not known in time)."""
    made, opened, removed = listing_phases(run["events"])
    seconds = (made[0] - run["start"]) + (removed[0] - opened[0])
    if None in (made[1], opened[1], removed[1]):
        return seconds, None
    return seconds, (made[1] + removed[1] - opened[1]) / 1e9


def run_quillmark(quillmark, work, directory, terminal):
    """The job over `directory` from `work`, whose LIST.TXT names CMT and the directory."""
    with open(os.path.join(work, "LIST.TXT"), "wb") as file:
        file.write(b"CMT\r\n" + os.path.basename(directory).encode() + b"\r\n")
    command = [quillmark, "LIST.TXT"]
    if terminal:
        run = run_in_tmux(command, work, os.path.dirname(work), work)
    else:
        run = run_unattended(command, work, os.path.join(os.path.dirname(work), "quillmark.out"),
                             watch=work, environment=ENVIRONMENT)
    run["work"], run["processor_work"] = work_of(run)
    del run["events"]
    return run


# The loop writes when it began (after its interpreter's start and imports) and ended.
PYTHON_LOOP = """
import os, sys, time, zipfile
start = time.monotonic()
comment = open(sys.argv[1], "rb").read()
for name in sorted(os.listdir(".")):
    with zipfile.ZipFile(name, "a") as archive:
        archive.comment = comment
print(start, time.monotonic())
"""


def run_python_loop(work, directory):
    """One Python process; its work is the loop's own time (the listing included), which
    leaves out the interpreter's start and end."""
    comment = os.path.join(work, "CMT", "QUILLMRK.CMT")
    output = os.path.join(os.path.dirname(work), "python.out")
    run = run_unattended([sys.executable, "-c", PYTHON_LOOP, comment], directory, output)
    with open(output) as file:
        start, end = (float(word) for word in file.read().split())
    run["work"] = end - start
    return run


def run_zip_loop(work, directory):
    loop = 'for f in *; do zip -q -z "$f" < "$1"; done'
    return run_unattended(["bash", "-c", loop, "zip-loop", os.path.join(work, "zip-comment.txt")],
                          directory, os.path.join(os.path.dirname(work), "zip-loop.out"))


# --- the report ---------------------------------------------------------------------------

def mean_range(values, digits=3):
    return (f"{statistics.fmean(values):.{digits}f} "
            f"({min(values):.{digits}f}–{max(values):.{digits}f})")


def known_mean(values):
    """The mean, or None where a figure is missing."""
    return None if not values or None in values else statistics.fmean(values)


def shown(value, digits=3):
    return "n/a" if value is None else f"{value:.{digits}f}"


def verdict(value, goal):
    return "met" if value <= goal else "NOT met"


def figures(runs, count, shape, tool, key):
    return [run[key] for run in runs
            if run["count"] == count and run["shape"] == shape and run["tool"] == tool]


def print_report(results):
    runs, counts = results["runs"], results["counts"]
    print(f"\n{results['date']}, {results['machine']}, load average "
          f"{results['load_before']:.1f} before, {results['load_after']:.1f} after; "
          f"{results['repeats']} repeats, interleaved; milliseconds per archive, mean (range)")

    print("\nUnattended, cost per archive: QUILLMARK's work (its run with the fixed pauses taken "
          "out: see the top of bench/name_shapes.py) against one Python zipfile loop")
    print("| archives | names | quillmark | its whole run, check | its processor time "
          "| python loop | quillmark ÷ python | goal | |")
    print("|---|---|---|---|---|---|---|---|---|")
    for count in counts:
        for shape in SHAPES:
            quill = figures(runs, count, shape, "quillmark", "per_archive_ms")
            whole = figures(runs, count, shape, "quillmark", "whole_run_per_archive_ms")
            processor = figures(runs, count, shape, "quillmark", "processor_per_archive_ms")
            python = figures(runs, count, shape, "python", "per_archive_ms")
            ratios = [q / p for q, p in zip(quill, python)]
            ratio = statistics.fmean(quill) / statistics.fmean(python)
            print(f"| {count} | {shape} | {mean_range(quill)} | {mean_range(whole)} "
                  f"| {shown(known_mean(processor))} | {mean_range(python)} "
                  f"| {ratio:.2f} ({min(ratios):.2f}–{max(ratios):.2f}) "
                  f"| ≤ {PYTHON_RATIO_GOAL} | {verdict(ratio, PYTHON_RATIO_GOAL)} |")
    zip_rows = [(count, shape) for count in counts for shape in SHAPES
                if figures(runs, count, shape, "zip", "per_archive_ms")]
    if zip_rows:
        print("(The zip -z loop, last repeat, for reference: " + "; ".join(
            f"{count} {shape} {figures(runs, count, shape, 'zip', 'per_archive_ms')[0]:.3f}"
            for count, shape in zip_rows) + ".)")

    first, last = counts[0], counts[-1]
    if first != last:
        def mean_of(count, shape, tool, key="per_archive_ms"):
            return known_mean(figures(runs, count, shape, tool, key))
        print(f"\nGrowth with the directory, unattended: cost per archive at {last} ÷ at {first}")
        print("| names | " + " | ".join(f"quillmark at {count}" for count in counts)
              + " | quillmark growth | its processor time's growth | python loop growth "
                "| goal | |")
        print("|---|" + "---|" * (len(counts) + 5))
        for shape in SHAPES:
            growth = mean_of(last, shape, "quillmark") / mean_of(first, shape, "quillmark")
            processor = None
            if None not in (mean_of(last, shape, "quillmark", "processor_per_archive_ms"),
                            mean_of(first, shape, "quillmark", "processor_per_archive_ms")):
                processor = (mean_of(last, shape, "quillmark", "processor_per_archive_ms")
                             / mean_of(first, shape, "quillmark", "processor_per_archive_ms"))
            python = mean_of(last, shape, "python") / mean_of(first, shape, "python")
            print(f"| {shape} | " + " | ".join(f"{mean_of(count, shape, 'quillmark'):.3f}"
                                                for count in counts)
                  + f" | {growth:.2f} | {shown(processor, 2)} | {python:.2f} | ≤ {GROWTH_GOAL} "
                    f"| {verdict(growth, GROWTH_GOAL)} |")
        zip_counts = sorted({count for count, _ in zip_rows})
        if len(zip_counts) > 1:
            print(f"(The zip -z loop's growth from {zip_counts[0]} to {zip_counts[-1]}: " + ", ".join(
                f"{shape} {mean_of(zip_counts[-1], shape, 'zip') / mean_of(zip_counts[0], shape, 'zip'):.2f}"
                for shape in SHAPES) + ".)")

    terminal_counts = [count for count in counts
                       if figures(runs, count, TERMINAL_SHAPE, "quillmark in tmux", "per_archive_ms")]
    if terminal_counts:
        print(f"\nOn a terminal (tmux, {TERMINAL_COLUMNS}x{TERMINAL_ROWS}) against unattended, "
              f"{TERMINAL_SHAPE} names, QUILLMARK's cost per archive")
        print("| archives | unattended | in tmux | its whole run, check | its processor time "
              "| tmux ÷ unattended | goal | |")
        print("|---|---|---|---|---|---|---|---|")
        for count in terminal_counts:
            alone = figures(runs, count, TERMINAL_SHAPE, "quillmark", "per_archive_ms")
            in_tmux = figures(runs, count, TERMINAL_SHAPE, "quillmark in tmux", "per_archive_ms")
            whole = figures(runs, count, TERMINAL_SHAPE, "quillmark in tmux",
                            "whole_run_per_archive_ms")
            processor = figures(runs, count, TERMINAL_SHAPE, "quillmark in tmux",
                                "processor_per_archive_ms")
            ratios = [t / a for t, a in zip(in_tmux, alone)]
            ratio = statistics.fmean(in_tmux) / statistics.fmean(alone)
            print(f"| {count} | {mean_range(alone)} | {mean_range(in_tmux)} | {mean_range(whole)} "
                  f"| {shown(known_mean(processor))} "
                  f"| {ratio:.2f} ({min(ratios):.2f}–{max(ratios):.2f}) | ≤ {TERMINAL_GOAL} "
                  f"| {verdict(ratio, TERMINAL_GOAL)} |")

    print(f"\nPeak memory of the whole run at {last} archives, {MEMORY_SHAPE} names, largest of "
          "the repeats (sampled every 10 ms; MB)")
    print("| | own peak | processes | sum of each one's peak | largest sum at one moment "
          "| ÷ python loop (sum of peaks) | goal | |")
    print("|---|---|---|---|---|---|---|---|")
    python_peak = max(figures(runs, last, MEMORY_SHAPE, "python", "memory"),
                      key=lambda memory: memory["sum_of_peaks_kb"])
    for tool in ("quillmark", "python"):
        memory = max(figures(runs, last, MEMORY_SHAPE, tool, "memory"),
                     key=lambda memory: memory["sum_of_peaks_kb"])
        total_mb = memory["sum_of_peaks_kb"] / 1024
        label = "quillmark" if tool == "quillmark" else "python loop"
        goal = (f"≤ {MEMORY_GOAL_MB:.0f} | {verdict(total_mb, MEMORY_GOAL_MB)}"
                if tool == "quillmark" else " | ")
        print(f"| {label} | {memory['own_peak_kb'] / 1024:.1f} "
              f"| {memory['processes']} ({', '.join(memory['names'])}) | {total_mb:.1f} "
              f"| {memory['simultaneous_kb'] / 1024:.1f} "
              f"| {memory['sum_of_peaks_kb'] / python_peak['sum_of_peaks_kb']:.2f} | {goal} |")
    print("(The sum of each process's peak is the one held to the goal: an upper bound of the "
          "tree's peak, as the peaks need not fall at the same moment.)")


# --- the run ------------------------------------------------------------------------------

def main():
    args = parse_arguments()
    if args.report:
        with open(args.report) as file:
            print_report(json.load(file))
        return 0
    counts = counts_of(args.counts)
    terminal_counts = set(counts_of(args.terminal_counts)) & set(counts)
    zip_counts = set(counts_of(args.zip_counts)) & set(counts)
    if not os.access(args.quillmark, os.X_OK):
        whole_job.fail(f"{args.quillmark} is not built (run `make bench`)")
    for tool in ["zip"] * bool(zip_counts) + ["tmux"] * bool(terminal_counts):
        if shutil.which(tool) is None:
            whole_job.fail(f"{tool} is not installed (scripts/install-deps)")
    args.quillmark = os.path.abspath(args.quillmark)
    scratch = tempfile.mkdtemp(prefix="qmshape", dir=args.work_base)
    ENVIRONMENT["XDG_STATE_HOME"] = whole_job.use_scratch_state(scratch)
    work = os.path.join(scratch, "work")  # the job's working directory, watched
    content = archive_bytes()
    expected = {"quillmark": quillmark_result(content), "python": python_result(content),
                "zip": None}
    results = {"date": datetime.datetime.now().isoformat(timespec="seconds"),
               "machine": f"{platform.machine()}, {os.cpu_count()} processors",
               "load_before": os.getloadavg()[0], "repeats": args.repeats, "counts": counts,
               "terminal_counts": sorted(terminal_counts), "runs": [], "empty_runs": []}
    started = time.monotonic()
    try:
        os.makedirs(os.path.join(work, "CMT"))
        with open(os.path.join(work, "CMT", "QUILLMRK.CMT"), "wb") as file:
            file.write(whole_job.NEW_COMMENT)
        with open(os.path.join(work, "zip-comment.txt"), "wb") as file:
            file.write(whole_job.ZIP_COMMENT_INPUT)
        empty = os.path.join(work, "EMPTY")
        os.makedirs(empty)
        print(f"per-archive benchmark in {scratch}: counts {counts}, {args.repeats} repeats",
              flush=True)
        for repeat in range(args.repeats):
            last_repeat = repeat == args.repeats - 1
            # The fixed part of this repeat's runs: the job over an empty directory, and
            # the Python loop's start is taken out next to each of its runs.
            baseline = {"quillmark": run_quillmark(args.quillmark, work, empty, False)}
            if terminal_counts:
                baseline["quillmark in tmux"] = run_quillmark(args.quillmark, work, empty, True)
            for tool, run in baseline.items():
                results["empty_runs"].append({"repeat": repeat, "tool": tool,
                                              **{k: run[k] for k in ("seconds", "work",
                                                                     "processor",
                                                                     "processor_work")}})
            for count in counts:
                for shape in SHAPES:
                    names = [SHAPES[shape](index) for index in range(1, count + 1)]
                    directory = os.path.join(work, f"{DIRECTORY_LETTERS[shape]}{count}")
                    if repeat == 0:
                        make_directory(directory, names, content)
                    tools = ["quillmark"]
                    if shape == TERMINAL_SHAPE and count in terminal_counts:
                        tools.append("quillmark in tmux")
                    tools.append("python")
                    if last_repeat and count in zip_counts:
                        tools.append("zip")  # last: its files are new ones, not the originals
                    line = []
                    for tool in tools:
                        if tool.startswith("quillmark"):
                            run = run_quillmark(args.quillmark, work, directory,
                                                tool != "quillmark")
                        elif tool == "python":
                            run = run_python_loop(work, directory)
                        else:
                            run = run_zip_loop(work, directory)
                        reached = check_and_restore(tool, directory, names, content,
                                                    expected[tool.split()[0]])
                        if reached == 0 or (not tool.startswith("quillmark") and reached != count):
                            whole_job.fail(f"{tool} changed {reached} of {count} archives "
                                           f"({shape})")
                        record = {"repeat": repeat, "count": count, "shape": shape, "tool": tool,
                                  "reached": reached, "seconds": run["seconds"],
                                  "processor": run["processor"], "memory": run["memory"]}
                        if tool.startswith("quillmark"):
                            base = baseline[tool]
                            record["work"] = run["work"]
                            record["per_archive_ms"] = (run["work"] - base["work"]) / reached * 1000
                            record["whole_run_per_archive_ms"] = (
                                (run["seconds"] - base["seconds"]) / reached * 1000)
                            record["processor_per_archive_ms"] = None
                            if None not in (run["processor_work"], base["processor_work"]):
                                record["processor_per_archive_ms"] = (
                                    (run["processor_work"] - base["processor_work"])
                                    / reached * 1000)
                            record["whole_run_processor_per_archive_ms"] = (
                                (run["processor"] - base["processor"]) / reached * 1000)
                        elif tool == "python":
                            # The same loop over an empty directory: its whole run less
                            # this one's is a check of the loop's own time.
                            start = run_python_loop(work, empty)
                            record["work"] = run["work"]
                            record["per_archive_ms"] = (run["work"] - start["work"]) / count * 1000
                            record["whole_run_per_archive_ms"] = (
                                (run["seconds"] - start["seconds"]) / count * 1000)
                            record["processor_per_archive_ms"] = (
                                (run["processor"] - start["processor"]) / count * 1000)
                        else:
                            record["per_archive_ms"] = run["seconds"] / count * 1000
                        results["runs"].append(record)
                        line.append(f"{tool} {record['per_archive_ms']:.3f}")
                    if last_repeat:
                        shutil.rmtree(directory)
                        os.sync()
                    print(f"  repeat {repeat + 1}, {count} {shape}: " + ", ".join(line)
                          + f" ms/archive ({time.monotonic() - started:.0f} s)", flush=True)
        results["load_after"] = os.getloadavg()[0]
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    results["seconds"] = time.monotonic() - started
    os.makedirs(os.path.dirname(args.json), exist_ok=True)
    with open(args.json, "w") as out:
        json.dump(results, out, indent=1)
    print_report(results)
    print(f"\n(figures in {args.json}; {results['seconds'] / 60:.1f} minutes)")


if __name__ == "__main__":
    sys.exit(main())
