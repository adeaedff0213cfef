"""What reaches the wire and what comes back: draining stale input before a request,
faulty replies, a device that hangs up, and the state the controller is left in."""
import ctypes
import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

import kestrix
from conftest import CONTROLLER_TIMEOUT
from expect import settle
from models import XL330
from virtual_bus.protocol import (CODECS, FACTORY_RESET, PING, READ, REBOOT, SYNC_READ, SYNC_WRITE,
                                  WRITE, hexstr)

MODEL = XL330
Controller = kestrix.Xl330PyController
V2 = CODECS["2"]
ROOT = Path(__file__).resolve().parent.parent
TIMED_OUT = "Operation timed out"
LIBC = ctypes.CDLL(None)


def frame(dev_id, inst, params=b""):
    return hexstr(V2.instruction(dev_id, inst, bytes(params)))


def status(dev_id, params=b"", error=0):
    return V2.status(dev_id, error, bytes(params))


PING_1 = frame(1, PING)
READ_1 = frame(1, READ, [0, 0, 2, 0])            # model number of servo 1: B0 04
MODEL_NUMBER = [0xB0, 0x04]

# Each call with the frame it sends, and what it returns when servo 1 answers normally.
CALLS = {
    "ping": (lambda c: c.ping(1), PING_1, True),
    "reboot": (lambda c: c.reboot(1), frame(1, REBOOT), True),
    "factory_reset": (lambda c: c.factory_reset(1), frame(1, FACTORY_RESET, [2]), None),
    "read_raw_data": (lambda c: c.read_raw_data(1, 0, 2), READ_1, MODEL_NUMBER),
    "write_raw_data": (lambda c: c.write_raw_data(1, 20, [9]), frame(1, WRITE, [20, 0, 9]), None),
    "sync_read_raw_data": (lambda c: c.sync_read_raw_data([1], 0, 2),
                           frame(0xFE, SYNC_READ, [0, 0, 2, 0, 1]), [bytes(MODEL_NUMBER)]),
}
# The calls that raise when the status of servo 1 is missing or broken.
STATUS_CALLS = ["factory_reset", "read_raw_data", "write_raw_data", "sync_read_raw_data"]
# The calls that answer False instead.
BOOL_CALLS = ["ping", "reboot"]


def check_works(bus, ctl, name):
    call, sent, result = CALLS[name]
    assert call(ctl) == result
    assert bus.frames() == [sent]


# A regression would hang these calls rather than fail them, interpreter lock held: they
# run in a child process that a watchdog bounds.
WATCHDOG = 60


