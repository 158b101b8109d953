#!/usr/bin/env python3
"""Whole-job benchmark: `quillmark LIST` over a directory of many small archives and over
one holding a large archive, against a shell loop of `zip -z` over copies of the same
archives, in one run. QUILLMARK's cost per archive is its run's time less the same run over
an empty directory (which carries the pauses and the closing message every job has).

Every run is checked: each archive must carry the new comment and keep its entries."""

import argparse
import datetime
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import zipfile

# The comment file holds CR LF line ends and no final line end; zip -z, reading its
# comment from a pipe, turns LF into CR LF and drops the last one, so both tools store
# the same bytes.
NEW_COMMENT = b"QUILLMARK whole-job benchmark\r\nThe new comment, from QUILLMRK.CMT"
ZIP_COMMENT_INPUT = NEW_COMMENT.replace(b"\r\n", b"\n") + b"\n"
OLD_COMMENT = b"The old comment, which every run must replace"
LARGE_SPACE_NEEDED_BYTES = 4 * 1024**3
MEGABYTE = 1024 * 1024
TIME_PROGRAM = "/usr/bin/time"
ALONE_RUNS = 50


def parse_arguments():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quillmark", default=os.path.join(root, "build-bench/bin/quillmark"))
    parser.add_argument("--small-count", type=int, default=2000)
    parser.add_argument("--large-megabytes", type=int, default=1024)
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--json", help="where the figures go (default: bench/whole_job.json "
                                       "in quillmark's build directory)")
    parser.add_argument("--work-base", default=os.environ.get("QUILLMARK_BENCH_DIR")
                        or tempfile.gettempdir())
    args = parser.parse_args()
    args.quillmark = os.path.abspath(args.quillmark)  # the runs start in other directories
    if args.json is None:
        build = os.path.dirname(os.path.dirname(os.path.abspath(args.quillmark)))
        args.json = os.path.join(build, "bench", "whole_job.json")
    return args


def fail(message):
    raise SystemExit(f"whole-job benchmark: {message}")


def use_scratch_state(scratch):
    """Points the program's run journal (XDG_STATE_HOME) into the scratch tree `scratch`, for
    every run started from here on, so that the runs measured never write the user's own
    state directory. Returns the directory."""
    state = os.path.join(scratch, "state")
    os.makedirs(state, mode=0o700, exist_ok=True)
    os.environ["XDG_STATE_HOME"] = state
    return state


# --- the archives -------------------------------------------------------------------------

def make_small_archives(directory, count):
    os.makedirs(directory)
    names = []
    for index in range(1, count + 1):
        name = f"A{index:04d}.ZIP"
        with zipfile.ZipFile(os.path.join(directory, name), "w", zipfile.ZIP_DEFLATED) as archive:
            archive.writestr(f"NOTE{index % 10}.TXT", f"Archive {index}: a short note.\r\n" * 4)
            archive.comment = OLD_COMMENT
        names.append(name)
    return names


def make_large_archive(directory, megabytes):
    """A stored entry of zeros from a sparse file, so making it is quick."""
    os.makedirs(directory)
    source = os.path.join(directory, "BIG.BIN")
    with open(source, "wb") as file:
        file.truncate(megabytes * MEGABYTE)
    subprocess.run(["zip", "-q", "-0", "-j", os.path.join(directory, "BIG.ZIP"), source],
                   check=True)
    os.remove(source)
    with zipfile.ZipFile(os.path.join(directory, "BIG.ZIP"), "a") as archive:
        archive.comment = OLD_COMMENT
    return ["BIG.ZIP"]


def entries_of(path):
    with zipfile.ZipFile(path) as archive:
        entries = [(i.filename, i.CRC, i.file_size, i.compress_size) for i in archive.infolist()]
        return entries, archive.comment


def fresh_copy(master, names, target):
    shutil.rmtree(target, ignore_errors=True)
    os.makedirs(target)
    for name in names:
        shutil.copyfile(os.path.join(master, name), os.path.join(target, name))
    # Written back now, not during the run that is timed next.
    os.sync()


