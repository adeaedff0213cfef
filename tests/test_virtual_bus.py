"""The virtual bus seen from the client side of its pty, byte for byte."""
import errno
import json
import os
import select
import signal
import subprocess
import sys
import time

import pytest

from virtual_bus import BusError, VirtualBus, hexstr, unhex
from virtual_bus.client import environment
from virtual_bus.protocol import CODECS
from virtual_bus.tty import in_waiting, make_raw

SENTINEL = b"\xa5\x5a\xc3\x3c"
GUARD = 10.0   # only so that a broken bus fails a test instead of hanging it

PING2 = unhex("FF FF FD 00 01 03 00 01 19 4E")
PING2_REPLY = unhex("FF FF FD 00 01 07 00 55 00 B0 04 00 09 54")   # model 1200, firmware 0
PING1 = unhex("FF FF 01 02 01 FB")
PING1_REPLY = unhex("FF FF 01 02 00 FC")


def read_exactly(fd, n) -> bytes:
    data = b""
    while len(data) < n:
        if not select.select([fd], [], [], GUARD)[0]:
            raise AssertionError(f"only {hexstr(data)!r} arrived, {n} bytes expected")
        chunk = os.read(fd, n - len(data))
        if not chunk:
            raise AssertionError(f"the line hung up after {hexstr(data)!r}, {n} bytes expected")
        data += chunk
    return data


class Line:
    """The client end of the bus: the pty slave, opened the way a serial library opens it."""

    def __init__(self, vb, raw=True):
        self.vb = vb
        self.fd = os.open(vb.port, os.O_RDWR | os.O_NOCTTY)
        if raw:
            make_raw(self.fd)

    def read(self, n) -> bytes:
        return read_exactly(self.fd, n)

    def read_until(self, end: bytes) -> bytes:
        data = b""
        while not data.endswith(end):
            data += self.read(1)
        return data[:-len(end)]

    def answer(self) -> tuple[list[str], bytes]:
        """What the bus logged, and every byte it sent back, for what was written so far.

        frames() guarantees the bus has handled our bytes; the sentinel, queued behind any
        reply, marks where the replies end, so "no reply" is checked without waiting.
        """
        frames = self.vb.frames()
        self.vb.stale(SENTINEL)
        return frames, self.read_until(SENTINEL)

    def exchange(self, request: bytes) -> tuple[list[str], bytes]:
        os.write(self.fd, request)
        return self.answer()


@pytest.fixture
def connect():
    lines = []

    def open_line(vb, raw=True):
        lines.append(Line(vb, raw))
        return lines[-1]
    yield open_line
    for line in lines:
        try:
            os.close(line.fd)
        except OSError:
            pass


@pytest.fixture
def line(bus_v2, connect):
    return connect(bus_v2)


FIXTURE = {"2": "bus_v2", "1": "bus_v1", "feetech": "bus_feetech"}


def bus_for(request, protocol):
    """The fresh bus fixture of a protocol mode, with that mode's framing."""
    return request.getfixturevalue(FIXTURE[protocol]), CODECS[protocol]


def test_port_is_raw_before_the_client_touches_it(connect):
    # CR and LF in both directions, which a cooked terminal would translate, and a reply
    # that echo would bounce back to the bus as an extra log entry.
    with VirtualBus() as fresh:
        fresh.set(1, 13, b"\r\n\r\n")
        request = CODECS["2"].instruction(1, 0x02, unhex("0D 00 0A 00"))
        assert b"\r" in request and b"\n" in request
        assert connect(fresh, raw=False).exchange(request) == (
            [hexstr(request)], CODECS["2"].status(1, 0, b"\r\n\r\n" + bytes(6)))


def test_v2_ping_reports_model_and_firmware(bus_v2, line):
    bus_v2.set(1, 6, b"\x2a")
    assert line.exchange(PING2) == (
        [hexstr(PING2)], unhex("FF FF FD 00 01 07 00 55 00 B0 04 2A F6 D4"))


