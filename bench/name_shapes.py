#!/usr/bin/env python3
"""Directory-size benchmark: `quillmark LIST` over 1,000, 8,000 and 20,000 small archives in
one directory, for three shapes of name (upper-case 8.3, lower-case, long names that need
aliases) and once more with the archive directory as the working directory, against a
shell loop of `zip -z` and a one-process Python zipfile loop over copies of the same
archives, in one run.

QUILLMARK's cost per archive is its run's time less the same run over an empty directory
(the pauses and the closing message every job has), divided by the archives it reached.
The growth is a shape's cost per archive at the largest count over that at the smallest."""

import argparse
import io
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import whole_job  # noqa: E402  (the shared runners, checks and peak-memory reader)

# The shapes of name: how archive number `index` is called on disk.
SHAPES = {
    "upper 8.3": lambda index: f"A{index:05d}.ZIP",
    "lower case": lambda index: f"a{index:05d}.zip",
    "long (alias)": lambda index: f"my long archive {index:05d}.zip",
}
# The working-directory case uses this shape: the usual spelling on this host.
WORKING_DIRECTORY_SHAPE = "lower case"


def parse_arguments():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quillmark", default=os.path.join(root, "build-bench/bin/quillmark"))
    parser.add_argument("--counts", default=os.environ.get("QUILLMARK_BENCH_COUNTS",
                                                           "1000,8000,20000"),
                        help="comma-separated archive counts (default 1000,8000,20000; "
                             "$QUILLMARK_BENCH_COUNTS)")
    parser.add_argument("--repeats", type=int, default=1,
                        help="repeats of every case; a count under 5,000 is repeated at least "
                             "as often as it takes to reach 5,000 archives in all")
    parser.add_argument("--work-base", default=os.environ.get("QUILLMARK_BENCH_DIR")
                        or tempfile.gettempdir())
    return parser.parse_args()


def archive_bytes():
    """One small archive (a deflated note and the old comment); every file is a copy."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("NOTE.TXT", "A short note.\r\n" * 4)
        archive.comment = whole_job.OLD_COMMENT
    return buffer.getvalue()


def repeats_for(count, repeats):
    """A run's pauses end on clock ticks (55 ms), so one run is good to about a tick: over
    1,000 archives that is 0.05 ms each, as much as the differences looked for. Small
    counts are repeated until some 5,000 archives have been measured in all."""
    return max(repeats, -(-5000 // count))


def make_directory(directory, names, content):
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    for name in names:
        with open(os.path.join(directory, name), "wb") as file:
            file.write(content)
    # Written back now, not during the run that is timed next.
    os.sync()


def count_changed(directory, names, content):
    """How many archives carry the new comment; fails on any other change, so a tool that
    touched an archive wrongly stops the benchmark."""
    changed = 0
    expected = zipfile.ZipFile(io.BytesIO(content)).infolist()
    kept = len(content) - len(whole_job.OLD_COMMENT) - 2
    for name in names:
        path = os.path.join(directory, name)
        with open(path, "rb") as file:
            data = file.read()
        if data == content:
            continue
        with zipfile.ZipFile(io.BytesIO(data)) as archive:
            entries = [(i.filename, i.CRC, i.file_size) for i in archive.infolist()]
            if entries != [(i.filename, i.CRC, i.file_size) for i in expected]:
                whole_job.fail(f"{name} no longer holds the same entries")
            if archive.comment != whole_job.NEW_COMMENT:
                whole_job.fail(f"{name} has comment {archive.comment[:60]!r}")
        changed += 1
    return changed


def run_quillmark(quillmark, work, directory, in_working_directory):
    """The job over `directory`: from `work` (list file LIST.TXT naming CMT and the
    directory), or from the directory itself (comment file and list file beside the
    archives, both named ".")."""
    if in_working_directory:
        shutil.copyfile(os.path.join(work, "CMT", "QUILLMRK.CMT"),
                        os.path.join(directory, "QUILLMRK.CMT"))
        listing, cwd = b".\r\n.\r\n", directory
    else:
        listing, cwd = b"CMT\r\n" + os.path.basename(directory).encode() + b"\r\n", work
    with open(os.path.join(cwd, "LIST.TXT"), "wb") as file:
        file.write(listing)
    seconds, processor, own_peak, resident_peak = whole_job.run_measured(
        [quillmark, "LIST.TXT"], cwd, os.path.join(work, "quillmark.out"), sample_own_peak=True)
    for leftover in ("LIST.TXT", "QUILLMRK.CMT", "NAMES.TMP"):
        if in_working_directory and os.path.exists(os.path.join(directory, leftover)):
            os.remove(os.path.join(directory, leftover))
    return seconds, processor, own_peak, resident_peak


def run_zip_loop(work, directory):
    loop = 'for f in *; do zip -q -z "$f" < "$1"; done'
    seconds, _, _, _ = whole_job.run_measured(
        ["bash", "-c", loop, "zip-loop", os.path.join(work, "zip-comment.txt")], directory,
        os.path.join(work, "zip-loop.out"), sample_own_peak=False)
    return seconds


PYTHON_LOOP = """
import os, sys, zipfile
comment = open(sys.argv[1], "rb").read()
for name in sorted(os.listdir(".")):
    with zipfile.ZipFile(name, "a") as archive:
        archive.comment = comment
