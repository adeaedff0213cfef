"""What the tests of the zolde boards share: the Python form of a register's bytes, the boards'
Pid objects, and the checks whose cases differ from board to board but whose steps do not.

A board is its controller class, its table (registers.Register rows) and its motors in wire
order; both boards number their registers alike and give every motor the same element types.
"""
import ast
import functools
import struct
import types
from pathlib import Path

import pytest

import kestrix
from conftest import open_controller
from registers import CORE, plain_methods
from test_vantor2d_foc_methods import stub_entry
from test_vantor2d_foc import bits, read_frame
from test_vantor2d_foc_sync import sync_read_frame
from test_sts3215 import settle

# The element type of each per-motor value.
ELEMENT = {f"MotorValue::<{e}>": e for e in ("f32", "i16", "bool", "u8", "Pid")}
# The PID registers have the same numbers on both boards.
PID_NUMBERS = {"flux_pid": 20, "torque_pid": 24, "velocity_pid": 28, "position_pid": 32}


def element(wire, data):
    return {"f32": lambda b: struct.unpack("<f", b)[0], "i16": lambda b: struct.unpack("<h", b)[0],
            "bool": lambda b: b[0] != 0, "u8": lambda b: b[0]}[ELEMENT[wire]](data)


def expected_value(wire, data, motors):
    """The Python form of a register's bytes, from the board's documentation."""
    if wire in ("u8", "u16"):
        return int.from_bytes(data, "little")
    if wire == "MotorPositionSpeedLoad":
        return {"position": expected_value("MotorValue::<f32>", data, motors)}
    w = len(data) // len(motors)
    return {m: element(wire, data[i * w:(i + 1) * w]) for i, m in enumerate(motors)}


def same(a, b):
    """Equal, bit for bit for floats (NaN payloads and -0.0 included), keys in order."""
    if isinstance(a, list):
        return type(b) is list and len(a) == len(b) and all(map(same, a, b))
    if isinstance(a, dict):
        return type(b) is dict and list(a) == list(b) and all(same(a[k], b[k]) for k in a)
    if isinstance(a, float):
        return type(b) is float and bits(a) == bits(b)
    return type(a) is type(b) and a == b


def hold_zolde(cls, bus, widths):
    """For a fixture: a controller on the 1.0 bus whose boards 1 to 3 resolve the register
    numbers of `widths` ({number: width}); dropped afterwards so that its lock on the pty goes."""
    controller = open_controller(cls, bus)
    bus.reset(ids=(1, 2, 3), registers=widths)
    yield controller
    del controller


def read_pids(bus, zolde, data, reg="flux_pid", dev_id=1):
    """The dict of Pid objects holding `data`; the read's frame is consumed."""
    bus.set(dev_id, PID_NUMBERS[reg], data)
    [value] = getattr(zolde, f"read_{reg}")(dev_id)
    bus.frames()
    return value


# ---- checks ---------------------------------------------------------------------------------

def check_read_register(bus, zolde, reg, motors):
    """Board 2's bytes of `reg`, read in one exchange, come back in their Python form."""
    data = bytes((reg.addr + 37 * i) & 0xFF for i in range(reg.size))
    bus.set(2, reg.addr, data)
    result = getattr(zolde, f"read_{reg.name}")(id=2)
    assert bus.frames() == [read_frame(2, reg.addr, reg.size)]
    assert type(result) is list and len(result) == 1
    if ELEMENT.get(reg.wire) == "Pid":
        assert list(result[0]) == list(motors)
        assert {type(p).__name__ for p in result[0].values()} == {"Pid"}
    else:
        assert same(expected_value(reg.wire, data, motors), result[0])


def check_sync_read_register(bus, zolde, reg, motors):
    """Boards 3, 1, 3, 2 read in one SYNC_READ, each value its own board's."""
    data = {i: bytes((reg.addr + 29 * i + 7 * k) & 0xFF for k in range(reg.size))
            for i in (1, 2, 3)}
    for i, d in data.items():
        bus.set(i, reg.addr, d)
    values = getattr(zolde, f"sync_read_{reg.name}")(ids=[3, 1, 3, 2])
    assert bus.frames() == [sync_read_frame(reg.addr, reg.size, [3, 1, 3, 2])]
    assert type(values) is list and len(values) == 4
    if ELEMENT.get(reg.wire) == "Pid":
        # Each board's Pid objects, written back, are that board's bytes.
        for i, value in zip((3, 1, 3, 2), values):
            zolde.write_flux_pid(1, types.SimpleNamespace(**value))
            assert bus.get(1, 20, reg.size) == data[i]
        assert values[0][motors[0]] is not values[2][motors[0]]
    else:
        assert same([expected_value(reg.wire, data[i], motors) for i in (3, 1, 3, 2)], values)


def check_refusal(bus, zolde, call, exc, text):
    """call(zolde) raises exactly `exc` with `text`, and sends nothing."""
    with pytest.raises(exc) as err:
        call(zolde)
    assert type(err.value) is exc and str(err.value) == text
    assert bus.frames() == []


