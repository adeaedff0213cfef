"""Opening a controller: argument checks, serial port errors and the exclusive lock."""
import contextlib
import errno
import fcntl
import math
import os
import pathlib
import struct
import subprocess
import sys
import termios

import pytest

import kestrix
from conftest import CONTROLLER_TIMEOUT
from models import XL330

MODEL = XL330
Controller = kestrix.Xl330PyController
RANGE_TEXT = "out of range integral type conversion attempted"
NEW = "Xl330PyController.__new__()"
PING_1 = "FF FF FD 00 01 03 00 01 19 4E"


class Holder:
    class Inner:
        pass


def opens(port):
    """The port can still be opened and used: a refused constructor left nothing behind."""
    ctl = Controller(port, 1_000_000, CONTROLLER_TIMEOUT)
    assert ctl.ping(1) is True


# ---- argument types and ranges ----------------------------------------------------------

@pytest.mark.parametrize("serial_port, text", [
    (1, "argument 'serial_port': 'int' object is not an instance of 'str'"),
    (None, "argument 'serial_port': 'None' is not an instance of 'str'"),
    (b"/dev/ptmx", "argument 'serial_port': 'bytes' object is not an instance of 'str'"),
    (pathlib.Path("/dev/ptmx"), "argument 'serial_port': 'PosixPath' object is not an instance of 'str'"),
    (Holder.Inner(), "argument 'serial_port': 'Holder.Inner' object is not an instance of 'str'"),
])
def test_serial_port_must_be_a_str(bus, free_port, serial_port, text):
    with pytest.raises(TypeError) as excinfo:
        Controller(serial_port, 1_000_000, 0.05)
    assert str(excinfo.value) == text
    opens(free_port)
    assert bus.frames() == [PING_1]


@pytest.mark.parametrize("baudrate, error, text", [
    (-1, OverflowError, RANGE_TEXT),
    (2**32, OverflowError, RANGE_TEXT),
    (1.0, TypeError, "argument 'baudrate': 'float' object cannot be interpreted as an integer"),
    (1_000_000.0, TypeError, "argument 'baudrate': 'float' object cannot be interpreted as an integer"),
    ("1000000", TypeError, "argument 'baudrate': 'str' object cannot be interpreted as an integer"),
    (None, TypeError, "argument 'baudrate': 'NoneType' object cannot be interpreted as an integer"),
])
def test_baudrate_is_an_unsigned_32_bit_integer(bus, free_port, baudrate, error, text):
    with pytest.raises(error) as excinfo:
        Controller(free_port, baudrate, 0.05)
    assert type(excinfo.value) is error
    assert str(excinfo.value) == text
    opens(free_port)
    assert bus.frames() == [PING_1]


def test_a_huge_baudrate_gets_the_interpreters_own_overflow_error(free_port):
    with pytest.raises(OverflowError) as excinfo:
        Controller(free_port, 2**70, 0.05)
    assert "baudrate" not in str(excinfo.value)
    assert str(excinfo.value) != RANGE_TEXT
    opens(free_port)


@pytest.mark.parametrize("baudrate", [1_000_000, 57_600, 123_457, 2**32 - 1, True])
def test_any_integer_baudrate_is_accepted_by_the_pty(bus, free_port, baudrate):
    ctl = Controller(free_port, baudrate, CONTROLLER_TIMEOUT)
    assert ctl.ping(1) is True
    assert bus.frames() == [PING_1]


@pytest.mark.parametrize("timeout", [0.0, -0.0, 1, 0.05, 3600.0])
def test_accepted_timeouts(free_port, timeout):
    ctl = Controller(free_port, 1_000_000, timeout)
    assert type(ctl) is Controller


def test_arguments_by_keyword(bus, free_port):
    ctl = Controller(timeout=0.05, baudrate=1_000_000, serial_port=free_port)
    assert ctl.ping(1) is True
    assert bus.frames() == [PING_1]


@pytest.mark.parametrize("baudrate, timeout, error", [
    (-1, 0.05, OverflowError),
    (1.0, 0.05, TypeError),
    (1_000_000, -1.0, ValueError),
    (1_000_000, math.nan, ValueError),
    (1_000_000, "0.05", TypeError),
])
def test_arguments_are_checked_before_the_port_is_opened(baudrate, timeout, error):
    with pytest.raises(error):
        Controller("/nonexistent/kestrix-port", baudrate, timeout)