def verify(tool, master, names, directory, full_check):
    """Every archive carries the new comment and the master's entries. QUILLMARK works in
    place, so all but the end record's comment must be the master's bytes; full_check also
    reads every entry back through its CRC (slow on the large archive)."""
    for name in names:
        path = os.path.join(directory, name)
        expected_entries, _ = entries_of(os.path.join(master, name))
        entries, comment = entries_of(path)
        if comment != NEW_COMMENT:
            fail(f"{tool}: {name} has comment {comment[:60]!r}, not the new one")
        if entries != expected_entries:
            fail(f"{tool}: {name} no longer holds the same entries")
        if tool == "quillmark":
            kept = os.path.getsize(os.path.join(master, name)) - len(OLD_COMMENT) - 2
            if os.path.getsize(path) != kept + 2 + len(NEW_COMMENT):
                fail(f"quillmark: {name} has the wrong size")
            if kept < 64 * MEGABYTE and not same_prefix(os.path.join(master, name), path, kept):
                fail(f"quillmark: {name} changed before its comment")
        if full_check:
            with zipfile.ZipFile(path) as archive:
                if archive.testzip() is not None:
                    fail(f"{tool}: {name} fails its CRC check")


def same_prefix(first, second, length):
    with open(first, "rb") as a, open(second, "rb") as b:
        return a.read(length) == b.read(length)


# --- running and measuring ----------------------------------------------------------------

def run_measured(command, cwd, stdout_path, sample_own_peak):
    """Runs command in a new session (no controlling terminal), stdin from /dev/null and
    stdout to a file. Returns (wall seconds, processor seconds, own peak KB, children's peak
    KB): the processor time is user + system of the process and of every child it waited
    for; the own peak is the process's VmHWM, read until it exits, the children's the
    largest VmHWM seen of its children (any program it starts). (wait4's ru_maxrss would
    not do: a child started from this script carries the script's own peak across its
    exec.)"""
    with open(stdout_path, "wb") as stdout, open(stdout_path + ".err", "wb") as stderr:
        start = time.perf_counter()
        process = subprocess.Popen(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=stdout,
                                   stderr=stderr, start_new_session=True)
        own_peak = {"kilobytes": 0, "children": 0}
        finished = threading.Event()
        sampler = None
        if sample_own_peak:
            sampler = threading.Thread(target=sample_high_water,
                                       args=(process.pid, own_peak, finished))
            sampler.start()
        _, status, usage = os.wait4(process.pid, 0)
        seconds = time.perf_counter() - start
        process.returncode = os.waitstatus_to_exitcode(status)
        finished.set()
        if sampler:
            sampler.join()
    if process.returncode != 0:
        errors = open(stdout_path + ".err", "rb").read().decode(errors="replace")
        fail(f"{command[0]} exited with {process.returncode}: {errors[-500:]}")
    return (seconds, usage.ru_utime + usage.ru_stime, own_peak["kilobytes"],
            own_peak["children"])


def high_water(pid):
    """The process's VmHWM in KB; 0 once it is gone."""
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def sample_high_water(pid, peak, finished):
    while not finished.is_set():
        own = high_water(pid)
        if own == 0:
            return
        peak["kilobytes"] = max(peak["kilobytes"], own)
        try:
            with open(f"/proc/{pid}/task/{pid}/children") as children:
                for child in children.read().split():
                    peak["children"] = max(peak["children"], high_water(child))
        except OSError:
            pass
        finished.wait(0.02)


def peak_under_time(command, cwd, stdin_path=None):
    """The peak RSS in KB of the largest of command and the children it waits for, by GNU
    time, which starts it from a small process; None without /usr/bin/time."""
    if not os.access(TIME_PROGRAM, os.X_OK):
        return None
    report = os.path.join(cwd, "peak.txt")
    with open(stdin_path or os.devnull, "rb") as stdin:
        subprocess.run([TIME_PROGRAM, "-f", "%M", "-o", report] + command, cwd=cwd, stdin=stdin,
                       stdout=subprocess.DEVNULL, check=True, start_new_session=True)
    with open(report) as file:
        kilobytes = int(file.read().split()[-1])
    os.remove(report)
    return kilobytes


