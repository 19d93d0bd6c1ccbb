#!/usr/bin/python3
"""Times tolvenar-ical's sync and import against a baseline each, in one run.

    bench/sync_vs_baselines.py [--rounds N] [--build DIR] [--events N] [--peer PROGRAM]...

Three pairs, each measured in rounds that run the pair's two sides in an
order shuffled anew every round, on one core:

  no-change   `tolvenar-ical sync DIR` of 400 events with nothing changed,
              against `cat` of the 400 files of DIR (goal: at most 5 times)
  first write `tolvenar-ical sync DIR` into an empty DIR (400 files written
              and made durable), against `cp -r` of the same 400 files and
              `sync -f` on the copy (goal: at most 3 times)
  import      `tolvenar-ical import` of a 400-event calendar into a new event
              file, against `calcurse -i` of the same calendar into a private
              data directory (goal: at most 1 time); and the same two with the
              file system's flushes made to return at once (bench/no_flush.c
              preloaded into both), as calcurse makes nothing durable

Each --peer names another tolvenar-ical (another build) whose import joins
the import's rounds as peer1, peer2, ..., with its ratio to calcurse beside
the build's.

Whatever a run needs (an empty folder, a new directory) is made before its
clock starts; a run is timed from just before posix_spawn to the end of
waitpid, and a side made of two commands (cp, then sync) is timed over both.
Prints the medians and their ratios to the last side of each pair.
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def spawn_and_wait(argv, cwd, env):
    """Runs one command in cwd with /dev/null as its streams; returns its status."""
    old = os.getcwd()
    os.chdir(cwd)
    try:
        pid = os.posix_spawn(argv[0], argv, env,
                             file_actions=[(os.POSIX_SPAWN_OPEN, 0, "/dev/null", os.O_RDONLY, 0),
                                           (os.POSIX_SPAWN_OPEN, 1, "/dev/null", os.O_WRONLY, 0),
                                           (os.POSIX_SPAWN_OPEN, 2, "/dev/null", os.O_WRONLY, 0)])
        _, status = os.waitpid(pid, 0)
    finally:
        os.chdir(old)
    return os.waitstatus_to_exitcode(status)


def timed(commands, env):
    """Runs (argv, cwd) commands one after the other; their wall time in ns."""
    start = time.perf_counter_ns()
    for argv, cwd in commands:
        status = spawn_and_wait(argv, cwd, env)
        if status != 0:
            sys.exit(f"{' '.join(argv)} in {cwd} ended with status {status}")
    return time.perf_counter_ns() - start


def least_busy_core():
    def idle():
        with open("/proc/stat") as stat:
            return {line.split()[0]: int(line.split()[4])
                    for line in stat if line.startswith("cpu") and line[3].isdigit()}
    first = idle()
    time.sleep(0.5)
    second = idle()
    best = max(first, key=lambda name: second[name] - first[name])
    return int(best[3:])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=100)
    parser.add_argument("--warmup", type=int, default=5)
    parser.add_argument("--build", default=os.path.join(TOP, "build"))
    parser.add_argument("--events", type=int, default=400)
    parser.add_argument("--peer", action="append", default=[],
                        help="another tolvenar-ical whose import is timed beside")
    options = parser.parse_args()
    ical = os.path.join(os.path.abspath(options.build), "tolvenar-ical")
    peers = [os.path.abspath(peer) for peer in options.peer]
    for peer in peers:
        if not os.access(peer, os.X_OK):
            sys.exit(f"{peer} is not a program")
    which = {name: shutil.which(name) for name in ("cat", "cp", "sync", "calcurse")}
    for name, path in list(which.items()) + [("tolvenar-ical", ical)]:
        if not path or not os.access(path, os.X_OK):
            sys.exit(f"{name} is not there (build tolvenar-ical; Debian: coreutils, calcurse)")

    core = least_busy_core()
    os.sched_setaffinity(0, {core})
    work = tempfile.mkdtemp(prefix="tolvenar-sync-bench.")
    try:
        no_flush = os.path.join(work, "no_flush.so")
        subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", no_flush,
                        os.path.join(TOP, "bench", "no_flush.c")], check=True)
        flushing = dict(os.environ)
        not_flushing = dict(os.environ, LD_PRELOAD=no_flush)
        # 400 events on different days with texts of different lengths.
        data = os.path.join(work, "data")
        os.mkdir(data)
        with open(os.path.join(data, "TOLVENAR.DAT"), "wb") as out:
            for i in range(options.events):
                out.write(b'%d,"Event %d of the bench","Person %d"\r\n' % (i % 366 + 1, i, i))
        calendar = os.path.join(work, "events.ics")
        with open(calendar, "wb") as out:
            subprocess.run([ical, "export"], cwd=data, stdout=out, check=True)
        synced = os.path.join(work, "synced")
        subprocess.run([ical, "sync", synced], cwd=data, check=True, stdout=subprocess.DEVNULL)
        files = sorted(os.path.join(synced, name) for name in os.listdir(synced)
                       if name.endswith(".ics"))
        assert len(files) == options.events, len(files)
        # The source of the copy: the same 400 files, without the record.
        source = os.path.join(work, "source")
        os.mkdir(source)
        for path in files:
            shutil.copy(path, source)

        counter = [0]

        def fresh(name):
            counter[0] += 1
            return os.path.join(work, f"{name}{counter[0]}")

        def first_write():
            # The record names the event file by its path: one data
            # directory for all these runs, a new folder for each.
            folder = fresh("folder")
            return [([ical, "sync", folder], data)], folder

        def copy():
            target = fresh("copy")
            return [([which["cp"], "-r", source, target], work),
                    ([which["sync"], "-f", target], work)], target

        def ical_import(program):
            def prepare():
                directory = fresh("import")
                os.mkdir(directory)
                return [([program, "import", calendar], directory)], directory
            return prepare

        def calcurse_import():
            directory = fresh("calcurse")
            os.mkdir(directory)
            return [([which["calcurse"], "-C", directory, "-D", directory, "-i", calendar], directory)], directory

        # Each pair: its title, the goal of its first side over its last, and
        # its sides (name, what a run needs, environment); the last is the
        # baseline.
        imports = [("import", ical_import(ical))]
        for number, peer in enumerate(peers, 1):
            imports.append((f"peer{number}", ical_import(peer)))
        pairs = [
            ("no-change sync / cat", 5.0,
             [("sync", lambda: ([([ical, "sync", synced], data)], None), flushing),
              ("cat", lambda: ([([which["cat"]] + files, work)], None), flushing)]),
            ("first write / cp -r + sync -f", 3.0,
             [("sync", first_write, flushing), ("cp+sync", copy, flushing)]),
            ("import / calcurse -i", 1.0,
             [(name, prepare, flushing) for name, prepare in imports] +
             [("calcurse", calcurse_import, flushing)]),
            ("the same, no flush", None,
             [(name, prepare, not_flushing) for name, prepare in imports] +
             [("calcurse", calcurse_import, not_flushing)]),
        ]
        print(f"core {core} of {os.cpu_count()}, {options.events} events, "
              f"{options.rounds} interleaved rounds after {options.warmup} warm-up rounds")
        for number, peer in enumerate(peers, 1):
            print(f"peer{number}: {peer}")
        print(f"{'pair':32} {'command':10} {'median ms':>10} {'ratio':>7}  goal")
        for title, goal, sides in pairs:
            times = {name: [] for name, _, _ in sides}
            for round_number in range(options.warmup + options.rounds):
                order = list(sides)
                random.shuffle(order)
                for name, prepare, env in order:
                    commands, leftover = prepare()
                    elapsed = timed(commands, env)
                    if round_number >= options.warmup:
                        times[name].append(elapsed)
                    if leftover:
                        shutil.rmtree(leftover, ignore_errors=True)
            medians = [statistics.median(times[name]) / 1e6 for name, _, _ in sides]
            for i, (name, _, _) in enumerate(sides):
                ratio = medians[i] / medians[-1]
                verdict = ""
                if i == 0 and goal is not None:
                    verdict = f"at most {goal:g}: " + ("met" if ratio <= goal else "MISSED")
                print(f"{title if i == 0 else '':32} {name:10} {medians[i]:10.3f} {ratio:7.2f}  "
                      f"{verdict}".rstrip())
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