def test_v2_read_answers_from_memory(bus_v2, line):
    bus_v2.set(1, 132, unhex("11 22 33 44"))
    request = unhex("FF FF FD 00 01 07 00 02 84 00 04 00 1D 15")
    assert line.exchange(request) == (
        [hexstr(request)], unhex("FF FF FD 00 01 08 00 55 00 11 22 33 44 8A C5"))


@pytest.mark.parametrize("protocol, request_hex, addr, data, reply_hex", [
    ("2", "FF FF FD 00 01 09 00 03 74 00 00 02 00 00 CA 89", 116, "00 02 00 00",
     "FF FF FD 00 01 04 00 55 00 A1 0C"),
    ("1", "FF FF 01 05 03 1E 00 02 D6", 30, "00 02", "FF FF 01 02 00 FC"),
    ("feetech", "FF FF 01 05 03 1E 00 02 D6", 30, "00 02", "FF FF 01 02 00 FC"),
])
def test_write_stores_and_answers(request, connect, protocol, request_hex, addr, data, reply_hex):
    vb, _ = bus_for(request, protocol)
    assert connect(vb).exchange(unhex(request_hex)) == ([request_hex], unhex(reply_hex))
    assert vb.get(1, addr, len(unhex(data))) == unhex(data)


@pytest.mark.parametrize("protocol, request_hex, reply_hex", [
    ("1", "FF FF 01 02 01 FB", "FF FF 01 02 00 FC"),
    ("feetech", "FF FF 01 02 01 FB", "FF FF 01 02 00 FC"),
    ("1", "FF FF 01 04 02 24 02 D2", "FF FF 01 04 00 34 12 B4"),   # read 2 bytes at 36
])
def test_v1_framing(request, connect, protocol, request_hex, reply_hex):
    vb, _ = bus_for(request, protocol)
    vb.set(1, 36, b"\x34\x12")
    assert connect(vb).exchange(unhex(request_hex)) == ([request_hex], unhex(reply_hex))


@pytest.mark.parametrize("protocol", ["2", "1", "feetech"])
def test_sync_read_answers_in_listed_order_with_duplicates(request, connect, protocol):
    vb, codec = bus_for(request, protocol)
    vb.reset(ids=(1, 2, 3))
    for i in (1, 2, 3):
        vb.set(i, 40, bytes([i, 0x10 * i]))
    w = codec.width
    params = (40).to_bytes(w, "little") + (2).to_bytes(w, "little") + bytes([3, 1, 9, 2, 1])
    sync = codec.instruction(0xFE, 0x82, params)
    expected = b"".join(codec.status(i, 0, bytes([i, 0x10 * i])) for i in (3, 1, 2, 1))
    assert connect(vb).exchange(sync) == ([hexstr(sync)], expected)


@pytest.mark.parametrize("protocol", ["2", "1", "feetech"])
def test_sync_write_stores_for_existing_ids_without_reply(request, connect, protocol):
    vb, codec = bus_for(request, protocol)
    vb.reset(ids=(1, 2))
    w = codec.width
    params = (50).to_bytes(w, "little") + (2).to_bytes(w, "little") + unhex("02 AA BB 09 CC DD 01 EE FF")
    sync = codec.instruction(0xFE, 0x83, params)
    # Written and straight away asked for: the barrier of frames() must still catch it.
    assert connect(vb).exchange(sync) == ([hexstr(sync)], b"")
    assert (vb.get(1, 50, 2), vb.get(2, 50, 2)) == (unhex("EE FF"), unhex("AA BB"))


@pytest.mark.parametrize("protocol, request_hex", [
    ("2", "FF FF FD 00 01 03 00 01 19 4F"),       # bad CRC
    ("2", "FF FF FD 00 07 03 00 01 19 36"),       # nobody has id 7
    ("2", "FF FF FD 00 FE 03 00 08 07 42"),       # broadcast reboot
    ("1", "FF FF 01 02 01 FC"),                   # bad checksum
    ("1", "FF FF 07 02 01 F5"),                   # nobody has id 7
    ("feetech", "FF FF FE 02 08 F7"),             # broadcast reboot
])
def test_no_reply(request, connect, protocol, request_hex):
    vb, _ = bus_for(request, protocol)
    assert connect(vb).exchange(unhex(request_hex)) == ([request_hex], b"")


