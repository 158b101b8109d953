#!/usr/bin/env python3
"""Unattended whole-run benchmark: `quillmark LIST` over N small archives with no terminal
(as cron, a script or CI run it: a session of its own, standard input from /dev/null,
standard output to a file), timed from its start to its exit, against a one-process Python
zipfile loop over copies of the same archives, also timed from its interpreter's start to
its exit, in the same run, the repeats interleaved. Nothing is taken out of either time:
QUILLMARK's start-up, listing, pauses and closing screens count, as the Python loop's
start-up and imports do. The goal is a ratio of at most 1.

Every run is checked: each archive must carry the new comment and keep its entries."""

import argparse
import os
import shutil
import statistics
import sys
import tempfile

import whole_job

PYTHON_LOOP = """
import os, sys, zipfile
comment = open(sys.argv[1], "rb").read()
for name in sorted(os.listdir(".")):
    with zipfile.ZipFile(name, "a") as archive:
        archive.comment = comment
"""


def parse_arguments():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quillmark", default=os.path.join(root, "build-bench/bin/quillmark"))
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--repeats", type=int, default=5)
    parser.add_argument("--work-base", default=os.environ.get("QUILLMARK_BENCH_DIR")
                        or tempfile.gettempdir())
    args = parser.parse_args()
    args.quillmark = os.path.abspath(args.quillmark)
    return args


def main():
    args = parse_arguments()
    if not os.access(args.quillmark, os.X_OK):
        whole_job.fail(f"{args.quillmark} is not built (run `make bench`)")
    work = tempfile.mkdtemp(prefix="qmrun", dir=args.work_base)
    whole_job.use_scratch_state(work)
    try:
        print(f"unattended-run benchmark in {work}: making {args.count} archives", flush=True)
        master = os.path.join(work, "masters")
        names = whole_job.make_small_archives(master, args.count)
        os.makedirs(os.path.join(work, "CMT"))
        comment = os.path.join(work, "CMT", "QUILLMRK.CMT")
        with open(comment, "wb") as file:
            file.write(whole_job.NEW_COMMENT)
        with open(os.path.join(work, "LIST.TXT"), "wb") as file:
            file.write(b"CMT\r\nZIPS\r\n")
        zips = os.path.join(work, "ZIPS")
        times = {"quillmark": [], "python": []}
        for _ in range(args.repeats):
            whole_job.fresh_copy(master, names, zips)
            seconds, _, _, _ = whole_job.run_measured(
                [args.quillmark, "LIST.TXT"], work, os.path.join(work, "quillmark.out"), False)
            whole_job.verify("quillmark", master, names, zips, False)
            times["quillmark"].append(seconds)
            whole_job.fresh_copy(master, names, zips)
            seconds, _, _, _ = whole_job.run_measured(
                [sys.executable, "-c", PYTHON_LOOP, comment], zips,
                os.path.join(work, "python.out"), False)
            whole_job.verify("python", master, names, zips, False)
            times["python"].append(seconds)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    quillmark = statistics.fmean(times["quillmark"])
    python = statistics.fmean(times["python"])
    ratios = [q / p for q, p in zip(times["quillmark"], times["python"])]
    print(f"\nUnattended, the whole run over {args.count} small archives (start-up included), "
          f"mean of {args.repeats} (range):")
    print("| quillmark | Python zipfile loop | quillmark / Python | goal |")
    print("|---|---|---|---|")
    print(f"| {quillmark * 1000:.0f} ms ({min(times['quillmark']) * 1000:.0f}-"
          f"{max(times['quillmark']) * 1000:.0f}) "
          f"| {python * 1000:.0f} ms ({min(times['python']) * 1000:.0f}-"
          f"{max(times['python']) * 1000:.0f}) "
          f"| {quillmark / python:.2f} ({min(ratios):.2f}-{max(ratios):.2f}) "
          f"| at most 1 {'met' if quillmark <= python else 'MISSED'} |")


if __name__ == "__main__":
    main()
