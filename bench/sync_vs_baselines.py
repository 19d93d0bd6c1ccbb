#!/usr/bin/python3
"""Times tolvenar-ical's commands against a baseline each, in one run.

    bench/sync_vs_baselines.py [--rounds N] [--warmup N] [--build DIR] [--events N]
                               [--contacts N] [--only PAIR]... [--peer PROGRAM]...

Seven pairs, each measured in rounds that run the pair's sides in an order
shuffled anew every round, on one core:

  import      `tolvenar-ical import` of a 400-event calendar into a new event
              file, against `calcurse -i` of the same calendar into a private
              data directory (goal: at most 1.1 times); and the same two with
              the file system's flushes made to return at once
              (bench/no_flush.c preloaded into both), as calcurse makes
              nothing durable (goal: at most 1 time)
  version     `tolvenar-ical --version` against `/bin/true` (at most 1.5)
  no-change   `tolvenar-ical sync DIR` of 400 events with nothing changed,
              against `cat` of the 400 files of DIR (at most 0.8)
  export-dir  `tolvenar-ical export --dir DIR` again with nothing changed,
              against `cat` of the 400 files of DIR (at most 1.2)
  first write `tolvenar-ical sync DIR` into an empty DIR (400 files written
              and made durable), against `cp -r` of the same 400 files and
              `sync -f` on the copy (at most 1.3)
  vcard       `tolvenar-ical import` of an address book of 300 contacts into
              a new event file, against `cat` of it (at most 3)

Each --peer names another tolvenar-ical (another build) that joins every
pair's rounds as peer1, peer2, ..., with its ratio to the baseline beside
the build's. Two sides stand as floors, without a goal: libical0 (a C
program linked with libical that does nothing, bench/libical_nothing.c) in
the version pair, the floor of every run that loads libical; and export (the
400 events written as one calendar to /dev/null) in the export-dir pair,
what writing the texts with libical costs at all. --only keeps the pairs named (import, version, no-change,
export-dir, first-write, vcard).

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
    parser.add_argument("--contacts", type=int, default=300)
    parser.add_argument("--only", action="append", default=[],
                        help="a pair to time (all when none is named)")
    parser.add_argument("--peer", action="append", default=[],
                        help="another tolvenar-ical timed beside in every pair")
    options = parser.parse_args()
    ical = os.path.join(os.path.abspath(options.build), "tolvenar-ical")
    peers = [os.path.abspath(peer) for peer in options.peer]
    for peer in peers:
        if not os.access(peer, os.X_OK):
            sys.exit(f"{peer} is not a program")
    which = {name: shutil.which(name) for name in ("cat", "cp", "sync", "calcurse", "true")}
    which["true"] = "/bin/true"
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
        # The folder export --dir writes, written once before the runs.
        exported = os.path.join(work, "exported")
        subprocess.run([ical, "export", "--dir", exported], cwd=data, check=True,
                       stdout=subprocess.DEVNULL)
        exported_files = sorted(os.path.join(exported, name) for name in os.listdir(exported)
                                if name.endswith(".ics"))
        assert len(exported_files) == options.events, len(exported_files)
        # The source of the copy: the same 400 files, without the record.
        source = os.path.join(work, "source")
        os.mkdir(source)
        for path in files:
            shutil.copy(path, source)
        # An address book: contacts with a birthday each, on different days,
        # their names in plain Latin letters (nothing to respell).
        address_book = os.path.join(work, "contacts.vcf")
        with open(address_book, "wb") as out:
            for i in range(options.contacts):
                month, day = i % 12 + 1, i % 28 + 1
                out.write(b"BEGIN:VCARD\r\nVERSION:3.0\r\nN:Person%d;Contact;;;\r\n"
                          b"FN:Contact Person%d\r\nTEL;TYPE=CELL:+1 555 01%04d\r\n"
                          b"EMAIL;TYPE=HOME:contact%d@example.org\r\n"
                          b"BDAY:19%02d-%02d-%02d\r\nEND:VCARD\r\n"
                          % (i, i, i, i, 50 + i % 50, month, day))

        # The floor of every run that loads libical: a C program linked with
        # it that does nothing.
        libical_nothing = os.path.join(work, "libical_nothing")
        subprocess.run(["cc", "-O2", "-o", libical_nothing,
                        os.path.join(TOP, "bench", "libical_nothing.c"), "-lical"], check=True)

        counter = [0]

        def fresh(name):
            counter[0] += 1
            return os.path.join(work, f"{name}{counter[0]}")

        def fixed(commands):
            return lambda: (commands, None)

        def first_write(program):
            def prepare():
                # The record names the event file by its path: one data
                # directory for all these runs, a new folder for each.
                folder = fresh("folder")
                return [([program, "sync", folder], data)], folder
            return prepare

        def copy():
            target = fresh("copy")
            return [([which["cp"], "-r", source, target], work),
                    ([which["sync"], "-f", target], work)], target

        def ical_import(program, what):
            def prepare():
                directory = fresh("import")
                os.mkdir(directory)
                return [([program, "import", what], directory)], directory
            return prepare

        def calcurse_import():
            directory = fresh("calcurse")
            os.mkdir(directory)
            return [([which["calcurse"], "-C", directory, "-D", directory, "-i", calendar], directory)], directory

        # The build and each peer, by the name their lines get.
        programs = [("ical", ical)] + [(f"peer{n}", peer) for n, peer in enumerate(peers, 1)]

        def ours(make, env=flushing):
            return [(name, make(program), env) for name, program in programs]

        def reference(name, commands):
            """A side shown beside the others, with no goal: a floor."""
            return (name, fixed(commands), flushing, False)

        # Each pair: its key, title, the goal of its first side over its last,
        # and its sides (name, what a run needs, environment); the last is
        # the baseline.
        pairs = [
            ("import", "import / calcurse -i", 1.1,
             ours(lambda p: ical_import(p, calendar)) +
             [("calcurse", calcurse_import, flushing)]),
            ("import", "the same, no flush", 1.0,
             ours(lambda p: ical_import(p, calendar), not_flushing) +
             [("calcurse", calcurse_import, not_flushing)]),
            ("version", "--version / true", 1.5,
             ours(lambda p: fixed([([p, "--version"], work)])) +
             [reference("libical0", [([libical_nothing], work)]),
              ("true", fixed([([which["true"]], work)]), flushing)]),
            ("no-change", "no-change sync / cat", 0.8,
             ours(lambda p: fixed([([p, "sync", synced], data)])) +
             [("cat", fixed([([which["cat"]] + files, work)]), flushing)]),
            ("export-dir", "export --dir again / cat", 1.2,
             ours(lambda p: fixed([([p, "export", "--dir", exported], data)])) +
             [reference("export", [([ical, "export"], data)]),
              ("cat", fixed([([which["cat"]] + exported_files, work)]), flushing)]),
            ("first-write", "first write / cp -r + sync -f", 1.3,
             ours(first_write) + [("cp+sync", copy, flushing)]),
            ("vcard", "vCard import / cat", 3.0,
             ours(lambda p: ical_import(p, address_book)) +
             [("cat", fixed([([which["cat"], address_book], work)]), flushing)]),
        ]
        if options.only:
            pairs = [pair for pair in pairs if pair[0] in options.only]
        print(f"core {core} of {os.cpu_count()}, {options.events} events, "
              f"{options.contacts} contacts, "
              f"{options.rounds} interleaved rounds after {options.warmup} warm-up rounds")
        for name, program in programs:
            print(f"{name}: {program}")
        print(f"{'pair':32} {'command':10} {'median ms':>10} {'ratio':>7}  goal")
        for _, title, goal, sides in pairs:
            # A side is (name, prepare, env[, with its goal]).
            sides = [side if len(side) == 4 else side + (True,) for side in sides]
            times = {name: [] for name, _, _, _ in sides}
            for round_number in range(options.warmup + options.rounds):
                order = list(sides)
                random.shuffle(order)
                for name, prepare, env, _ in order:
                    commands, leftover = prepare()
                    elapsed = timed(commands, env)
                    if round_number >= options.warmup:
                        times[name].append(elapsed)
                    if leftover:
                        shutil.rmtree(leftover, ignore_errors=True)
            medians = [statistics.median(times[name]) / 1e6 for name, _, _, _ in sides]
            for i, (name, _, _, judged) in enumerate(sides):
                ratio = medians[i] / medians[-1]
                verdict = ""
                if i < len(sides) - 1 and goal is not None and judged:
                    verdict = f"at most {goal:g}: " + ("met" if ratio <= goal else "MISSED")
                print(f"{title if i == 0 else '':32} {name:10} {medians[i]:10.3f} {ratio:7.2f}  "
                      f"{verdict}".rstrip())
            sys.stdout.flush()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