# Every servo answers, in id order; the 1.0 and Feetech documentation has it answered
# by the one servo on the line, and several cannot take turns there: they keep id order.
@pytest.mark.parametrize("protocol, ids, request_hex, reply_hex", [
    ("2", (3, 1, 2), "FF FF FD 00 FE 03 00 01 31 42",
     "FF FF FD 00 01 07 00 55 00 B0 04 00 09 54"
     "FF FF FD 00 02 07 00 55 00 24 04 00 10 EF"
     "FF FF FD 00 03 07 00 55 00 00 00 00 C5 65"),
    ("2", (7,), "FF FF FD 00 FE 03 00 01 31 42", "FF FF FD 00 07 07 00 55 00 00 00 00 DD 25"),
    ("1", (1,), "FF FF FE 02 01 FE", "FF FF 01 02 00 FC"),
    ("1", (5, 2), "FF FF FE 02 01 FE", "FF FF 02 02 00 FB FF FF 05 02 00 F8"),
    ("feetech", (1,), "FF FF FE 02 01 FE", "FF FF 01 02 00 FC"),
    ("feetech", (4, 3), "FF FF FE 02 01 FE", "FF FF 03 02 00 FA FF FF 04 02 00 F9"),
])
def test_broadcast_ping_is_answered_by_every_servo_in_id_order(
        request, connect, protocol, ids, request_hex, reply_hex):
    vb, _ = bus_for(request, protocol)
    vb.reset(ids=ids)
    if 2 in ids and protocol == "2":
        vb.model(2, 1060)
    assert connect(vb).exchange(unhex(request_hex)) == ([request_hex], unhex(reply_hex))


@pytest.mark.parametrize("protocol, read_hex, reply_hex", [
    ("2", "FF FF FD 00 02 07 00 02 00 00 02 00 2B 61", "FF FF FD 00 02 06 00 55 00 34 12 99 E0"),
    ("1", "FF FF 02 04 02 00 02 F5", "FF FF 02 04 00 34 12 B3"),
    ("feetech", "FF FF 02 04 02 03 02 F2", "FF FF 02 04 00 34 12 B3"),   # model at 3
])
def test_model_number_is_set_per_servo(request, connect, protocol, read_hex, reply_hex):
    vb, _ = bus_for(request, protocol)
    vb.reset(ids=(1, 2))
    vb.model(2, 0x1234)
    assert connect(vb).exchange(unhex(read_hex)) == ([read_hex], unhex(reply_hex))


def test_broadcast_write_is_obeyed_silently(bus_v2, line):
    bus_v2.reset(ids=(1, 2))
    request = unhex("FF FF FD 00 FE 06 00 03 74 00 01 B8 15")
    assert line.exchange(request) == ([hexstr(request)], b"")
    assert bus_v2.get(1, 116, 1) == bus_v2.get(2, 116, 1) == b"\x01"


@pytest.mark.parametrize("data, request_hex", [
    ("FF FF FD 01", "FF FF FD 00 01 0A 00 03 0A 00 FF FF FD FD 01 C4 1E"),
    ("FF FF FD FD", "FF FF FD 00 01 0A 00 03 0A 00 FF FF FD FD FD CC 1C"),
])
def test_v2_stuffed_write_is_unstuffed(bus_v2, line, data, request_hex):
    assert line.exchange(unhex(request_hex)) == (
        [request_hex], unhex("FF FF FD 00 01 04 00 55 00 A1 0C"))
    assert bus_v2.get(1, 10, 4) == unhex(data)


@pytest.mark.parametrize("data, reply_hex", [
    ("FF FF FD 01", "FF FF FD 00 01 09 00 55 00 FF FF FD FD 01 DD 1C"),
    ("FF FF FD FD", "FF FF FD 00 01 09 00 55 00 FF FF FD FD FD D5 1E"),
])
def test_v2_read_reply_is_stuffed(bus_v2, line, data, reply_hex):
    bus_v2.set(1, 10, unhex(data))
    request = unhex("FF FF FD 00 01 07 00 02 0A 00 04 00 21 CD")
    assert line.exchange(request) == ([hexstr(request)], unhex(reply_hex))


