"""The source tree's layers point down: no file includes one of a layer above its own,
and only the binding layer (and the module entry above it) sees Python."""
import re
from pathlib import Path

import pytest

SRC = Path(__file__).resolve().parent.parent / "src"

# Lowest first. The shared helpers at the top of src/ sit with the serial port, which
# the error type names; the Feetech protocol rides on the Dynamixel 1.0 framing.
LAYERS = {
    "serial": 0,
    "bus_error.hpp": 0, "bus_error.cpp": 0, "duration.hpp": 0, "duration.cpp": 0,
    "small_vector.hpp": 0,
    "dynamixel_protocol": 1, "feetech_protocol": 1,
    "servo": 2,
    "python": 3,
    "module.cpp": 4,
}
SEES_PYTHON = {"python", "module.cpp"}


def layer_of(path):
    return path.relative_to(SRC).parts[0]


SOURCES = sorted(p for p in SRC.rglob("*") if p.suffix in {".hpp", ".cpp"})


def includes(path):
    return re.findall(r'^\s*#\s*include\s+[<"]([^">]+)[">]', path.read_text(), re.M)


def test_every_source_has_a_layer():
    assert SOURCES
    assert {layer_of(p) for p in SOURCES} <= set(LAYERS)


@pytest.mark.parametrize("path", SOURCES, ids=lambda p: str(p.relative_to(SRC)))
def test_includes_point_down(path):
    own = layer_of(path)
    for name in includes(path):
        target = SRC / name
        if target.exists():
            assert LAYERS[layer_of(target)] <= LAYERS[own], f"{name} is above {own}"
        elif name == "Python.h":
            assert own in SEES_PYTHON, f"{own} includes Python.h"