def run_child(script, *args, hang):
    """Runs `script` in a fresh interpreter with this module and the virtual bus at hand;
    `hang` is the failure reported if the watchdog has to stop it."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(
        filter(None, [os.path.dirname(kestrix.__file__), str(ROOT), env.get("PYTHONPATH")]))
    try:
        done = subprocess.run([sys.executable, "-c", script, *args], env=env,
                              capture_output=True, text=True, timeout=WATCHDOG)
    except subprocess.TimeoutExpired:
        pytest.fail(hang)
    assert done.returncode == 0, done.stderr
    return done.stdout


# ---- draining what waits on the line before a request -----------------------------------

@pytest.mark.parametrize("stale", [
    b"\x01\x02",
    b"\xff\xff\xfd\x00",
    status(1, b"\x99\x99"),
    status(1, b"\x99\x99") + status(2, b"\x77\x77"),
    bytes(range(256)) * 8,
], ids=["junk", "header", "old-status", "two-old-statuses", "2k-junk"])
@pytest.mark.parametrize("name", ["ping", "read_raw_data", "sync_read_raw_data", "write_raw_data"])
def test_stale_input_is_drained_before_the_request(bus, ctl, stale, name):
    bus.stale(stale)
    check_works(bus, ctl, name)


@pytest.mark.parametrize("name", ["ping", "read_raw_data", "sync_write_raw_data", "register_read"])
def test_input_that_keeps_arriving_stops_the_request_before_it_is_sent(bus, ctl, name):
    call = {
        **{n: c for n, (c, _, _) in CALLS.items()},
        "sync_write_raw_data": lambda c: c.sync_write_raw_data([1], 20, [[9]]),
        "register_read": lambda c: c.read_present_position(1),
    }[name]
    # The bus is a Python process: if it goes unscheduled for longer than the
    # kernel's pty buffer lasts (about 12 KiB, three drain attempts' worth), the
    # input stops arriving and the request rightly goes out. Such a run proves
    # nothing either way and is tried again; a module that never refuses fails
    # every attempt.
    for attempt in range(3):
        bus.flood(300)
        try:
            call(ctl)
            outcome = None
        except RuntimeError as e:
            outcome = str(e)
        finally:
            bus.flood_stop()
        sent = bus.frames()
        if outcome == "Timeout error" and sent == []:
            break
        # Anything else must be the request going out after all.
        assert sent, outcome
    else:
        pytest.fail("the request was sent although input kept arriving")
    # Once the line is quiet the leftovers are drained and all is well again.
    check_works(bus, ctl, "read_raw_data")


# ---- faulty replies ---------------------------------------------------------------------

FAULTS = [
    ("silence", {}, TIMED_OUT),
    ("bad_checksum", {}, "Checksum error"),
    ("wrong_id", {"reply_id": 5}, "Incorrect id (1 instead of 5)"),
    ("wrong_id", {"reply_id": 0xFE}, "Incorrect id (1 instead of 254)"),
    ("bad_header", {}, "Parsing error"),
    ("truncated", {"n": 1}, TIMED_OUT),
    ("truncated", {"n": 5}, TIMED_OUT),
    ("raw", {"data": b""}, TIMED_OUT),
]
FAULT_IDS = ["silence", "bad_checksum", "wrong_id-5", "wrong_id-254", "bad_header",
             "truncated-1", "truncated-5", "empty"]


@pytest.mark.parametrize("kind, opts, text", FAULTS, ids=FAULT_IDS)
@pytest.mark.parametrize("name", STATUS_CALLS)
def test_a_faulty_status_raises_and_the_next_call_works(bus, ctl, name, kind, opts, text):
    call, sent, _ = CALLS[name]
    bus.fault(kind, id=1, **opts)
    with pytest.raises(RuntimeError) as excinfo:
        call(ctl)
    assert str(excinfo.value) == text
    assert bus.frames() == [sent]
    check_works(bus, ctl, name)
    check_works(bus, ctl, "read_raw_data")


@pytest.mark.parametrize("kind, opts, text", FAULTS, ids=FAULT_IDS)
@pytest.mark.parametrize("name", BOOL_CALLS)
def test_a_faulty_status_makes_ping_and_reboot_false(bus, ctl, name, kind, opts, text):
    call, sent, _ = CALLS[name]
    bus.fault(kind, id=1, **opts)
    assert call(ctl) is False
    assert bus.frames() == [sent]
    check_works(bus, ctl, name)


def test_the_expected_id_reads_first_in_an_incorrect_id_error(bus, ctl):
    bus.reset(ids=(7,))
    bus.fault("wrong_id", id=7, reply_id=3)
    with pytest.raises(RuntimeError, match=r"^Incorrect id \(7 instead of 3\)$"):
        ctl.read_raw_data(7, 0, 1)


@pytest.mark.parametrize("name", STATUS_CALLS + BOOL_CALLS)
def test_a_bad_checksum_prints_and_logs_nothing(bus, ctl, capfd, caplog, name):
    call = CALLS[name][0]
    bus.fault("bad_checksum", id=1)
    if name in BOOL_CALLS:
        assert call(ctl) is False
    else:
        with pytest.raises(RuntimeError, match="^Checksum error$"):
            call(ctl)
    LIBC.fflush(None)   # anything the C library still buffers for stdout
    assert capfd.readouterr() == ("", "")
    assert caplog.records == []


@pytest.mark.parametrize("error", [0x01, 0x07, 0x80, 0xFF])
@pytest.mark.parametrize("name", CALLS)
def test_an_error_byte_in_the_status_is_no_failure(bus, ctl, name, error):
    bus.fault("error_byte", id=1, value=error)
    check_works(bus, ctl, name)


def test_an_error_byte_does_not_stop_a_write(bus, ctl):
    bus.fault("error_byte", id=1, value=0x80)
    assert ctl.write_raw_data(1, 20, [9]) is None
    assert bus.get(1, 20, 1) == b"\x09"


def test_a_second_status_after_the_reply_is_left_for_the_drain(bus, ctl):
    bus.fault("raw", id=1, data=status(1, b"\x11\x22") + status(1, b"\x33\x44"))
    assert ctl.read_raw_data(1, 0, 2) == [0x11, 0x22]
    assert ctl.read_raw_data(1, 0, 2) == MODEL_NUMBER
    assert bus.frames() == [READ_1, READ_1]


def test_a_broken_tail_after_the_reply_is_left_for_the_drain(bus, ctl):
    bus.fault("raw", id=1, data=status(1, b"\x11\x22") + b"\xff\xff\xfd\x00\x01")
    assert ctl.read_raw_data(1, 0, 2) == [0x11, 0x22]
    assert bus.frames() == [READ_1]
    check_works(bus, ctl, "read_raw_data")


# ---- statuses that arrive in pieces -----------------------------------------------------

# The statuses of a call may come in one read or cut anywhere across several, as a
# USB-serial adapter hands them over; the result must not depend on it. Servo 2's
# position goes out stuffed (FF FF FD FD 00), so that cuts fall inside a stuffed run too.
PIECE_POSITIONS = {1: b"\x00\x08\x00\x00", 2: b"\xff\xff\xfd\x00", 3: b"\x10\x27\x00\x00"}
PIECE_CALLS = {
    "read_raw_data": (lambda c: c.read_raw_data(2, 132, 4), frame(2, READ, [132, 0, 4, 0]),
                      list(PIECE_POSITIONS[2]), (2,)),
    "sync_read_raw_data": (lambda c: c.sync_read_raw_data([1, 2, 3], 132, 4),
                           frame(0xFE, SYNC_READ, [132, 0, 4, 0, 1, 2, 3]),
                           list(PIECE_POSITIONS.values()), (1, 2, 3)),
}


def set_piece_positions(bus):
    bus.reset(ids=(1, 2, 3))
    for dev_id, data in PIECE_POSITIONS.items():
        bus.set(dev_id, 132, data)


@pytest.mark.parametrize("name", PIECE_CALLS)
def test_a_reply_cut_anywhere_across_reads_gives_the_same_result(bus, ctl, name):
    call, sent, result, ids = PIECE_CALLS[name]
    set_piece_positions(bus)
    size = sum(len(status(i, PIECE_POSITIONS[i])) for i in ids)
    deliveries = [("split", [cut]) for cut in range(1, size)]
    deliveries += [("split", range(1, size)), ("joined", ())]   # byte by byte; all at once
    for mode, at in deliveries:
        bus.delivery(mode, at)
        assert call(ctl) == result, (mode, list(at))
    assert bus.frames() == [sent] * len(deliveries)


PIECE_FAULTS = [
    ("bad_checksum", 2, {}, "Checksum error"),
    ("wrong_id", 2, {"reply_id": 5}, "Incorrect id (2 instead of 5)"),
    ("bad_header", 2, {}, "Parsing error"),
    ("silence", 2, {}, "Incorrect id (2 instead of 3)"),
    ("truncated", 3, {"n": 5}, TIMED_OUT),
]
# One write per status, all in one write, and cut inside the first or the second header.
DELIVERIES = [("status", ()), ("joined", ()), ("split", (5,)), ("split", (18,))]


@pytest.mark.parametrize("mode, at", DELIVERIES, ids=["status", "joined", "split-5", "split-18"])
@pytest.mark.parametrize("kind, dev_id, opts, text", PIECE_FAULTS,
                         ids=[f[0] for f in PIECE_FAULTS])
def test_a_faulty_status_among_pieces_raises_the_same_and_the_next_call_works(
        bus, ctl, mode, at, kind, dev_id, opts, text):
    call, sent, result, _ = PIECE_CALLS["sync_read_raw_data"]
    set_piece_positions(bus)
    bus.delivery(mode, at)
    bus.fault(kind, id=dev_id, **opts)
    with pytest.raises(RuntimeError) as excinfo:
        call(ctl)
    assert str(excinfo.value) == text
    settle(bus)
    assert call(ctl) == result
    assert bus.frames() == [sent, sent]


# ---- replies that do not fit a register -------------------------------------------------

@pytest.mark.parametrize("params, text", [
    (b"\x01\x02", "reply has 2 bytes, expected 4"),
    (b"", "reply has 0 bytes, expected 4"),
    (b"\x01\x02\x03\x04\x05", "reply has 5 bytes, expected 4"),
])
def test_a_register_reply_of_the_wrong_width_raises_and_leaves_the_controller_usable(
        bus, ctl, params, text):
    bus.set(1, 132, (1234).to_bytes(4, "little"))
    before = ctl.read_present_position(1)
    bus.fault("param_count", id=1, params=params)
    with pytest.raises(RuntimeError) as excinfo:
        ctl.read_present_position(1)
    assert str(excinfo.value) == text
    assert ctl.read_present_position(1) == before
    assert bus.frames() == [frame(1, READ, [132, 0, 4, 0])] * 3


def test_a_sync_register_reply_of_the_wrong_width_raises(bus, ctl):
    bus.reset(ids=(1, 2))
    bus.set(1, 132, (1000).to_bytes(4, "little"))
    bus.set(2, 132, (3000).to_bytes(4, "little"))
    before = ctl.sync_read_present_position([1, 2])
    bus.fault("param_count", id=2, params=b"\x01\x02")
    with pytest.raises(RuntimeError, match="^reply has 2 bytes, expected 4$"):
        ctl.sync_read_present_position([1, 2])
    assert ctl.sync_read_present_position([1, 2]) == before
    assert bus.frames() == [frame(0xFE, SYNC_READ, [132, 0, 4, 0, 1, 2])] * 3


# ---- signals during a wait --------------------------------------------------------------

# Signals keep interrupting the waits of a call to an absent servo. Each interrupted wait
# must go on only for what is left of its time-out; started afresh every time, it would
# never end while signals come faster than the time-out.
SIGNAL_STORM = r"""
import signal, sys
import kestrix
ctl = kestrix.Xl330PyController(sys.argv[1], 1_000_000, 0.25)
signal.signal(signal.SIGALRM, lambda *_: None)
signal.setitimer(signal.ITIMER_REAL, 0.005, 0.005)
print(ctl.ping(3))
try:
    ctl.read_raw_data(3, 0, 2)
