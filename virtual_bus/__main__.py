"""The bus process: fake servos behind a pseudo-terminal, steered by JSON lines on stdin.

It runs apart from the tests because kestrix keeps the interpreter lock during serial
I/O: a fake device in a thread of the test process could never get to answer.

Without standard input to read (closed, /dev/null, or --background) it is a plain
simulator: it answers on its port until SIGINT or SIGTERM.
"""
import argparse
import fcntl
import json
import os
import select
import signal
import sys
import termios
import time

from .device import execute, make_device
from .protocol import CODECS, BadFrame, Splitter, hexstr, unhex
from .tty import in_waiting, make_raw

DEFAULT_MODEL = 1200          # of servo 1 on 2.0, so a fresh bus has something to show to a ping
WAIT_LIMIT = 5.0              # give up on the pty after this long instead of hanging
FLOOD_TICK = 0.0001
FLOOD_BYTE = b"\x00"
FLOOD_BURST = 16 * 1024   # more than the kernel takes at once
PIECE_GAP = 0.001         # lets the pty hand a piece over before the client is watched
DELIVERIES = ("status", "joined", "split")

FAULT_OPTIONS = {   # kind -> options it takes; all are needed unless FAULT_DEFAULTS has them
    "silence": (), "bad_checksum": (), "bad_header": (), "truncated": ("n",),
    "wrong_id": ("reply_id",), "param_count": ("params",), "error_byte": ("value",), "raw": ("data",),
}
FAULT_DEFAULTS = {"n": 1}