def run_quillmark(quillmark, work, directory):
    with open(os.path.join(work, "LIST.TXT"), "wb") as listing:
        listing.write(b"CMT\r\n" + directory.encode() + b"\r\n")
    return run_measured([quillmark, "LIST.TXT"], work, os.path.join(work, "quillmark.out"),
                        sample_own_peak=True)


def run_zip_loop(work, directory):
    loop = 'for f in *.ZIP; do zip -q -z "$f" < "$1"; done'
    seconds, processor_seconds, _, _ = run_measured(
        ["bash", "-c", loop, "zip-loop", os.path.join(work, "zip-comment.txt")],
        os.path.join(work, directory), os.path.join(work, "zip-loop.out"),
        sample_own_peak=False)
    return seconds, processor_seconds


def companion_command(quillmark, command_line):
    """The interpreter on one command line, as the main program starts it."""
    interpreter = os.path.join(os.path.dirname(os.path.dirname(quillmark)),
                               "libexec/quillmark/command")
    return [interpreter, "/C", command_line]


def archive_alone_ms(quillmark, work, directory, name, runs=ALONE_RUNS):
    """Milliseconds for one archive's command line (the interpreter, which starts the
    archiver), run by a shell loop as the zip -z loop runs zip: the per-archive work
    without the job's screen and pauses, timed finely enough for a single archive."""
    command = companion_command(
        quillmark, f"PKZIP -k -z {directory}\\{name} <CMT\\QUILLMRK.CMT > NUL")
    loop = 'runs=$1; shift; for ((run = 0; run < runs; run++)); do "$@"; done'
    seconds, _, _, _ = run_measured(["bash", "-c", loop, "alone", str(runs)] + command, work,
                                 os.path.join(work, "alone.out"), sample_own_peak=False)
    return seconds / runs * 1000


# --- the cases ----------------------------------------------------------------------------

def new_case(names):
    return {"archives": len(names), "quillmark_seconds": [], "quillmark_per_archive_ms": [],
            "quillmark_processor_per_archive_ms": [], "zip_seconds": [],
            "zip_per_archive_ms": [], "zip_processor_per_archive_ms": [], "ratio": [],
            "quillmark_own_peak_kb": 0, "started_peak_kb": 0}