except RuntimeError as e:
    print(e)
signal.setitimer(signal.ITIMER_REAL, 0)
"""


def test_signals_do_not_stretch_a_wait(bus, free_port):
    out = run_child(SIGNAL_STORM, free_port,
                    hang="the wait for an absent servo never ended under a stream of signals")
    assert out == f"False\n{TIMED_OUT}\n"
    assert bus.frames() == [frame(3, PING), frame(3, READ, [0, 0, 2, 0])]


# ---- a far end that stops reading --------------------------------------------------------

# The same call again and again while the bus reads nothing, until the kernel's queue is
# so full that a request no longer goes out whole; then the bus reads again, and the same
# call once more.
STALLED_BUS = r"""
import json, sys
import kestrix
from virtual_bus import VirtualBus
cls, protocol, method, args, timeout = json.loads(sys.argv[1])
with VirtualBus(protocol=protocol, ids=(1, 2)) as bus:
    ctl = getattr(kestrix, cls)(bus.port, 1_000_000, timeout)
    call = getattr(ctl, method)
    bus.stop_reading()
    outcomes = []
    while "Timeout error" not in outcomes and len(outcomes) < 1000:
        try:
            outcomes.append(repr(call(*args)))
        except RuntimeError as e:
            outcomes.append(str(e))
    stalled = bus.frames()
    bus.reset()   # and the statuses of the requests that got through are dropped
    again = repr(call(*args))
    print(json.dumps([outcomes, stalled, again, bus.frames()]))