@pytest.mark.parametrize("protocol, kind, opts, reply_hex", [
    ("2", "silence", {}, ""),
    ("2", "bad_checksum", {}, "FF FF FD 00 01 07 00 55 00 B0 04 00 0A 54"),
    ("2", "wrong_id", {"reply_id": 2}, "FF FF FD 00 02 07 00 55 00 B0 04 00 03 64"),
    ("2", "bad_header", {}, "00 FF FD 00 01 07 00 55 00 B0 04 00 09 54"),
    ("2", "truncated", {}, "FF FF FD 00 01 07 00 55 00 B0 04 00 09"),
    ("2", "truncated", {"n": 3}, "FF FF FD 00 01 07 00 55 00 B0 04"),
    ("2", "param_count", {"params": b"\x01\x02"}, "FF FF FD 00 01 06 00 55 00 01 02 CA DD"),
    ("2", "error_byte", {"value": 0x80}, "FF FF FD 00 01 07 00 55 80 B0 04 00 36 D4"),
    ("2", "raw", {"data": b"\xde\xad"}, "DE AD"),
    ("1", "bad_checksum", {}, "FF FF 01 02 00 FD"),
    ("1", "wrong_id", {"reply_id": 2}, "FF FF 02 02 00 FB"),
    ("1", "error_byte", {"value": 0x20}, "FF FF 01 02 20 DC"),
    ("feetech", "param_count", {"params": b"\x05"}, "FF FF 01 03 00 05 F6"),
    ("feetech", "truncated", {"n": 2}, "FF FF 01 02"),
])
def test_fault_alters_next_reply_only(request, connect, protocol, kind, opts, reply_hex):
    vb, _ = bus_for(request, protocol)
    ping, normal = (PING2, PING2_REPLY) if protocol == "2" else (PING1, PING1_REPLY)
    vb.fault(kind, **opts)
    line = connect(vb)
    assert line.exchange(ping) == ([hexstr(ping)], unhex(reply_hex))
    assert line.exchange(ping) == ([hexstr(ping)], normal)


def test_faults_match_by_id_and_are_consumed_in_order(bus_v2, line):
    bus_v2.reset(ids=(1, 2))
    bus_v2.fault("silence", id=2)
    bus_v2.fault("error_byte", value=1, count=2)
    codec = CODECS["2"]
    ping = {i: codec.instruction(i, 0x01) for i in (1, 2)}
    replies = [line.exchange(ping[i])[1] for i in (1, 2, 2, 1)]
    assert replies == [
        codec.status(1, 1, unhex("B0 04 00")),   # first fault is for id 2: skip to the second
        b"",
        codec.status(2, 1, unhex("00 00 00")),
        codec.status(1, 0, unhex("B0 04 00")),
    ]


@pytest.mark.parametrize("protocol, request_hex, reply_hex, info", [
    ("2", "FF FF FD 00 01 04 00 06 02 AB E6", "FF FF FD 00 01 04 00 55 00 A1 0C",
     {"factory_resets": ["02"], "reboots": 0}),
    ("2", "FF FF FD 00 01 03 00 08 2F 4E", "FF FF FD 00 01 04 00 55 00 A1 0C",
     {"factory_resets": [], "reboots": 1}),
    ("1", "FF FF 01 02 06 F6", "FF FF 01 02 00 FC", {"factory_resets": [""], "reboots": 0}),
    ("feetech", "FF FF 01 02 08 F4", "FF FF 01 02 00 FC", {"factory_resets": [], "reboots": 1}),
])
def test_factory_reset_and_reboot_are_recorded(request, connect, protocol, request_hex, reply_hex, info):
    vb, _ = bus_for(request, protocol)
    assert connect(vb).exchange(unhex(request_hex)) == ([request_hex], unhex(reply_hex))
    assert vb.info(1) == info


def test_frames_logs_junk_and_unfinished_frame_as_own_entries(bus_v2, line):
    partial = unhex("FF FF FD 00 01 07 00 02")
    os.write(line.fd, unhex("12 34") + PING2 + unhex("00") + partial)
    assert line.answer() == (["12 34", hexstr(PING2), "00", hexstr(partial)], PING2_REPLY)
    assert bus_v2.frames() == []   # the log empties on every read


