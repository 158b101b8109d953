#!/usr/bin/env python3
"""Undo benchmark: `quillmark --undo` against the run it takes back, over N small archives
(20,000 by default) in one directory. Each repeat runs `quillmark LIST` with no terminal (a
session of its own, standard input from /dev/null, standard output to a file), timed from
its start to its exit, then `quillmark --undo` the same way; the repeats alternate run and
undo. The goal is undo / run of at most 1.

Every run is checked: after the run each archive holds the new comment and is the original
up to its comment; after the undo each one is the original byte for byte, with its date.
The run's journal is measured too: its size per archive recorded."""

import argparse
import glob
import os
import shutil
import statistics
import struct
import tempfile

import whole_job

# The archives' date before the run, which the undo must put back (the run keeps it too).
OLD_DATE_NS = 771_672_600 * 10**9  # 1994-06-15 09:30:00 UTC


def parse_arguments():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quillmark", default=os.path.join(root, "build-bench/bin/quillmark"))
    parser.add_argument("--count", type=int, default=20000)
    parser.add_argument("--repeats", type=int,
                        default=int(os.environ.get("QUILLMARK_BENCH_REPEATS", "5")))
    parser.add_argument("--work-base", default=os.environ.get("QUILLMARK_BENCH_DIR")
                        or tempfile.gettempdir())
    args = parser.parse_args()
    args.quillmark = os.path.abspath(args.quillmark)
    return args


def after_run(original):
    """The bytes the run must leave: the original up to its comment's length, then the new
    length and comment."""
    kept = len(original) - len(whole_job.OLD_COMMENT) - 2
    return original[:kept] + struct.pack("<H", len(whole_job.NEW_COMMENT)) + whole_job.NEW_COMMENT


def check_archives(step, zips, originals, expected_of):
    """Every archive holds exactly `expected_of(original)` and still has its old date."""
    for name, original in originals.items():
        path = os.path.join(zips, name)
        with open(path, "rb") as file:
            content = file.read()
        if content != expected_of(original):
            state = "unchanged" if content == original else "not as expected"
            whole_job.fail(f"after the {step}, {name} is {state} ({len(content)} bytes)")
        if os.stat(path).st_mtime_ns != OLD_DATE_NS:
            whole_job.fail(f"after the {step}, {name} no longer has its date")


def journal_files(state):
    return glob.glob(os.path.join(state, "quillmark", "*.journal"))


def timed(command, work, name):
    seconds, processor, _, _ = whole_job.run_measured(command, work, os.path.join(work, name),
                                                      False)
    with open(os.path.join(work, name), "rb") as file:
        output = file.read().decode(errors="replace").strip()
    with open(os.path.join(work, name + ".err"), "rb") as file:
        errors = file.read().decode(errors="replace").strip()
    return seconds, processor, output, errors


def main():
    args = parse_arguments()
    if not os.access(args.quillmark, os.X_OK):
        whole_job.fail(f"{args.quillmark} is not built (run `make bench`)")
    work = tempfile.mkdtemp(prefix="qmundo", dir=args.work_base)
    state = whole_job.use_scratch_state(work)
    times = {"run": [], "undo": [], "run_cpu": [], "undo_cpu": []}
    journal_bytes = []
    try:
        print(f"undo benchmark in {work}: making {args.count} archives", flush=True)
        zips = os.path.join(work, "ZIPS")
        names = whole_job.make_small_archives(zips, args.count)
        originals = {}
        for name in names:
            path = os.path.join(zips, name)
            os.utime(path, ns=(OLD_DATE_NS, OLD_DATE_NS))
            with open(path, "rb") as file:
                originals[name] = file.read()
        os.makedirs(os.path.join(work, "CMT"))
        with open(os.path.join(work, "CMT", "QUILLMRK.CMT"), "wb") as file:
            file.write(whole_job.NEW_COMMENT)
        with open(os.path.join(work, "LIST.TXT"), "wb") as file:
            file.write(b"CMT\r\nZIPS\r\n")
        undo_line = ""
        for repeat in range(args.repeats):
            # Each repeat's run is the only one recorded, as after a first run.
            shutil.rmtree(os.path.join(state, "quillmark"), ignore_errors=True)
            os.sync()
            seconds, processor, _, _ = timed([args.quillmark, "LIST.TXT"], work, "run.out")
            check_archives("run", zips, originals, after_run)
            recorded = journal_files(state)
            if len(recorded) != 1:
                whole_job.fail(f"the run left {len(recorded)} journals in {state}")
            journal_bytes.append(os.path.getsize(recorded[0]))
            times["run"].append(seconds)
            times["run_cpu"].append(processor)
            # The run's changes written back, as its own input was.
            os.sync()
            seconds, processor, undo_line, errors = timed([args.quillmark, "--undo"], work,
                                                          "undo.out")
            if errors:
                whole_job.fail(f"--undo said on standard error: {errors[:500]}")
            check_archives("undo", zips, originals, lambda original: original)
            times["undo"].append(seconds)
            times["undo_cpu"].append(processor)
            print(f"  repeat {repeat + 1}: run {times['run'][-1] * 1000:.0f} ms, "
                  f"undo {seconds * 1000:.0f} ms", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    def shown(values, scale=1000, digits=0):
        return (f"{statistics.fmean(values) * scale:.{digits}f} "
                f"({min(values) * scale:.{digits}f}-{max(values) * scale:.{digits}f})")

    ratios = [undo / run for undo, run in zip(times["undo"], times["run"])]
    cpu_ratios = [undo / run for undo, run in zip(times["undo_cpu"], times["run_cpu"])]
    per_archive = [size / args.count for size in journal_bytes]
    mean_ratio = statistics.fmean(times["undo"]) / statistics.fmean(times["run"])
    print(f"\n--undo against the run it takes back, {args.count} small archives, no terminal, "
          f"start-up included, mean of {args.repeats} (range); the undo said: {undo_line}")
    print("| run | undo | undo / run | processor: run, undo, undo / run | journal per archive "
          "| goal |")
    print("|---|---|---|---|---|---|")
    print(f"| {shown(times['run'])} ms | {shown(times['undo'])} ms "
          f"| {mean_ratio:.2f} ({min(ratios):.2f}-{max(ratios):.2f}) "
          f"| {shown(times['run_cpu'])} ms, {shown(times['undo_cpu'])} ms, "
          f"{statistics.fmean(cpu_ratios):.2f} ({min(cpu_ratios):.2f}-{max(cpu_ratios):.2f}) "
          f"| {statistics.fmean(per_archive):.1f} bytes "
          f"| at most 1 {'met' if mean_ratio <= 1 else 'MISSED'} |")


if __name__ == "__main__":
    main()