"""


def write_frame(protocol, dev_id, addr, data):
    codec = CODECS[protocol]
    return hexstr(codec.instruction(dev_id, WRITE, addr.to_bytes(codec.width, "little") + bytes(data)))


def sync_write_frame(protocol, ids, addr, rows):
    w = CODECS[protocol].width
    params = addr.to_bytes(w, "little") + len(rows[0]).to_bytes(w, "little")
    params += b"".join(bytes([i]) + bytes(row) for i, row in zip(ids, rows))
    return hexstr(CODECS[protocol].instruction(0xFE, SYNC_WRITE, params))


# (class, bus protocol, method, arguments, what the call gives while the queue takes its
# request, the request); broadcasts are big enough to fill the queue in a few calls.
STALLED_CALLS = {
    "xl330-broadcast": ("Xl330PyController", "2", "write_raw_data", (254, 0, [0] * 4000), "None",
                        write_frame("2", 0xFE, 0, [0] * 4000)),
    "xl330-servo": ("Xl330PyController", "2", "write_raw_data", (1, 64, [7] * 3000), TIMED_OUT,
                    write_frame("2", 1, 64, [7] * 3000)),
    "xl330-sync": ("Xl330PyController", "2", "sync_write_raw_data", ([1, 2], 0, [[5] * 2000] * 2),
                   "None", sync_write_frame("2", [1, 2], 0, [[5] * 2000] * 2)),
    "ax-broadcast": ("AxPyController", "1", "write_raw_data", (254, 0, [3] * 250), "None",
                     write_frame("1", 0xFE, 0, [3] * 250)),
    "sts3215-broadcast": ("Sts3215PyController", "feetech", "write_raw_data", (254, 0, [3] * 250),
                          "None", write_frame("feetech", 0xFE, 0, [3] * 250)),
}


@pytest.mark.parametrize("case", STALLED_CALLS)
def test_a_write_the_port_cannot_take_times_out_and_the_next_call_works(case):
    cls, protocol, method, args, taken, request = STALLED_CALLS[case]
    out = run_child(STALLED_BUS, json.dumps([cls, protocol, method, args, CONTROLLER_TIMEOUT]),
                    hang="a write the port could not take never ended")
    outcomes, stalled, again, after = json.loads(out)
    k = len(outcomes) - 1
    assert k > 0 and outcomes == [taken] * k + ["Timeout error"]
    # What the queue took: every earlier request whole, then perhaps the start of the last.
    assert stalled[:k] == [request] * k and len(stalled) <= k + 1
    assert all(request.startswith(cut) and cut != request for cut in stalled[k:])
    # The same object, its lock free again, sends the same call whole once the bus reads.
    assert (again, after) == ("None", [request])


# ---- a device that hangs up -------------------------------------------------------------

@pytest.mark.parametrize("name", [*CALLS, "sync_write_raw_data"])
def test_after_a_hang_up_every_call_fails_at_the_drain(bus, ctl, name):
    call = CALLS[name][0] if name in CALLS else (lambda c: c.sync_write_raw_data([1], 0, [[1]]))
    assert ctl.ping(1) is True
    bus.hangup()
    for _ in range(2):
        with pytest.raises(RuntimeError, match="^I/O error$"):
            call(ctl)
    assert bus.frames() == [PING_1]


# The bus of a hang-up in the middle of a call lives in a helper process: this process is
# stuck in the call (the module keeps the interpreter lock while it waits on the line), so
# the helper watches the bus until the request has arrived and then hangs up. No reply ever
# comes for servo 7, so the hang-up is all the controller can see.
#
# The helper starts watching only once the controller is open, and it asks again when its
# look at the line collides with the controller writing (the bus then reports EAGAIN from
# its own write into the pty, having changed nothing).
HANG_UP_HELPER = r"""
import json, sys, time
from virtual_bus import BusError, VirtualBus
with VirtualBus() as vb:
    print(vb.port, flush=True)
    sys.stdin.readline()
    seen, deadline = [], time.monotonic() + 10
    while not seen and time.monotonic() < deadline:
        try:
            seen = vb.frames()
        except BusError as exc:
            if "BlockingIOError" not in str(exc):
                raise
        time.sleep(0.001)
    vb.hangup()
    print(json.dumps(seen), flush=True)
    sys.stdin.readline()