class Bus:
    """Servos behind one pty, plus the commands that set them up and inspect the traffic."""

    def __init__(self, protocol: str, ids, models=None):
        self.master = self.slave = None
        self.running = True
        self.models = dict(models or {})   # id -> model number, kept across resets
        self.logging = True
        self.reading = True   # the pty; False from stop_reading until the traffic is looked at
        self._open_port()
        self._fresh_state(protocol, ids)

    # ---- port -------------------------------------------------------------------------

    def _open_port(self):
        self.master, self.slave = os.openpty()
        make_raw(self.slave)   # at once: a cooked pty echoes our replies back and mangles CR/LF
        os.set_blocking(self.master, False)
        # Our own slave fd stays open for good: it keeps the pty alive while the client
        # closes and reopens it, lets us watch the client's input queue with FIONREAD,
        # and is the way in for the barrier marker.
        os.set_blocking(self.slave, False)
        self.port = os.ttyname(self.slave)

    def _need_port(self):
        if self.master is None:
            raise RuntimeError("the port is hung up; reset opens a new one")

    def _read_master(self) -> bytes:
        try:
            return os.read(self.master, 4096)
        except BlockingIOError:
            return b""

    def _send(self, data: bytes):
        view = memoryview(data)
        while view:
            try:
                view = view[os.write(self.master, view):]
            except BlockingIOError:
                print(f"virtual_bus: client input queue full, dropped {len(view)} bytes",
                      file=sys.stderr, flush=True)
                return

    def _wait_for(self, condition, what):
        deadline = time.monotonic() + WAIT_LIMIT
        while not condition():
            if time.monotonic() > deadline:
                raise TimeoutError(what)
            time.sleep(0.0001)

    def _barrier(self, handle=True):
        """Make sure every byte the client wrote so far has been read from the master.

        A marker written into our slave fd reaches the master behind everything the client
        wrote before, so once it is seen nothing earlier is still in flight. The marker uses
        bytes >= 0x80 only, which output processing leaves alone should the client turn it on.
        """
        marker = bytes(0x80 | b for b in os.urandom(16))
        deadline = time.monotonic() + WAIT_LIMIT
        self.reading = True
        # The slave fd is non-blocking and the client may be writing at this very
        # moment, or have filled the queue while the bus did not read, so the kernel
        # can turn the marker away for a while; what is read meanwhile comes before it.
        pending = memoryview(marker)
        got = bytearray()
        while pending:
            try:
                pending = pending[os.write(self.slave, pending):]
            except BlockingIOError:
                if time.monotonic() > deadline:
                    raise TimeoutError("barrier marker could not be written") from None
                got += self._read_master()
                select.select([], [self.slave], [], 0.001)
        while marker not in got:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.master], [], [], left)[0]:
                raise TimeoutError("barrier marker never came back from the pty")
            got += self._read_master()
        before, _, after = bytes(got).partition(marker)
        if handle:
            self._receive(before)
            for raw, _ in self.splitter.flush():   # a frame still unfinished now never will be
                self.frames.append(hexstr(raw))
            self._receive(after)

    # ---- devices ----------------------------------------------------------------------

    def _fresh_state(self, protocol, ids):
        if protocol not in CODECS:
            raise ValueError(f"unknown protocol {protocol!r}, expected one of {sorted(CODECS)}")
        self.protocol, self.codec = protocol, CODECS[protocol]
        default = {1: DEFAULT_MODEL} if protocol == "2" else {}
        self.devices = {i: make_device(protocol, i, self.models.get(i, default.get(i, 0))) for i in ids}
        self.splitter = Splitter(self.codec)
        self.frames: list[str] = []
        self.faults: list[dict] = []
        self.flood_until = None
        self.delivery = {"mode": "status", "at": ()}

    def _device(self, dev_id):
        if dev_id not in self.devices:
            raise KeyError(f"no device with id {dev_id}")
        return self.devices[dev_id]

    def _receive(self, data: bytes):
        for raw, is_frame in self.splitter.feed(data):
            if self.logging:
                self.frames.append(hexstr(raw))
            if not is_frame:
                continue
            try:
                pkt = self.codec.parse_instruction(raw)
            except BadFrame:
                continue   # a servo stays silent on a corrupt frame
            self._deliver([self._status(dev_id, error, params)
                           for dev_id, error, params in execute(self.codec, self.devices, pkt)])

    def _deliver(self, replies):
        """Send the statuses answering one instruction, as the delivery mode says."""
        mode = self.delivery["mode"]
        if mode == "status":
            for reply in replies:
                self._send(reply)
            return
        data = b"".join(replies)
        if mode == "joined":
            self._send(data)
            return
        # split: pieces cut at the given offsets, each sent only once the client has
        # taken everything before it, so that each piece reaches a read of its own.
        cuts = [0, *sorted({c for c in self.delivery["at"] if 0 < c < len(data)}), len(data)]
        for k in range(len(cuts) - 1):
            if k and not self._client_took_all():
                print(f"virtual_bus: client stopped reading, dropped {len(data) - cuts[k]} bytes",
                      file=sys.stderr, flush=True)
                return
            self._send(data[cuts[k]:cuts[k + 1]])

    def _client_took_all(self) -> bool:
        time.sleep(PIECE_GAP)
        try:
            self._wait_for(lambda: in_waiting(self.slave) == 0, "client input")
        except TimeoutError:
            return False
        return True

    def _take_fault(self, dev_id):
        for fault in self.faults:
            if fault["id"] in (None, dev_id):
                fault["count"] -= 1
                if fault["count"] <= 0:
                    self.faults.remove(fault)
                return fault
        return None

    def _status(self, dev_id, error, params) -> bytes:
        fault = self._take_fault(dev_id) or {"kind": None}
        kind = fault["kind"]
        if kind == "silence":
            return b""
        if kind == "raw":
            return fault["data"]
        if kind == "wrong_id":
            dev_id = fault["reply_id"]
        elif kind == "param_count":
            params = fault["params"]
        elif kind == "error_byte":
            error = fault["value"]
        frame = bytearray(self.codec.status(dev_id, error, params))
        if kind == "bad_checksum":
            k = self.codec.check_size
            wrong = (int.from_bytes(frame[-k:], "little") + 1) % (1 << 8 * k)
            frame[-k:] = wrong.to_bytes(k, "little")
        elif kind == "bad_header":
            frame[0] = 0x00
        elif kind == "truncated":
            del frame[len(frame) - fault["n"]:]
        return bytes(frame)

    def _flood_tick(self):
        if self.flood_until is None:
            return
        if self.master is None or time.monotonic() >= self.flood_until:
            self.flood_until = None
        else:
            # Keep the kernel's buffer full, so the client finds new input after
            # every read even if this process is not scheduled for a while.
            try:
                os.write(self.master, FLOOD_BYTE * FLOOD_BURST)
            except BlockingIOError:
                pass

    # ---- commands ---------------------------------------------------------------------

    def cmd_reset(self, protocol=None, ids=None):
        if self.master is None:
            self._open_port()
        else:
            self.flood_until = None
            self._barrier(handle=False)                  # drop what the client sent so far
            termios.tcflush(self.slave, termios.TCIFLUSH)  # and replies it never read
        self._fresh_state(str(protocol) if protocol is not None else self.protocol,
                          list(ids) if ids is not None else list(self.devices))
        return {"port": self.port}

    def cmd_set(self, id, addr, data):
        self._device(id).memory.write(addr, unhex(data))

    def cmd_get(self, id, addr, length):
        return {"data": hexstr(self._device(id).memory.read(addr, length))}

    def cmd_model(self, id, number):
        self._device(id).model_number = number

    def cmd_info(self, id):
        dev = self._device(id)
        return {"factory_resets": dev.factory_resets, "reboots": dev.reboots}

    def cmd_frames(self):
        if self.master is not None:
            self._barrier()
        frames, self.frames = self.frames, []
        return {"frames": frames}

    def cmd_fault(self, kind, id=None, count=1, **opts):
        if kind not in FAULT_OPTIONS:
            raise ValueError(f"unknown fault {kind!r}, expected one of {sorted(FAULT_OPTIONS)}")
        known = FAULT_OPTIONS[kind]
        missing = [name for name in known if name not in opts and name not in FAULT_DEFAULTS]
        unknown = [name for name in opts if name not in known]
        if missing or unknown:
            raise ValueError(f"fault {kind!r} takes {list(known)}: missing {missing}, unknown {unknown}")
        if count < 1:
            raise ValueError("count must be at least 1")
        fault = {"kind": kind, "id": id, "count": count, **FAULT_DEFAULTS, **opts}
        for name in ("params", "data"):
            if name in fault:
                fault[name] = unhex(fault[name])
        self.faults.append(fault)

    def cmd_delivery(self, mode, at=()):
        if mode not in DELIVERIES:
            raise ValueError(f"unknown delivery {mode!r}, expected one of {list(DELIVERIES)}")
        self.delivery = {"mode": mode, "at": [int(c) for c in at]}

    def cmd_stale(self, data):
        self._need_port()
        data = unhex(data)
        target = in_waiting(self.slave) + len(data)
        self._send(data)
        # The pty hands bytes over asynchronously; the client must find them already queued.
        self._wait_for(lambda: in_waiting(self.slave) >= target, "stale bytes never reached the client")

    def cmd_flood(self, ms):
        self._need_port()
        self.flood_until = time.monotonic() + ms / 1000
        # What goes beyond the 4 KiB the line discipline holds waits in the
        # kernel's own buffer (about 12 KiB in all) and is fed to the client as
        # fast as it reads, so input keeps arriving even while this process is
        # not scheduled.
        def started():
            self._flood_tick()
            return in_waiting(self.slave) > 0
        self._wait_for(started, "flood bytes never reached the client")

    def cmd_flood_stop(self):
        self.flood_until = None
        termios.tcflush(self.slave, termios.TCIFLUSH)   # and what is left of the burst

    def cmd_stop_reading(self):
        self._need_port()
        self.reading = False

    def cmd_hangup(self):
        if self.master is not None:
            self._barrier()   # log what the client sent up to now before the line goes
            os.close(self.master)
            os.close(self.slave)
            self.master = self.slave = None
            self.flood_until = None

    def cmd_quit(self):
        self.running = False

    def command(self, line: bytes) -> dict:
        try:
            args = json.loads(line)
            name = args.pop("cmd")
            handler = getattr(self, "cmd_" + str(name), None)
            if handler is None:
                raise ValueError(f"unknown command {name!r}")
            return {"ok": True, **(handler(**args) or {})}
        except Exception as exc:   # any failure goes back to the caller, the bus keeps serving
            return {"ok": False, "error": f"{type(exc).__name__}: {exc}"}

    # ---- main loop --------------------------------------------------------------------

    def serve(self, commands=True):
        """Answer on the port until SIGINT or SIGTERM, or with `commands`, until quit or
        the end of standard input."""
        wakeup = self._stop_on_signals()
        if not commands:
            # Nobody could ever fetch the log, and a simulator runs for hours.
            self.logging = False
        _emit({"port": self.port})
        pending = b""
        while self.running:
            reading = self.master is not None and self.reading
            readers = [wakeup] + ([self.master] if reading else []) + ([0] if commands else [])
            timeout = FLOOD_TICK if self.flood_until is not None else None
            ready = select.select(readers, [], [], timeout)[0]
            if wakeup in ready:
                return
            if reading and self.master in ready:
                self._receive(self._read_master())
            if commands and 0 in ready:
                chunk = os.read(0, 65536)
                if not chunk:
                    return
                pending += chunk
                while b"\n" in pending and self.running:
                    line, pending = pending.split(b"\n", 1)
                    if line.strip():
                        _emit(self.command(line))
            self._flood_tick()

    def _stop_on_signals(self) -> int:
        """A descriptor that turns readable once SIGINT or SIGTERM has arrived.

        A handler alone would not do: select() resumes waiting after it has run.
        """
        read_end, write_end = os.pipe()
        os.set_blocking(write_end, False)
        signal.set_wakeup_fd(write_end)

        def stop(signum, frame):
            self.running = False
        for signum in (signal.SIGINT, signal.SIGTERM):
            signal.signal(signum, stop)
        return read_end


