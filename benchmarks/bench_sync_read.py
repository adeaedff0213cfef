"""A sync read of N servos, kestrix beside the least a C program can do for it.

For N = 1, 4, 16 and 64 servos on the virtual bus (Dynamixel 2.0, present_position),
three clients make the same sync read in turn, in one run:

    kestrix  Xl330PyController.sync_read_present_position(ids), from Python;
    header   sync_read_floor.c reading each status as a 7-byte header, then the
             rest it announces (3 + 4N system calls);
    bulk     sync_read_floor.c taking after each wait everything that has arrived
             and parsing the statuses out of its buffer (as few reads as the tty
             allows).

Each client's own CPU time (user + system, getrusage) per call is measured in
rounds that take turns, and the median of the rounds is shown with kestrix's
ratio to each floor's median. System calls per call are
counted with strace over each client process alone, as the difference between a
run with calls and one without.

    python benchmarks/bench_sync_read.py                     # statuses in one write
    python benchmarks/bench_sync_read.py --delivery status   # one write per status
    python benchmarks/bench_sync_read.py --no-syscalls       # without strace

The bus hands its statuses over as --delivery says: "joined" (the default) puts
the statuses answering one request into one write, as a USB-serial adapter passes
on what arrived within its latency timer; "status" writes each status on its own,
as it is made, so that how many reads a client needs depends on how the bus
process and the client happen to be scheduled.

The floor program is compiled with the system's C compiler into build/.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
from pathlib import Path

from bench_calls import ROOT, syscall_counts, timed

SIZES = (1, 4, 16, 64)
FLOORS = ("header", "bulk")
FLOOR_SOURCE = Path(__file__).resolve().parent / "sync_read_floor.c"
FLOOR = ROOT / "build" / "bench" / "sync_read_floor"
WARM_UP = 50


def build_floor():
    if FLOOR.exists() and FLOOR.stat().st_mtime >= FLOOR_SOURCE.stat().st_mtime:
        return
    FLOOR.parent.mkdir(parents=True, exist_ok=True)
    cc = os.environ.get("CC") or shutil.which("cc") or "gcc"
    subprocess.run([cc, "-O2", "-Wall", "-Wextra", "-o", str(FLOOR), str(FLOOR_SOURCE)],
                   check=True)


def start_bus(n, delivery):
    from virtual_bus import VirtualBus

    bus = VirtualBus(protocol="2", ids=range(1, n + 1))
    bus.delivery(delivery)
    for i in range(1, n + 1):
        bus.set(i, 132, (1000 * i).to_bytes(4, "little"))
    return bus


def kestrix_calls(port, n, calls):
    """CPU µs per call of this process making the sync read `calls` times."""
    import kestrix

    controller = kestrix.Xl330PyController(port, 1_000_000, 1.0)
    ids = list(range(1, n + 1))
    user, system, wall = timed(lambda: controller.sync_read_present_position(ids), calls,
                               WARM_UP)
    del controller   # frees the port for the next client
    return user + system, wall


def floor_calls(port, n, calls, mode):
    out = subprocess.run([str(FLOOR), port, str(n), str(calls), mode], check=True,
                         capture_output=True, text=True).stdout.split()
    user, system, wall = (float(x) for x in out[:3])
    return user + system, wall


def measure(n, opts):
    """{client: [(cpu µs, wall µs) per round]}"""
    results = {"kestrix": [], **{mode: [] for mode in FLOORS}}
    bus = start_bus(n, opts.delivery)
    try:
        for _ in range(opts.rounds):
            results["kestrix"].append(kestrix_calls(bus.port, n, opts.calls))
            for mode in FLOORS:
                results[mode].append(floor_calls(bus.port, n, opts.calls, mode))
    finally:
        bus.close()
    return results


def per_call(argv_for, tag, calls):
    """System calls per call of the process argv_for(calls), with strace."""
    out = ROOT / "build" / "bench"
    loaded = syscall_counts(argv_for(calls), out / f"strace-{tag}-{calls}.txt")
    base = syscall_counts(argv_for(0), out / f"strace-{tag}-0.txt")
    return {k: (loaded.get(k, 0) - base.get(k, 0)) / calls for k in loaded}


def count_syscalls(n, opts):
    """{client: {system call: per call}}"""
    calls = max(opts.calls // 5, 200)
    bus = start_bus(n, opts.delivery)
    try:
        counts = {"kestrix": per_call(
            lambda k: [sys.executable, __file__, "--run", str(n), "--port", bus.port,
                       "--calls", str(k)], f"kestrix-{n}", calls)}
        for mode in FLOORS:
            counts[mode] = per_call(lambda k: [str(FLOOR), bus.port, str(n), str(k), mode],
                                    f"{mode}-{n}", calls)
    finally:
        bus.close()
    return counts


def show_syscalls(per):
    """Total system calls per call, and how many of them are reads."""
    total = sum(v for v in per.values() if abs(v) >= 0.005)
    return f"{total:6.1f} ({per.get('read', 0):4.1f})"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--calls", type=int, default=2000, help="calls per client and round")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--delivery", choices=("joined", "status"), default="joined")
    parser.add_argument("--sizes", type=lambda s: [int(x) for x in s.split(",")],
                        default=list(SIZES))
    parser.add_argument("--no-syscalls", action="store_true")
    parser.add_argument("--run", type=int, help=argparse.SUPPRESS)
    parser.add_argument("--port", help=argparse.SUPPRESS)
    opts = parser.parse_args()
    if opts.run:   # the body that strace watches
        kestrix_calls(opts.port, opts.run, opts.calls)
        return
    build_floor()
    syscalls = not opts.no_syscalls and shutil.which("strace") is not None
    print(f"sync read of present_position, statuses delivered {opts.delivery!r}; "
          f"CPU µs per call (user + system), median of {opts.rounds} rounds of {opts.calls}")
    head = f"{'servos':>6} {'kestrix':>8} {'header':>8} {'bulk':>8} {'k/header':>9} {'k/bulk':>7}"
    head += f" {'wall µs k/h/b':>18}"
    if syscalls:
        head += "   system calls per call (of them reads): kestrix, header, bulk"
    print(head)
    for n in opts.sizes:
        r = measure(n, opts)
        med = {c: statistics.median(cpu for cpu, _ in r[c]) for c in r}
        wall = {c: statistics.median(w for _, w in r[c]) for c in r}
        ratio = {m: med["kestrix"] / med[m] for m in FLOORS}
        line = (f"{n:6d} {med['kestrix']:8.1f} {med['header']:8.1f} {med['bulk']:8.1f}"
                f" {ratio['header']:9.2f} {ratio['bulk']:7.2f}"
                f" {wall['kestrix']:6.0f} {wall['header']:5.0f} {wall['bulk']:5.0f}")
        if syscalls:
            counts = count_syscalls(n, opts)
            line += "   " + " ".join(show_syscalls(counts[c]) for c in ("kestrix", *FLOORS))
        print(line, flush=True)


if __name__ == "__main__":
    main()
