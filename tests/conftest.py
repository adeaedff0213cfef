import gc
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))
# Their checks report the values compared, as the tests' own do.
pytest.register_assert_rewrite("expect", "models")

from virtual_bus import VirtualBus  # noqa: E402


@pytest.fixture(scope="session")
def bus_processes():
    """One bus process per protocol mode, started on first use and shared by all tests."""
    started = {}
    yield started
    for vb in started.values():
        vb.close()


def fresh_bus(started, protocol):
    vb = started.get(protocol)
    if vb is None:
        vb = started[protocol] = VirtualBus(protocol)
    vb.reset(protocol=protocol, ids=(1,))
    return vb


@pytest.fixture
def bus_v1(bus_processes):
    """Dynamixel 1.0 bus with servo 1, in a fresh state."""
    return fresh_bus(bus_processes, "1")


@pytest.fixture
def bus_v2(bus_processes):
    """Dynamixel 2.0 bus with servo 1, in a fresh state."""
    return fresh_bus(bus_processes, "2")


@pytest.fixture
def bus_feetech(bus_processes):
    """Feetech bus with servo 1, in a fresh state."""
    return fresh_bus(bus_processes, "feetech")


# Seconds: what a silent servo costs a test, and the time the bus process has to answer;
# short, yet long enough for a loaded machine.
CONTROLLER_TIMEOUT = 0.25


def open_controller(cls, bus, timeout=CONTROLLER_TIMEOUT):
    """A controller of class `cls` on `bus`, 1 Mbaud.

    An earlier test's controller may still hold the lock on the pty: a caught exception
    can keep it alive in a reference cycle (a collection frees it), and a failed test
    keeps its frame in its report for good (then the bus hangs up and the test carries
    on on a new pty, so that one failure stays one failure). A full collection costs
    much on a large test session, so it runs only when the port is found held, and the
    young generations go first: that is where the last test's cycle lies.
    """
    for generation in (1, 2):
        try:
            return cls(bus.port, 1_000_000, timeout)
        except OSError:
            gc.collect(generation)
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


# ---- the model a test is about ---------------------------------------------------------------
# A model's own test file names its row of models.py as MODEL; test_every_model.py gives each
# row in turn. The fixtures below follow that model.

@pytest.fixture
def model(request):
    """The model of the test module's MODEL."""
    try:
        return request.module.MODEL
    except AttributeError:
        pytest.fail(f"{request.module.__name__} names no MODEL for the fixtures that follow one")


@pytest.fixture
def bus(bus_processes, model):
    """The bus of the model's protocol with servo 1, in a fresh state."""
    return fresh_bus(bus_processes, model.protocol)


@pytest.fixture
def three_servos(bus):
    """The model's bus with servos 1, 2 and 3."""
    bus.reset(ids=(1, 2, 3))
    return bus


@pytest.fixture
def ctl(model, bus):
    """A controller of the model's class on its bus, 1 Mbaud, short time-out."""
    yield from hold_controller(model.cls, bus)


@pytest.fixture
def free_port(model, bus):
    """Path of the model's bus pty, with no controller of an earlier test left holding it."""
    del_me = open_controller(model.cls, bus)
    del del_me
    return bus.port