def check_field_refusal(bus, zolde, sync, method, value, field, cause, cause_text):
    """A per-motor value whose `field` does not convert is refused with a TypeError that names
    it ("argument 'value': " first on a single write), the conversion's error as its cause."""
    with pytest.raises(TypeError) as err:
        if sync:
            getattr(zolde, "sync_" + method)([1], [value])
        else:
            getattr(zolde, method)(1, value)
    text = f"failed to extract field MotorValue.{field}"
    assert type(err.value) is TypeError
    assert str(err.value) == (text if sync else f"argument 'value': {text}")
    assert type(err.value.__cause__) is cause and str(err.value.__cause__) == cause_text
    assert bus.frames() == []


def check_reply_of_another_width(bus, zolde, method, params, text):
    """A reply of `params` to read `method` is refused, and the next read works."""
    bus.fault("param_count", params=params)
    with pytest.raises(RuntimeError) as err:
        getattr(zolde, method)(1)
    assert str(err.value) == text
    bus.set(1, 7, b"\x01")
    assert zolde.read_id(1) == [1]


def check_bus_failure(bus, zolde, capfd, call, fault, text):
    """Under `fault`, call(zolde) sends one frame and raises RuntimeError `text`; the controller
    answers a clean ping afterwards."""
    bus.fault(**fault)
    with pytest.raises(RuntimeError) as err:
        call(zolde)
    assert str(err.value) == text
    assert len(bus.frames()) == 1
    assert zolde.ping(1) is True
    capfd.readouterr()


def check_failing_sync_read(bus, zolde, method, ids, fault, text):
    """Under `fault`, one reply fails the whole sync read; the next one works."""
    bus.fault(**fault)
    with pytest.raises(RuntimeError) as err:
        getattr(zolde, method)(ids)
    assert str(err.value) == text
    settle(bus)
    bus.set(2, 7, b"\x02")
    assert zolde.sync_read_id([2, 1]) == [2, 0]


# ---- the class's surface --------------------------------------------------------------------

# The stub type of a written value, declared inside the board's class under a private name.
VALUE_TYPE = {"u8": "int", "MotorValue::<f32>": "_MotorValueF32",
              "MotorValue::<i16>": "_MotorValueI16", "MotorValue::<bool>": "_MotorValueBool",
              "MotorValue::<Pid>": "_MotorValuePid"}


def field_types(cls):
    """The private types the stub declares inside the board's class, and their fields' type."""
    return {"_MotorValueF32": "float", "_MotorValueI16": "int", "_MotorValueBool": "bool",
            "_MotorValuePid": f"{cls.__name__}._Pid"}


def expected_methods(table):
    """name -> (text signature, docstring or None, stub parameters, stub result)."""
    return plain_methods(table, VALUE_TYPE)


def check_method_blocks(cls, table):
    """The core methods come first, and each write follows its sync write."""
    names = [n for n in vars(cls) if not n.startswith("__")]
    assert names[:7] == list(CORE)
    for reg in table:
        if reg.writable:
            at = names.index(f"sync_write_{reg.name}")
            assert names[at + 1] == f"write_{reg.name}"


@functools.cache
def stub_text():
    """The generated kestrix.pyi, as installed beside the module."""
    return Path(kestrix.__file__).with_name("kestrix.pyi").read_text()


def stub_namespace():
    """kestrix.pyi run as Python, annotations kept as text, to resolve the names they give."""
    namespace = {}
    exec(compile("from __future__ import annotations\n" + stub_text(), "kestrix.pyi", "exec"),
         namespace)
    return namespace


def stub_class(cls):
    """The class's entry in kestrix.pyi."""
    [node] = [n for n in ast.parse(stub_text()).body if isinstance(n, ast.ClassDef)
              and n.name == cls.__name__]
    return node


def check_stub_methods(cls, expected):
    """kestrix.pyi declares the class's methods as `expected` has them."""
    entries = {fn.name: stub_entry(fn) for fn in stub_class(cls).body
               if isinstance(fn, ast.FunctionDef)}
    assert entries.pop("__new__") == (
        [("serial_port", "str"), ("baudrate", "int"), ("timeout", "float")], cls.__name__)
    assert entries == {name: (params, ret) for name, (_, _, params, ret) in expected.items()}


def check_stub_private_types(cls, motors):
    """What the writes accept, declared inside the class under names the class lacks: its own
    Pid, and a protocol with a read-only property per motor for each kind of per-motor value."""
    field_type = field_types(cls)
    inner = {n.name: n for n in stub_class(cls).body if isinstance(n, ast.ClassDef)}
    assert sorted(inner) == sorted(["_Pid", *field_type])
    assert not any(hasattr(cls, name) for name in inner)
    pid = inner.pop("_Pid")
    assert (pid.bases, ast.get_docstring(pid), len(pid.body)) == ([], "Wrapper for PID gains.", 1)
    for name, protocol in inner.items():
        assert [ast.unparse(b) for b in protocol.bases] == ["typing.Protocol"]
        properties = [n for n in protocol.body if isinstance(n, ast.FunctionDef)]
        assert [(p.name, ast.unparse(p.returns), [ast.unparse(d) for d in p.decorator_list])
                for p in properties] == [(m, field_type[name], ["property"]) for m in motors]