def test_stale_bytes_wait_in_client_queue(bus_v2, line):
    bus_v2.stale(unhex("01 02 03"))
    assert in_waiting(line.fd) == 3
    assert line.read(3) == unhex("01 02 03")


SYNC2 = unhex("FF FF FD 00 FE 09 00 82 84 00 04 00 01 02 CE FA")   # present_position of 1, 2
SYNC2_REPLIES = unhex("FF FF FD 00 01 08 00 55 00 11 22 33 44 8A C5 "
                      "FF FF FD 00 02 08 00 55 00 55 66 77 88 C9 80")


@pytest.mark.parametrize("mode", ["status", "joined"])
def test_delivery_status_or_joined_sends_the_same_bytes(bus_v2, line, mode):
    bus_v2.reset(ids=(1, 2))
    bus_v2.set(1, 132, unhex("11 22 33 44"))
    bus_v2.set(2, 132, unhex("55 66 77 88"))
    bus_v2.delivery(mode)
    assert line.exchange(SYNC2) == ([hexstr(SYNC2)], SYNC2_REPLIES)


def test_delivery_split_sends_a_piece_only_once_the_one_before_was_read(bus_v2, line):
    bus_v2.reset(ids=(1, 2))
    bus_v2.set(1, 132, unhex("11 22 33 44"))
    bus_v2.set(2, 132, unhex("55 66 77 88"))
    bus_v2.delivery("split", [20, 3, 300])   # in any order; cuts past the end are ignored
    os.write(line.fd, SYNC2)
    for piece in (SYNC2_REPLIES[:3], SYNC2_REPLIES[3:20]):
        deadline = time.monotonic() + GUARD
        while in_waiting(line.fd) < len(piece):   # the pty hands the piece over
            assert time.monotonic() < deadline, "the piece never arrived"
        assert in_waiting(line.fd) == len(piece)   # the next piece waits for this one to go
        assert line.read(len(piece)) == piece
    assert line.answer() == ([hexstr(SYNC2)], SYNC2_REPLIES[20:])


def test_reset_drops_pending_input_both_ways(bus_v2, line):
    os.write(line.fd, PING2[:6])   # half a frame the bus has not made sense of yet
    bus_v2.stale(b"\x99")
    bus_v2.reset()
    assert in_waiting(line.fd) == 0
    assert line.exchange(PING2) == ([hexstr(PING2)], PING2_REPLY)


def test_flood_keeps_refilling_until_stopped(bus_v2, line):
    bus_v2.flood(60_000)
    assert in_waiting(line.fd) > 0
    os.read(line.fd, 4096)
    assert line.read(1) == b"\x00"   # drained, and more comes
    bus_v2.flood_stop()
    bus_v2.stale(SENTINEL)
    assert set(line.read_until(SENTINEL)) <= {0}
    assert line.exchange(PING2) == ([hexstr(PING2)], PING2_REPLY)   # nothing more flows in


def test_stop_reading_leaves_the_client_writes_queued_until_frames(bus_v2, line):
    request = unhex("FF FF FD 00 FE 06 00 03 74 00 01 B8 15")   # a broadcast: no replies pile up
    bus_v2.stop_reading()
    os.set_blocking(line.fd, False)
    sent = b""
    with pytest.raises(BlockingIOError):
        while len(sent) < 1 << 20:   # the kernel's queue holds some 14 KiB
            sent += request[:os.write(line.fd, request)]
    whole, cut = divmod(len(sent), len(request))
    assert whole > 0
    # frames() reads again and logs all of it, the last request cut short where it was.
    assert bus_v2.frames() == [hexstr(request)] * whole + ([hexstr(request[:cut])] if cut else [])
    os.set_blocking(line.fd, True)
    assert line.exchange(PING2) == ([hexstr(PING2)], PING2_REPLY)