"""


@pytest.fixture
def hanging_bus():
    """(open, frames): open() gives a controller on a bus that hangs up once a request has
    come in; frames() then tells what had come in."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [str(ROOT), env.get("PYTHONPATH")]))
    helper = subprocess.Popen([sys.executable, "-c", HANG_UP_HELPER], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, env=env, text=True)

    def open_controller():
        port = helper.stdout.readline().strip()
        assert port, "the hang-up helper did not start its bus"
        # A long time-out: the reply never comes, the hang-up has to end the wait.
        ctl = Controller(port, 1_000_000, 10.0)
        helper.stdin.write("open\n")
        helper.stdin.flush()
        return ctl

    try:
        yield open_controller, lambda: json.loads(helper.stdout.readline())
    finally:
        helper.stdin.close()
        helper.wait(timeout=10)
        helper.stdout.close()


@pytest.mark.parametrize("call, sent", [
    (lambda c: c.read_raw_data(7, 0, 2), frame(7, READ, [0, 0, 2, 0])),
    (lambda c: c.factory_reset(7), frame(7, FACTORY_RESET, [2])),
    (lambda c: c.write_raw_data(7, 20, [9]), frame(7, WRITE, [20, 0, 9])),
    (lambda c: c.sync_read_raw_data([7], 0, 2), frame(0xFE, SYNC_READ, [0, 0, 2, 0, 7])),
], ids=["read_raw_data", "factory_reset", "write_raw_data", "sync_read_raw_data"])
def test_a_hang_up_while_waiting_for_the_reply(hanging_bus, call, sent):
    open_controller, frames = hanging_bus
    ctl = open_controller()
    with pytest.raises(RuntimeError) as excinfo:
        call(ctl)
    assert str(excinfo.value) == "Broken pipe"
    assert frames() == [sent]
    with pytest.raises(RuntimeError) as excinfo:
        ctl.read_raw_data(1, 0, 2)
    assert str(excinfo.value) == "I/O error"
    with pytest.raises(RuntimeError) as excinfo:
        ctl.ping(1)
    assert str(excinfo.value) == "I/O error"