# ---- argument count and names -----------------------------------------------------------

@pytest.mark.parametrize("args, kwargs, text", [
    ((), {}, f"{NEW} missing 3 required positional arguments: 'serial_port', 'baudrate', and 'timeout'"),
    (("P",), {}, f"{NEW} missing 2 required positional arguments: 'baudrate' and 'timeout'"),
    (("P", 1_000_000), {}, f"{NEW} missing 1 required positional argument: 'timeout'"),
    (("P",), {"timeout": 0.05}, f"{NEW} missing 1 required positional argument: 'baudrate'"),
    ((), {"timeout": 0.05}, f"{NEW} missing 2 required positional arguments: 'serial_port' and 'baudrate'"),
    (("P", 1_000_000, 0.05, 0), {}, f"{NEW} takes 3 positional arguments but 4 were given"),
    (("P", 1_000_000, 0.05), {"x": 1}, f"{NEW} got an unexpected keyword argument 'x'"),
    (("P", 1_000_000, 0.05), {"\ud800": 1}, f"{NEW} got an unexpected keyword argument '\ud800'"),
    (("P", 1_000_000, 0.05), {"serial_port": "P"}, f"{NEW} got multiple values for argument 'serial_port'"),
    (("P", 1_000_000), {"baudrate": 1}, f"{NEW} got multiple values for argument 'baudrate'"),
])
def test_argument_count_and_name_errors(free_port, args, kwargs, text):
    args = tuple(free_port if a == "P" else a for a in args)
    kwargs = {k: free_port if v == "P" else v for k, v in kwargs.items()}
    with pytest.raises(TypeError) as excinfo:
        Controller(*args, **kwargs)
    assert str(excinfo.value) == text
    opens(free_port)


# ---- the serial port --------------------------------------------------------------------

@pytest.mark.parametrize("path, text", [
    ("/nonexistent/kestrix-port", "No such file or directory"),
    ("", "No such file or directory"),
    ("/dev/null", "Not a typewriter"),
    ("/dev/pts/\0", "Invalid argument"),
])
def test_unusable_paths_raise_oserror(path, text):
    with pytest.raises(OSError) as excinfo:
        Controller(path, 1_000_000, 0.05)
    assert type(excinfo.value) is OSError
    assert str(excinfo.value) == text


def test_a_second_controller_on_a_held_port_is_refused_and_the_first_keeps_working(bus, free_port):
    first = Controller(free_port, 1_000_000, CONTROLLER_TIMEOUT)
    with pytest.raises(OSError) as excinfo:
        Controller(free_port, 1_000_000, CONTROLLER_TIMEOUT)
    assert type(excinfo.value) is OSError
    assert str(excinfo.value) == "Unable to acquire exclusive lock on serial port"
    assert first.ping(1) is True
    assert first.read_raw_data(1, 0, 2) == [0xB0, 0x04]
    assert bus.frames() == [PING_1, "FF FF FD 00 01 07 00 02 00 00 02 00 21 51"]


def test_dropping_the_controller_releases_the_port(bus, free_port):
    first = Controller(free_port, 1_000_000, CONTROLLER_TIMEOUT)
    assert first.ping(1) is True
    del first
    second = Controller(free_port, 57_600, CONTROLLER_TIMEOUT)
    assert second.ping(1) is True
    assert bus.frames() == [PING_1, PING_1]


def test_opening_sends_nothing(bus, free_port):
    ctl = Controller(free_port, 1_000_000, CONTROLLER_TIMEOUT)
    assert bus.frames() == []
    del ctl
    assert bus.frames() == []


# ---- what the open leaves on the terminal -----------------------------------------------

# struct termios2 of the generic Linux layout (x86-64, arm64): four flag words, the line
# discipline, 19 control characters, then the input and output speeds.
TERMIOS2 = struct.Struct("4IB19s2I")
TCGETS2 = 0x80000000 | TERMIOS2.size << 16 | ord("T") << 8 | 0x2A   # _IOR('T', 0x2A, ...)
TIOCGEXCL = 0x80000000 | 4 << 16 | ord("T") << 8 | 0x40            # _IOR('T', 0x40, int)
BOTHER = termios.CBAUDEX   # the speed is in c_ispeed / c_ospeed, not a B-constant


