import gc
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

from virtual_bus import VirtualBus  # noqa: E402


@pytest.fixture(scope="session")
def bus_processes():
    """One bus process per protocol mode, started on first use and shared by all tests."""
    started = {}
    yield started
    for vb in started.values():
        vb.close()


def _fresh(started, protocol):
    vb = started.get(protocol)
    if vb is None:
        vb = started[protocol] = VirtualBus(protocol)
    vb.reset(protocol=protocol, ids=(1,))
    return vb


@pytest.fixture
def bus(bus_processes):
    """Dynamixel 2.0 bus with servo 1, in a fresh state."""
    return _fresh(bus_processes, "2")


@pytest.fixture
def bus1(bus_processes):
    """Dynamixel 1.0 bus with servo 1, in a fresh state."""
    return _fresh(bus_processes, "1")


@pytest.fixture
def bus_feetech(bus_processes):
    """Feetech bus with servo 1, in a fresh state."""
    return _fresh(bus_processes, "feetech")


# Seconds: what a silent servo costs a test, and the time the bus process has to answer;
# short, yet long enough for a loaded machine.
CONTROLLER_TIMEOUT = 0.25


def open_controller(cls, bus, timeout=CONTROLLER_TIMEOUT):
    """A controller of class `cls` on `bus`, 1 Mbaud.

    An earlier test's controller may still hold the lock on the pty: a caught exception
    can keep it alive in a reference cycle (a collection frees it), and a failed test
    keeps its frame in its report for good (then the bus hangs up and the test carries
    on on a new pty, so that one failure stays one failure). A full collection costs
    much on a large test session, so it runs only when the port is found held.
    """
    try:
        return cls(bus.port, 1_000_000, timeout)
    except OSError:
        gc.collect()
    try:
        return cls(bus.port, 1_000_000, timeout)
    except OSError:
        bus.hangup()
        bus.reset()
        return cls(bus.port, 1_000_000, timeout)


def hold_controller(cls, bus):
    """For a fixture: yields a controller, then drops it so that its lock on the pty goes."""
    controller = open_controller(cls, bus)
    yield controller
    del controller


@pytest.fixture
def free_port(bus):
    """Path of the 2.0 bus pty, with no controller of an earlier test left holding it."""
    import kestrix

    del_me = open_controller(kestrix.Xl330PyController, bus)
    del del_me
    return bus.port


@pytest.fixture
def controller(bus):
    """An XL330 controller on the 2.0 bus, 1 Mbaud, short time-out."""
    import kestrix

    yield from hold_controller(kestrix.Xl330PyController, bus)
