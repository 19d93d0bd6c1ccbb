#!/usr/bin/env python3
"""Times several commands in one interleaved run and prints their medians.

The commands come as a JSON list of {"name", "argv", "cwd"} objects; "argv"
may also be a list of argument vectors, used in turn from round to round
(copies of one program, say, so that how each copy happens to lie in the page
cache averages out). Every
round runs each command once, in an order shuffled anew each round, so a
change of the machine's load during the run falls on all commands alike
(hyperfine runs all runs of one command before the next one's). A run is timed
from just before os.posix_spawnp to the end of waitpid; posix_spawnp clones
without copying this process, so the cost of starting a run is small and the
same for every command. Standard input and output are /dev/null.

Prints one line per command, "name median_ms mean_ms min_ms cpu_median_ms"
(cpu: the user and system time of the run itself, from wait4), and writes
every time to the JSON file given with --json.
"""

import argparse
import json
import os
import random
import statistics
import sys
import time


def spawn_and_wait(argv, cwd, env, devnull):
    """Runs argv once in cwd; returns its wall time and the processor time it
    used (user and system), in seconds."""
    os.chdir(cwd)
    actions = [(os.POSIX_SPAWN_DUP2, devnull, 0), (os.POSIX_SPAWN_DUP2, devnull, 1)]
    start = time.perf_counter_ns()
    pid = os.posix_spawnp(argv[0], argv, env, file_actions=actions)
    _, status, usage = os.wait4(pid, 0)
    end = time.perf_counter_ns()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{' '.join(argv)} failed with status {os.waitstatus_to_exitcode(status)}")
    return (end - start) / 1e9, usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("spec", help="JSON list of {name, argv, cwd}")
    parser.add_argument("--runs", type=int, default=300)
    parser.add_argument("--warmup", type=int, default=20)
    parser.add_argument("--json", help="where to write every time")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()

    with open(args.spec) as f:
        commands = json.load(f)
    env = dict(os.environ)
    devnull = os.open(os.devnull, os.O_RDWR)
    rng = random.Random(args.seed)
    times = {c["name"]: [] for c in commands}
    cpu_times = {c["name"]: [] for c in commands}
    order = list(range(len(commands)))
    for round_number in range(args.warmup + args.runs):
        rng.shuffle(order)
        for index in order:
            command = commands[index]
            argv = command["argv"]
            if isinstance(argv[0], list):
                argv = argv[round_number % len(argv)]
            elapsed, cpu = spawn_and_wait(argv, command["cwd"], env, devnull)
            if round_number >= args.warmup:
                times[command["name"]].append(elapsed)
                cpu_times[command["name"]].append(cpu)

    if args.json:
        with open(args.json, "w") as f:
            json.dump({"wall": times, "cpu": cpu_times}, f)
    for command in commands:
        t = times[command["name"]]
        print(f"{command['name']} {statistics.median(t) * 1e3:.4f} "
              f"{statistics.fmean(t) * 1e3:.4f} {min(t) * 1e3:.4f} "
              f"{statistics.median(cpu_times[command['name']]) * 1e3:.4f}")


if __name__ == "__main__":
    main()