"""


def run_python_loop(work, directory):
    """One Python process replacing every comment with zipfile (the interpreter's start is
    taken out by timing the same loop over an empty directory)."""
    comment = os.path.join(work, "CMT", "QUILLMRK.CMT")
    seconds, _, _, _ = whole_job.run_measured([sys.executable, "-c", PYTHON_LOOP, comment],
                                           directory, os.path.join(work, "python.out"),
                                           sample_own_peak=False)
    return seconds


def main():
    args = parse_arguments()
    counts = sorted(int(count) for count in args.counts.split(",") if count)
    if not os.access(args.quillmark, os.X_OK):
        whole_job.fail(f"{args.quillmark} is not built (run `make bench`)")
    if shutil.which("zip") is None:
        whole_job.fail("zip is not installed (scripts/install-deps)")
    work = tempfile.mkdtemp(prefix="qmshape", dir=args.work_base)
    content = archive_bytes()
    load_before = os.getloadavg()
    empty_runs = {}
    rows = []  # (count, case label, quillmark ms, zip ms, python ms, reached, peak kB)
    try:
        os.makedirs(os.path.join(work, "CMT"))
        empty = os.path.join(work, "EMPTY")
        os.makedirs(empty)
        with open(os.path.join(work, "CMT", "QUILLMRK.CMT"), "wb") as file:
            file.write(whole_job.NEW_COMMENT)
        with open(os.path.join(work, "zip-comment.txt"), "wb") as file:
            file.write(whole_job.ZIP_COMMENT_INPUT)
        cases = [(label, label, False) for label in SHAPES]
        cases.append((WORKING_DIRECTORY_SHAPE, f"{WORKING_DIRECTORY_SHAPE}, cd to it", True))
        print(f"name-shape benchmark in {work}: counts {counts}, {args.repeats} repeat(s)",
              flush=True)
        for count in counts:
            for shape, label, in_working_directory in cases:
                names = [SHAPES[shape](index) for index in range(1, count + 1)]
                measured = {"quillmark": [], "processor": [], "zip": [], "python": []}
                reached, peak, resident = 0, 0, 0
                for repeat in range(repeats_for(count, args.repeats)):
                    # An empty run per count and kind of case, next to the runs it is
                    # taken from, so that a change of load touches both alike.
                    key = (count, in_working_directory, repeat)
                    if key not in empty_runs:
                        make_directory(empty, [], content)
                        empty_runs[key] = run_quillmark(args.quillmark, work, empty,
                                                        in_working_directory)[:2]
                    empty_seconds, empty_processor = empty_runs[key]
                    directory = os.path.join(work, "ARCHIVES")
                    make_directory(directory, names, content)
                    seconds, processor, own_peak, resident_peak = run_quillmark(
                        args.quillmark, work, directory, in_working_directory)
                    reached = count_changed(directory, names, content)
                    if reached == 0:
                        whole_job.fail(f"quillmark reached no archive ({label}, {count})")
                    measured["quillmark"].append((seconds - empty_seconds) / reached * 1000)
                    measured["processor"].append((processor - empty_processor) / reached * 1000)
                    peak = max(peak, own_peak)
                    resident = max(resident, resident_peak)

                    make_directory(directory, names, content)
                    zip_seconds = run_zip_loop(work, directory)
                    if count_changed(directory, names, content) != count:
                        whole_job.fail(f"the zip -z loop missed archives ({label}, {count})")
                    measured["zip"].append(zip_seconds / count * 1000)

                    make_directory(directory, names, content)
                    python_seconds = run_python_loop(work, directory)
                    if count_changed(directory, names, content) != count:
                        whole_job.fail(f"the Python loop missed archives ({label}, {count})")
                    python_empty = run_python_loop(work, empty)
                    measured["python"].append((python_seconds - python_empty) / count * 1000)
                    shutil.rmtree(directory)
                row = (count, label, *(statistics.fmean(measured[tool])
                                       for tool in ("quillmark", "zip", "python", "processor")),
                       reached, peak, resident, len(measured["quillmark"]),
                       min(measured["quillmark"]), max(measured["quillmark"]))
                rows.append(row)
                print(f"  {count} {label}: quillmark {row[2]:.3f} ms/archive "
                      f"({reached} reached, processor {row[5]:.3f}), zip -z {row[3]:.3f}, "
                      f"python {row[4]:.3f}", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    load_after = os.getloadavg()
    print(f"\n{time.strftime('%Y-%m-%d %H:%M')}, {os.cpu_count()} processors, load average "
          f"{load_before[0]:.1f} before, {load_after[0]:.1f} after")
    print("\n| archives | names | runs | quillmark ms/archive (range) | zip -z loop "
          "| python loop | quillmark / zip -z | quillmark processor ms/archive | reached "
          "| peak RSS: quillmark, its interpreter |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for (count, label, quill, zip_ms, python_ms, processor, reached, peak, resident, runs,
         low, high) in rows:
        print(f"| {count} | {label} | {runs} | {quill:.3f} ({low:.3f}–{high:.3f}) "
              f"| {zip_ms:.3f} | {python_ms:.3f} | {quill / zip_ms:.2f} | {processor:.3f} "
              f"| {reached} | {peak / 1024:.1f}, {resident / 1024:.1f} MB |")
    if len(counts) > 1:
        print(f"\n| names | quillmark growth {counts[0]} to {counts[-1]} "
              f"| its processor time's growth | zip -z loop growth |")
        print("|---|---|---|---|")
        for _, label, _ in cases:
            first = next(r for r in rows if r[0] == counts[0] and r[1] == label)
            last = next(r for r in rows if r[0] == counts[-1] and r[1] == label)
            print(f"| {label} | {last[2] / first[2]:.2f} | {last[5] / first[5]:.2f} "
                  f"| {last[3] / first[3]:.2f} |")


if __name__ == "__main__":
    sys.exit(main())
