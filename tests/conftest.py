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