def measure_repeat(args, work, case, directory, master, names, repeat, empty):
    """One run of QUILLMARK and one of the zip -z loop, each on its own fresh copy; `empty`
    is this repeat's (wall, processor) seconds over the empty directory."""
    full_check = repeat == 0
    count = len(names)
    fresh_copy(master, names, os.path.join(work, directory))
    inode = os.stat(os.path.join(work, directory, names[0])).st_ino
    seconds, processor_seconds, own_peak, started_peak = run_quillmark(args.quillmark, work,
                                                                         directory)
    verify("quillmark", master, names, os.path.join(work, directory), full_check)
    case["in_place"] = os.stat(os.path.join(work, directory, names[0])).st_ino == inode
    if repeat == 0:
        # The children alone, on the same files: the listing of the whole directory, and
        # the archiver on one archive (again with the new comment).
        listing_peak = peak_under_time(
            companion_command(args.quillmark, f"DIR {directory}\\*.ZIP > NAMES.TMP"), work)
        if os.path.exists(os.path.join(work, "NAMES.TMP")):
            os.remove(os.path.join(work, "NAMES.TMP"))
        archiver_peak = peak_under_time(companion_command(
            args.quillmark, f"PKZIP -k -z {directory}\\{names[-1]} <CMT\\QUILLMRK.CMT > NUL"),
            work)
        case["children_peak_kb"] = None if listing_peak is None else max(listing_peak,
                                                                          archiver_peak)
        case["alone_ms"] = archive_alone_ms(args.quillmark, work, directory, names[-1])
        verify("quillmark's archiver", master, names[-1:], os.path.join(work, directory),
               full_check=False)
    shutil.rmtree(os.path.join(work, directory))
    case["quillmark_seconds"].append(seconds)
    quillmark_ms = (seconds - empty[0]) / count * 1000
    case["quillmark_per_archive_ms"].append(quillmark_ms)
    case["quillmark_processor_per_archive_ms"].append(
        (processor_seconds - empty[1]) / count * 1000)
    case["quillmark_own_peak_kb"] = max(case["quillmark_own_peak_kb"], own_peak)
    case["started_peak_kb"] = max(case["started_peak_kb"], started_peak)

    zip_directory = "ZIP" + directory
    fresh_copy(master, names, os.path.join(work, zip_directory))
    inode = os.stat(os.path.join(work, zip_directory, names[0])).st_ino
    zip_seconds, zip_processor_seconds = run_zip_loop(work, zip_directory)
    verify("zip -z", master, names, os.path.join(work, zip_directory), full_check)
    case["zip_rewrote"] = os.stat(os.path.join(work, zip_directory, names[0])).st_ino != inode
    if repeat == 0:
        case["zip_peak_kb"] = peak_under_time(
            ["zip", "-q", "-z", names[-1]], os.path.join(work, zip_directory),
            os.path.join(work, "zip-comment.txt"))
    shutil.rmtree(os.path.join(work, zip_directory))
    case["zip_seconds"].append(zip_seconds)
    zip_ms = zip_seconds / count * 1000
    case["zip_per_archive_ms"].append(zip_ms)
    case["zip_processor_per_archive_ms"].append(zip_processor_seconds / count * 1000)
    case["ratio"].append(quillmark_ms / zip_ms)
    print(f"  {directory.lower()}, run {repeat + 1}: quillmark {seconds:.3f} s "
          f"(empty {empty[0]:.3f} s), zip -z loop {zip_seconds:.3f} s", flush=True)


# --- the report ---------------------------------------------------------------------------

def spread(values, digits):
    """Mean and range. The job's pauses end on clock ticks (55 ms), so one run's total is
    quantised to a tick; runs start at random points of a tick, so the mean is not."""
    mean = statistics.fmean(values)
    return f"{mean:.{digits}f} ({min(values):.{digits}f} to {max(values):.{digits}f})"


def megabytes(kilobytes):
    return "n/a" if kilobytes is None else f"{kilobytes / 1024:.1f} MB"


def print_report(results):
    print(f"\n{results['date']}, {results['machine']}, load average "
          f"{results['load_before'][0]:.1f} before, {results['load_after'][0]:.1f} after, "
          f"{results['repeats']} repeats")
    empty = [wall for wall, _ in results["empty"]]
    print(f"empty-directory run: {spread(empty, 3)} s")
    print()
    print("| case | quillmark run, s | quillmark per archive, ms | zip -z loop per archive, ms "
          "| quillmark / zip -z | processor per archive, ms: quillmark, zip -z |")
    print("|---|---|---|---|---|---|")
    for label, case in results["cases"].items():
        print(f"| {label} | {spread(case['quillmark_seconds'], 3)} "
              f"| {spread(case['quillmark_per_archive_ms'], 2)} "
              f"| {spread(case['zip_per_archive_ms'], 2)} | {spread(case['ratio'], 3)} "
              f"| {statistics.fmean(case['quillmark_processor_per_archive_ms']):.2f}, "
              f"{statistics.fmean(case['zip_processor_per_archive_ms']):.2f} |")
    print()
    print("| case | peak RSS: quillmark | programs it started | its children run alone "
          "| zip -z |")
    print("|---|---|---|---|---|")
    for label, case in results["cases"].items():
        print(f"| {label} | {megabytes(case['quillmark_own_peak_kb'])} "
              f"| {megabytes(case['started_peak_kb'])} "
              f"| {megabytes(case['children_peak_kb'])} | {megabytes(case['zip_peak_kb'])} |")
    print(f"(GNU time alone shows {megabytes(results['time_floor_kb'])} for `true`.)")
    print()
    print(f"One archive's command line alone (interpreter and archiver, {ALONE_RUNS} runs "
          "from a shell loop):")
    for label, case in results["cases"].items():
        print(f"- {label}: the last one, {case['alone_ms']:.2f} ms")
    print(f"- one small archive alone in its directory: "
          f"{results['small_alone_in_directory_ms']:.2f} ms")
    for label, case in results["cases"].items():
        print(f"{label}: quillmark changed the archive in place: {case['in_place']}; "
              f"zip -z wrote a new file: {case['zip_rewrote']}.")