def _open_standard_fds():
    """Put /dev/null on whichever of 0, 1 and 2 was left closed.

    Otherwise the pty would take that number, and replies would be read as commands or
    the port line written into the line.
    """
    for fd in (0, 1, 2):
        try:
            os.fstat(fd)
        except OSError:
            os.open(os.devnull, os.O_RDWR)   # takes the lowest free number: this one


def _stdin_can_carry_commands() -> bool:
    """False when standard input is /dev/null or write-only, as a service manager, nohup
    or `< /dev/null` leave it: its end then says nothing about when to stop."""
    write_only = fcntl.fcntl(0, fcntl.F_GETFL) & os.O_ACCMODE == os.O_WRONLY
    return not write_only and not os.path.samestat(os.fstat(0), os.stat(os.devnull))


def _servos(text: str) -> dict[int, int | None]:
    """"1,2:1060" -> {1: None, 2: 1060}: ids, each with its model number if given."""
    servos = {}
    for item in filter(None, (part.strip() for part in text.split(","))):
        dev_id, _, model = item.partition(":")
        try:
            servos[int(dev_id)] = number = int(model) if model else None
        except ValueError:
            raise argparse.ArgumentTypeError(f"{item!r} is not ID or ID:MODEL") from None
        if number is not None and not 0 <= number <= 0xFFFF:
            raise argparse.ArgumentTypeError(f"model number {number} does not fit in two bytes")
    return servos