@contextlib.contextmanager
def inspector(port):
    """A second descriptor on the device the controller opened, for looking at it."""
    fd = os.open(port, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        yield fd
    finally:
        os.close(fd)


def termios2(fd):
    iflag, oflag, cflag, lflag, _, cc, ispeed, ospeed = TERMIOS2.unpack(
        fcntl.ioctl(fd, TCGETS2, bytes(TERMIOS2.size)))
    return iflag, oflag, cflag, lflag, cc, ispeed, ospeed


def exclusive_mode(fd):
    return struct.unpack("i", fcntl.ioctl(fd, TIOCGEXCL, bytes(4)))[0]


@pytest.mark.parametrize("baudrate", [1_000_000, 123_457, 50])
def test_the_port_is_raw_8n1_without_flow_control_at_the_exact_baudrate(free_port, baudrate):
    ctl = Controller(free_port, baudrate, CONTROLLER_TIMEOUT)
    del ctl   # the settings stay on the terminal: the bus keeps it open
    with inspector(free_port) as fd:
        iflag, oflag, cflag, lflag, cc, ispeed, ospeed = termios2(fd)
    assert (iflag, oflag, lflag) == (0, 0, 0)
    assert cflag & termios.CBAUD == BOTHER
    assert cflag & termios.CSIZE == termios.CS8
    assert cflag & (termios.PARENB | termios.CSTOPB | termios.CRTSCTS) == 0
    assert cflag & (termios.CREAD | termios.CLOCAL) == termios.CREAD | termios.CLOCAL
    assert (ispeed, ospeed) == (baudrate, baudrate)
    assert (cc[termios.VMIN], cc[termios.VTIME]) == (0, 0)


def test_the_port_is_held_exclusively_until_the_controller_goes(bus, free_port):
    ctl = Controller(free_port, 1_000_000, CONTROLLER_TIMEOUT)
    if os.geteuid() != 0:
        # The exclusive mode itself refuses a second open to anyone but root.
        with pytest.raises(OSError) as excinfo:
            os.open(free_port, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        assert excinfo.value.errno == errno.EBUSY
    else:
        with inspector(free_port) as fd:
            assert exclusive_mode(fd) == 1
            with pytest.raises(BlockingIOError):
                fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
    assert ctl.ping(1) is True
    del ctl
    with inspector(free_port) as fd:
        assert exclusive_mode(fd) == 0
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        fcntl.flock(fd, fcntl.LOCK_UN)
    assert bus.frames() == [PING_1]


@pytest.mark.parametrize("held_exclusive", [False, True], ids=["lock-only", "lock-and-mode"])
def test_a_refused_open_leaves_the_exclusive_mode_as_it_found_it(bus, free_port, held_exclusive):
    # Another program holds the advisory lock, with or without the exclusive mode. The mode
    # belongs to the terminal and outlives a closed descriptor while the terminal stays open.
    with inspector(free_port) as fd:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        if held_exclusive:
            fcntl.ioctl(fd, termios.TIOCEXCL)
        with pytest.raises(OSError) as excinfo:
            Controller(free_port, 1_000_000, CONTROLLER_TIMEOUT)
        refused_by_mode = held_exclusive and os.geteuid() != 0
        assert str(excinfo.value) == ("Device or resource busy" if refused_by_mode
                                      else "Unable to acquire exclusive lock on serial port")
        assert exclusive_mode(fd) == int(held_exclusive)
        fcntl.ioctl(fd, termios.TIOCNXCL)
    opens(free_port)
    assert bus.frames() == [PING_1]


# A session leader without a controlling terminal takes the first terminal it opens as
# its own unless the open says otherwise.
NO_CONTROLLING_TERMINAL = r"""
import os, sys
os.setsid()
import kestrix
ctl = kestrix.Xl330PyController(sys.argv[1], 1_000_000, 0.25)
try:
    os.close(os.open("/dev/tty", os.O_RDWR))
except OSError as e:
    print(e.errno)
else:
    print("the port became the controlling terminal")
"""


def test_opening_does_not_make_the_port_the_controlling_terminal(free_port):
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(
        filter(None, [os.path.dirname(kestrix.__file__), env.get("PYTHONPATH")]))
    done = subprocess.run([sys.executable, "-c", NO_CONTROLLING_TERMINAL, free_port], env=env,
                          capture_output=True, text=True, timeout=30)
    assert done.returncode == 0, done.stderr
    assert done.stdout == f"{errno.ENXIO}\n"