def main():
    args = parse_arguments()
    if not os.access(args.quillmark, os.X_OK):
        fail(f"{args.quillmark} is not built (run `make bench`)")
    if shutil.which("zip") is None:
        fail("zip is not installed (scripts/install-deps)")
    work = tempfile.mkdtemp(prefix="qmjob", dir=args.work_base)
    use_scratch_state(work)
    results = {"date": datetime.datetime.now().isoformat(timespec="seconds"),
               "machine": f"{platform.machine()}, {os.cpu_count()} processors",
               "load_before": os.getloadavg(), "repeats": args.repeats, "empty": [],
               "cases": {}}
    try:
        free_bytes = shutil.disk_usage(work).free
        large = args.large_megabytes > 0
        if large and free_bytes < LARGE_SPACE_NEEDED_BYTES:
            print(f"whole-job benchmark: SKIPPING the {args.large_megabytes} MB archive: only "
                  f"{free_bytes / 1024**3:.1f} GB free under {args.work_base}, "
                  f"{LARGE_SPACE_NEEDED_BYTES / 1024**3:.0f} GB needed", flush=True)
            large = False
        print(f"whole-job benchmark in {work}: making the archives", flush=True)
        os.makedirs(os.path.join(work, "CMT"))
        os.makedirs(os.path.join(work, "EMPTY"))
        with open(os.path.join(work, "CMT", "QUILLMRK.CMT"), "wb") as comment:
            comment.write(NEW_COMMENT)
        with open(os.path.join(work, "zip-comment.txt"), "wb") as comment:
            comment.write(ZIP_COMMENT_INPUT)
        cases = [("SMALL", f"{args.small_count} small archives", os.path.join(work, "masters/small"))]
        cases[0] += (make_small_archives(cases[0][2], args.small_count),)
        if large:
            master = os.path.join(work, "masters/large")
            cases.append(("LARGE", f"one {args.large_megabytes} MB archive", master,
                          make_large_archive(master, args.large_megabytes)))
        for _, label, _, names in cases:
            results["cases"][label] = new_case(names)
        results["time_floor_kb"] = peak_under_time(["true"], work)
        # The repeats interleave the cases, so that a change of load spreads over all.
        for repeat in range(args.repeats):
            empty_wall, empty_processor, _, _ = run_quillmark(args.quillmark, work, "EMPTY")
            results["empty"].append((empty_wall, empty_processor))
            for directory, label, master, names in cases:
                measure_repeat(args, work, results["cases"][label], directory, master, names,
                               repeat, (empty_wall, empty_processor))
        # The same command line on one small archive alone in its directory.
        directory, _, master, names = cases[0]
        fresh_copy(master, names[-1:], os.path.join(work, "ONE"))
        results["small_alone_in_directory_ms"] = archive_alone_ms(args.quillmark, work, "ONE",
                                                                  names[-1])
        verify("quillmark's archiver", master, names[-1:], os.path.join(work, "ONE"),
               full_check=False)
        results["load_after"] = os.getloadavg()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    os.makedirs(os.path.dirname(args.json), exist_ok=True)
    with open(args.json, "w") as out:
        json.dump(results, out, indent=1)
    print_report(results)


if __name__ == "__main__":
    sys.exit(main())