def test_hangup_as_seen_by_the_client(bus_v2, line, connect):
    os.write(line.fd, PING2)
    bus_v2.hangup()
    # Linux: closing the master hangs the slave up. poll reports IN|OUT|ERR|HUP, read()
    # returns 0 bytes (EOF, unread input is discarded), write() and termios calls fail with EIO.
    poller = select.poll()
    poller.register(line.fd, select.POLLIN | select.POLLOUT)
    [(_, revents)] = poller.poll(0)
    assert revents == select.POLLIN | select.POLLOUT | select.POLLERR | select.POLLHUP
    assert os.read(line.fd, 16) == b""
    with pytest.raises(OSError) as written:
        os.write(line.fd, PING2)
    assert written.value.errno == errno.EIO
    assert bus_v2.frames() == [hexstr(PING2)]   # what came in before the hang-up is still logged

    bus_v2.reset()   # a new pty takes over so the bus can serve the next test
    assert connect(bus_v2).exchange(PING2) == ([hexstr(PING2)], PING2_REPLY)


@pytest.mark.parametrize("call", [
    lambda vb: vb.get(9, 0, 1),
    lambda vb: vb.set(1, 65535, b"\x01\x02"),
    lambda vb: vb.model(1, 0x10000),
    lambda vb: vb.model(9, 1),
    lambda vb: vb.fault("smoke"),
    lambda vb: vb.fault("wrong_id"),
    lambda vb: vb.reset(protocol="3"),
    lambda vb: vb.delivery("trickle"),
    lambda vb: vb._call("dance"),
])
def test_refused_commands_raise_and_bus_keeps_serving(bus_v2, line, call):
    with pytest.raises(BusError):
        call(bus_v2)
    assert line.exchange(PING2) == ([hexstr(PING2)], PING2_REPLY)


# ---- the command line as a background simulator ------------------------------------------

def _stdin_closed():
    os.close(0)


BROADCAST_PING2 = unhex("FF FF FD 00 FE 03 00 01 31 42")
MODELS_1200_1060 = unhex("FF FF FD 00 01 07 00 55 00 B0 04 00 09 54"
                         "FF FF FD 00 02 07 00 55 00 24 04 00 10 EF")


@pytest.mark.parametrize("stdin, options, signum", [
    ("/dev/null", [], signal.SIGTERM),          # a service manager, `< /dev/null`
    ("/dev/null write-only", [], signal.SIGINT),   # nohup on a terminal
    ("closed", [], signal.SIGTERM),
    ("pipe", ["--background"], signal.SIGINT),  # a quit waits there, never read
])
def test_command_line_without_commands_serves_until_signalled(stdin, options, signum):
    files = {"/dev/null": subprocess.DEVNULL, "closed": None, "pipe": subprocess.PIPE}
    null = os.open(os.devnull, os.O_WRONLY) if stdin == "/dev/null write-only" else None
    proc = subprocess.Popen(
        [sys.executable, "-m", "virtual_bus", "--protocol", "2", "--ids", "2:1060,1", *options],
        stdin=files.get(stdin, null), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
        preexec_fn=_stdin_closed if stdin == "closed" else None, env=environment())
    try:
        if stdin == "pipe":
            proc.stdin.write(b'{"cmd": "quit"}\n')
            proc.stdin.close()
        assert select.select([proc.stdout], [], [], GUARD)[0], "the bus printed no port"
        port = json.loads(proc.stdout.readline())["port"]
        fd = os.open(port, os.O_RDWR | os.O_NOCTTY)
        try:
            make_raw(fd)
            for _ in range(2):
                os.write(fd, BROADCAST_PING2)
                assert read_exactly(fd, len(MODELS_1200_1060)) == MODELS_1200_1060
            assert proc.poll() is None
            proc.send_signal(signum)
            assert proc.wait(GUARD) == 0
            assert os.read(fd, 16) == b""   # its line hung up with it
        finally:
            os.close(fd)
        assert proc.stderr.read().decode() == (
            f"virtual_bus: Dynamixel 2.0 servos 1, 2 on {port} until SIGINT or SIGTERM\n")
    finally:
        if null is not None:
            os.close(null)
        if proc.poll() is None:
            proc.kill()
        proc.wait()
        for pipe in (proc.stdin, proc.stdout, proc.stderr):
            if pipe is not None:
                pipe.close()