def _emit(message: dict):
    data = (json.dumps(message) + "\n").encode()
    while data:
        data = data[os.write(1, data):]


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python -m virtual_bus", description=__doc__.splitlines()[0])
    parser.add_argument("--protocol", default="2", choices=sorted(CODECS),
                        help=", ".join(f"{c.name}: {c.title}" for c in CODECS.values()) + " (default: 2)")
    parser.add_argument("--ids", default="1", type=_servos, metavar="ID[:MODEL],...",
                        help="servo ids, each with its model number if wanted (default: 1; "
                             "an unnamed model number is 1200 for servo 1 on protocol 2, else 0)")
    parser.add_argument("--background", action="store_true",
                        help="read no commands from standard input and serve until SIGINT or "
                             "SIGTERM (the default when standard input is closed or /dev/null)")
    _open_standard_fds()
    args = parser.parse_args(argv)
    commands = not args.background and _stdin_can_carry_commands()
    bus = Bus(args.protocol, list(args.ids), {i: m for i, m in args.ids.items() if m is not None})
    if not commands:
        print(f"virtual_bus: {CODECS[args.protocol].title} servos {', '.join(map(str, sorted(args.ids)))} "
              f"on {bus.port} until SIGINT or SIGTERM", file=sys.stderr, flush=True)
    bus.serve(commands)


if __name__ == "__main__":
    main()
