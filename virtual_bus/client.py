"""Test-side handle on a bus process."""
import json
import os
import select
import subprocess
import sys
import time
from pathlib import Path

from .protocol import hexstr, unhex

ROOT = Path(__file__).resolve().parent.parent
TIMEOUT = 10.0


def environment() -> dict:
    """The environment to start `python -m virtual_bus` in from anywhere."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [str(ROOT), env.get("PYTHONPATH")]))
    # The bus is test equipment: it need not run under the sanitizers that a
    # test run may preload for the module.
    env.pop("LD_PRELOAD", None)
    return env


class BusError(RuntimeError):
    """The bus refused a command, stopped answering or died."""


class VirtualBus:
    """Starts `python -m virtual_bus` and drives it; `port` is the pty the client opens.

    Every method returns only once the bus has carried the command out, so tests
    synchronise by handshake and never need to sleep.
    """

    def __init__(self, protocol="2", ids=(1,), timeout=TIMEOUT, models=None):
        """`models` maps some of `ids` to their model numbers, which last across resets."""
        models = models or {}
        self.timeout = timeout
        self._buf = b""
        # stderr is inherited so that whatever the bus complains about shows up in the test output.
        self._proc = subprocess.Popen(
            [sys.executable, "-m", "virtual_bus", "--protocol", str(protocol),
             "--ids", ",".join(f"{i}:{models[i]}" if i in models else str(i) for i in ids)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=environment(), bufsize=0)
        try:
            self.port = self._read_line()["port"]
        except BaseException:
            self.close()
            raise

    # ---- plumbing ---------------------------------------------------------------------

    def _read_line(self) -> dict:
        fd = self._proc.stdout.fileno()
        deadline = time.monotonic() + self.timeout
        while b"\n" not in self._buf:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                self._proc.kill()
                raise BusError(f"virtual bus gave no answer within {self.timeout} s")
            chunk = os.read(fd, 65536)
            if not chunk:
                raise BusError(f"virtual bus exited with code {self._proc.wait()}")
            self._buf += chunk
        line, self._buf = self._buf.split(b"\n", 1)
        return json.loads(line)

    def _call(self, cmd, **args) -> dict:
        if self._proc is None:
            raise BusError("virtual bus is closed")
        try:
            self._proc.stdin.write((json.dumps({"cmd": cmd, **args}) + "\n").encode())
        except BrokenPipeError:
            raise BusError(f"virtual bus exited with code {self._proc.wait()}") from None
        reply = self._read_line()
        if not reply.get("ok"):
            raise BusError(f"{cmd}: {reply.get('error')}")
        return reply

    # ---- commands ---------------------------------------------------------------------

    def reset(self, protocol=None, ids=None):
        """Fresh state: no frames, no faults, fresh memories, no pending input either way.

        Also opens a new pty after hangup(), so `port` may change.
        """
        args = {}
        if protocol is not None:
            args["protocol"] = str(protocol)
        if ids is not None:
            args["ids"] = list(ids)
        self.port = self._call("reset", **args)["port"]

    def set(self, id, addr, data: bytes):
        self._call("set", id=id, addr=addr, data=hexstr(data))

    def get(self, id, addr, length) -> bytes:
        return unhex(self._call("get", id=id, addr=addr, length=length)["data"])

    def model(self, id, number):
        """Give one servo another model number, until the next reset."""
        self._call("model", id=id, number=number)

    def info(self, id) -> dict:
        """{"factory_resets": [params as hex, ...], "reboots": n} of one device."""
        reply = self._call("info", id=id)
        return {"factory_resets": reply["factory_resets"], "reboots": reply["reboots"]}

    def frames(self) -> list[str]:
        """Everything received since the last call, one hex string per frame or junk piece."""
        return self._call("frames")["frames"]

    def fault(self, kind, id=None, count=1, **opts):
        opts = {k: hexstr(v) if isinstance(v, (bytes, bytearray)) else v for k, v in opts.items()}
        self._call("fault", kind=kind, id=id, count=count, **opts)

    def delivery(self, mode, at=()):
        """How the statuses answering one instruction are sent until the next reset:
        "status" one write each (the default), "joined" all in one write, "split" all
        cut at the offsets `at`, each piece sent once the client has read the one before.
        """
        self._call("delivery", mode=mode, at=list(at))

    def stale(self, data: bytes):
        self._call("stale", data=hexstr(data))

    def flood(self, ms):
        self._call("flood", ms=ms)

    def flood_stop(self):
        self._call("flood_stop")

    def stop_reading(self):
        """The bus stops reading the pty, as a wedged adapter or a hung far end would, until
        the next frames(), reset() or hangup(): the client's writes pile up in the kernel's
        queue until it is full."""
        self._call("stop_reading")

    def hangup(self):
        self._call("hangup")

    def close(self):
        proc, self._proc = self._proc, None
        if proc is None:
            return
        try:
            proc.stdin.close()   # end of input makes the bus exit
            proc.wait(timeout=self.timeout)
        except (OSError, subprocess.TimeoutExpired):
            proc.kill()
            proc.wait()
        proc.stdout.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
