"""CPU time and system calls per call of the hot single-servo methods.

Runs against the virtual bus. CPU time is the client process's own (user and
system apart; the bus is a child process and is not counted). System calls are
counted with strace over the client process only, as the difference between a
run with N calls and a run with none, divided by N.

    python benchmarks/bench_calls.py            # CPU time
    python benchmarks/bench_calls.py --syscalls # system calls (needs strace)
    python benchmarks/bench_calls.py --instructions  # user-space instructions (valgrind)

The CPU times come from getrusage, whose split between user and system time
is sampled at the scheduler tick; for a process that runs a few microseconds
at a time between waits it is coarse. The instruction counts from callgrind
are exact and repeatable, and also split out the module's own share.
"""
import argparse
import os
import re
import resource
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT))

CALLS = {
    "read_present_position": lambda c: c.read_present_position(1),
    "write_goal_position": lambda c: c.write_goal_position(1, 0.5),
    "read_raw_data": lambda c: c.read_raw_data(1, 132, 4),
}


def timed(call, n, warm_up=200):
    """(user µs, system µs, wall µs) per call of this process running call() n times."""
    for _ in range(warm_up):
        call()
    before = resource.getrusage(resource.RUSAGE_SELF)
    wall = time.perf_counter()
    for _ in range(n):
        call()
    wall = time.perf_counter() - wall
    after = resource.getrusage(resource.RUSAGE_SELF)
    per = 1e6 / max(n, 1)
    return ((after.ru_utime - before.ru_utime) * per, (after.ru_stime - before.ru_stime) * per,
            wall * per)


def cpu_times(name, n):
    import kestrix
    from virtual_bus import VirtualBus

    with VirtualBus(protocol="2", ids=(1,)) as bus:
        c = kestrix.Xl330PyController(bus.port, 1_000_000, 1.0)
        return timed(lambda: CALLS[name](c), n)


def run_calls(name, n):
    """The body that strace watches: N calls after a warm-up."""
    import kestrix
    from virtual_bus import VirtualBus

    with VirtualBus(protocol="2", ids=(1,)) as bus:
        c = kestrix.Xl330PyController(bus.port, 1_000_000, 1.0)
        for _ in range(50):
            CALLS[name](c)
        for _ in range(n):
            CALLS[name](c)


def syscall_counts(argv, out):
    """{system call: count} of one process running argv, from strace -c into the file out."""
    out.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run(["strace", "-c", "-o", str(out), *argv], check=True, stdout=subprocess.DEVNULL)
    counts = {}
    for line in out.read_text().splitlines():
        m = re.match(r"\s*[\d.]+\s+[\d.]+\s+\d+\s+(\d+)\s+(?:\d+\s+)?(\w+)$", line)
        if m and m.group(2) != "total":
            counts[m.group(2)] = int(m.group(1))
    return counts


def strace_counts(name, n):
    return syscall_counts([sys.executable, __file__, "--run", name, "--calls", str(n)],
                          ROOT / "build" / f"strace-{name}-{n}.txt")


def callgrind_counts(name, n):
    """Instructions of the whole client process, and of the module alone."""
    out = ROOT / "build" / f"callgrind-{name}-{n}.out"
    out.parent.mkdir(exist_ok=True)
    subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                    sys.executable, __file__, "--run", name, "--calls", str(n)],
                   check=True, capture_output=True)
    report = subprocess.run(["callgrind_annotate", "--threshold=100", str(out)],
                            check=True, capture_output=True, text=True).stdout
    total = module = 0
    for line in report.splitlines():
        m = re.match(r"\s*([\d,]+)\s+(?:\([\s\d.]+%\)\s+)?(.*)$", line)
        if not m:
            continue
        count = int(m.group(1).replace(",", ""))
        if "PROGRAM TOTALS" in m.group(2):
            total = count
        elif "kestrix" in m.group(2):
            module += count
    return total, module


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--calls", type=int, default=5000)
    parser.add_argument("--syscalls", action="store_true")
    parser.add_argument("--instructions", action="store_true")
    parser.add_argument("--run", help=argparse.SUPPRESS)
    opts = parser.parse_args()
    if opts.run:
        run_calls(opts.run, opts.calls)
        return
    if opts.instructions:
        print(f"{'call':24} {'process':>10} {'module':>8}  instructions per call")
        for name in CALLS:
            (t0, m0), (t1, m1) = callgrind_counts(name, 0), callgrind_counts(name, opts.calls)
            print(f"{name:24} {(t1 - t0) / opts.calls:10.0f} {(m1 - m0) / opts.calls:8.0f}")
        return
    if opts.syscalls:
        print(f"{'call':24} system calls per call")
        for name in CALLS:
            base, loaded = strace_counts(name, 0), strace_counts(name, opts.calls)
            per = {k: (loaded.get(k, 0) - base.get(k, 0)) / opts.calls for k in loaded}
            shown = ", ".join(f"{k} {v:.2f}" for k, v in sorted(per.items()) if v >= 0.005)
            print(f"{name:24} {sum(per.values()):.2f}  ({shown})")
        return
    print(f"{'call':24} {'user µs':>8} {'sys µs':>8} {'wall µs':>8}")
    for name in CALLS:
        user, system, wall = cpu_times(name, opts.calls)
        print(f"{name:24} {user:8.2f} {system:8.2f} {wall:8.1f}")


if __name__ == "__main__":
    main()
