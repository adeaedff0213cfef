"""Xl430PyController on Dynamixel Protocol 2.0: its control table and the frames the device
documentation prints, checked byte for byte on the virtual bus.

The table, model_tables/xl430.py, is written from the device documentation; test_every_model.py
checks against it what the templates give every class (the method surface, docstrings and
kestrix.pyi record, argument errors, sync-write pairing, packet limits, reply widths, broadcast
writes and bus failures). Frames spelled out in full are the documented examples.
"""
import ast
import collections
import pathlib

import pytest

import kestrix
from models import XL430 as MODEL
from models import method_blocks, methods
from virtual_bus.protocol import BROADCAST, SYNC_READ, SYNC_WRITE

Controller = kestrix.Xl430PyController
WIRE = MODEL.wire

TABLE = MODEL.table
BY_NAME = MODEL.by_name
WRITABLE = [reg for reg in TABLE if reg.writable]


def params_of(text):
    """The parameter bytes of one logged instruction frame, as the documentation lists them."""
    return list(WIRE.codec.parse_instruction(bytes.fromhex(text)).params)


# ---- the table and the methods it makes ---------------------------------------------------------

def test_the_table_has_the_documented_shape():
    # Guards the table against a slip in copying it.
    assert len(TABLE) == 65 and len(WRITABLE) == 48
    assert collections.Counter(reg.wire for reg in TABLE) == {"u8": 27, "u16": 24, "u32": 13, "i32": 1}
    assert all(a.addr + a.size <= b.addr for a, b in zip(TABLE, TABLE[1:]))
    assert TABLE[-1].addr + TABLE[-1].size == 230


def test_the_class_has_exactly_the_233_documented_methods():
    assert len(methods(MODEL)) == 233 and len(method_blocks(MODEL)) == 179
    own = [name for name, value in vars(Controller).items()
           if not name.startswith("__") and callable(value)]
    assert sorted(own) == sorted(methods(MODEL))


def test_docstrings_spelled_out():
    # Written out once, so that a slip in the expectation builder cannot hide one in the module.
    C = Controller
    assert C.write_id.__doc__ == "Write register *id* (addr: 7, type: u8)"
    assert C.sync_write_homing_offset.__doc__ == "Sync write register *homing_offset* (addr: 20, type: i32)"
    assert C.write_buad_rate.__doc__ == "Write register *buad_rate* (addr: 8, type: u8)"
    assert C.sync_write_goal_current.__doc__ == "Sync write register *goal_current* (addr: 102, type: u16)"
    assert C.write_goal_position.__doc__ == "Write register *goal_position* (addr: 116, type: u32)"
    assert C.write_indirect_data_6.__doc__ == "Write register *indirect_data_6* (addr: 229, type: u8)"
    assert C.read_id.__doc__ is None and C.sync_read_id.__doc__ is None and C.ping.__doc__ is None
    assert C.ping.__text_signature__ == "($self, id)"
    assert C.factory_reset.__text_signature__ == \
        "($self, id, conserve_id_only=True, conserve_id_and_baudrate=True)"


def _signature(node):
    args = node.args
    defaults = [None] * (len(args.args) - len(args.defaults)) + list(args.defaults)
    parts = [arg.arg + (f": {ast.unparse(arg.annotation)}" if arg.annotation else "")
             + (f" = {ast.unparse(default)}" if default is not None else "")
             for arg, default in zip(args.args, defaults)]
    return f"({', '.join(parts)}) -> {ast.unparse(node.returns)}"


def test_stub_records_spelled_out():
    stub = pathlib.Path(kestrix.__file__).with_name("kestrix.pyi")
    [cls] = [node for node in ast.parse(stub.read_text()).body
             if isinstance(node, ast.ClassDef) and node.name == "Xl430PyController"]
    found = {node.name: _signature(node) for node in cls.body if isinstance(node, ast.FunctionDef)}
    assert found["__new__"] == \
        "(cls, serial_port: str, baudrate: int, timeout: float) -> Xl430PyController"
    assert found["factory_reset"] == \
        "(self, id: int, conserve_id_only: bool = True, conserve_id_and_baudrate: bool = True) -> None"
    assert found["write_homing_offset"] == "(self, id: int, value: int) -> None"
    assert found["sync_read_buad_rate"] == "(self, ids: list) -> typing.Any"


@pytest.mark.parametrize("name", [
    "write_present_position", "sync_write_present_position", "write_firmware_version",
    "write_registered_instruction", "sync_write_hardware_error_status", "read_baud_rate",
    "write_baud_rate", "sync_read_baud_rate", "sync_write_baud_rate", "read_raw_goal_position",
    "write_raw_goal_position", "sync_read_raw_present_position", "sync_write_raw_homing_offset",
])
def test_methods_the_table_does_not_give(ctl, name):
    with pytest.raises(AttributeError):
        getattr(Controller, name)
    assert not hasattr(ctl, name)


# ---- single-servo reads and writes ---------------------------------------------------------------

# Every byte distinct and the top bit set: signedness and byte order both show.
PATTERN = bytes.fromhex("F1 E2 D3 C4")


@pytest.mark.parametrize("reg", TABLE, ids=str)
def test_read_every_register(bus, ctl, reg):
    bus.set(1, reg.addr, PATTERN[:reg.size])
    value = getattr(ctl, f"read_{reg.name}")(1)
    assert bus.frames() == [WIRE.read(1, reg.addr, reg.size)]
    assert value == [reg.decode(PATTERN[:reg.size])]
    assert type(value) is list and type(value[0]) is int


# A value per wire type that uses every byte of the register.
SAMPLE = {"u8": 0xA5, "u16": 0xBEEF, "u32": 0xDEADBEEF, "i32": -123456789}


# Each register takes both ends of its wire type's range (goal_current and goal_velocity are
# unsigned here, so 0 is their low end); a step beyond is refused in test_every_model.py.
@pytest.mark.parametrize("reg", WRITABLE, ids=str)
def test_write_every_writable_register(bus, ctl, reg):
    values = [SAMPLE[reg.wire], *reg.bounds]
    for value in values:
        assert getattr(ctl, f"write_{reg.name}")(1, value) is None
        assert bus.get(1, reg.addr, reg.size) == reg.encode(value)
    assert bus.frames() == [WIRE.write(1, reg.addr, reg.encode(value)) for value in values]
    assert getattr(ctl, f"read_{reg.name}")(1) == [reg.top]


@pytest.mark.parametrize("name, data, value", [
    ("homing_offset", "FF FF FF FF", -1),
    ("homing_offset", "00 00 00 80", -2**31),
    ("goal_position", "FF FF FF FF", 2**32 - 1),
    ("present_position", "FF FF FF FF", 2**32 - 1),
    ("present_velocity", "FF FF FF FF", 2**32 - 1),
    ("goal_position", "00 00 00 80", 2**31),
    ("present_position", "00 08 00 00", 2048),
    ("present_current", "FF FF", 65535),
    ("model_number", "34 12", 4660),
    ("torque_enable", "01", 1),
])
def test_read_examples_of_the_documentation(bus, ctl, name, data, value):
    bus.set(1, BY_NAME[name].addr, bytes.fromhex(data))
    result = getattr(ctl, f"read_{name}")(1)
    assert result == [value] and type(result[0]) is int


@pytest.mark.parametrize("call, params", [
    (lambda c: c.read_homing_offset(1), [20, 0, 4, 0]),
    (lambda c: c.read_model_number(1), [0, 0, 2, 0]),
    (lambda c: c.read_indirect_data_6(1), [229, 0, 1, 0]),
    (lambda c: c.write_goal_position(1, 1000), [116, 0, 232, 3, 0, 0]),
    (lambda c: c.write_goal_position(1, 2048), [116, 0, 0x00, 0x08, 0x00, 0x00]),
    (lambda c: c.write_homing_offset(1, -1), [20, 0, 255, 255, 255, 255]),
    (lambda c: c.write_homing_offset(1, -2**31), [20, 0, 0x00, 0x00, 0x00, 0x80]),
    (lambda c: c.write_goal_position(1, 4294967295), [116, 0, 255, 255, 255, 255]),
    (lambda c: c.write_led(1, 255), [65, 0, 255]),
    (lambda c: c.write_pwm_limit(1, 65535), [36, 0, 255, 255]),
    # a plain u8: no flag conversion either way
    (lambda c: c.write_torque_enable(1, True), [64, 0, 1]),
    (lambda c: c.write_torque_enable(1, 2), [64, 0, 2]),
    (lambda c: c.write_led(value=1, id=1), [65, 0, 1]),
])
def test_parameters_as_documented(bus, ctl, call, params):
    call(ctl)
    [sent] = bus.frames()
    assert params_of(sent) == params


@pytest.mark.parametrize("call, sent, result", [
    (lambda c: c.read_present_position(1), "FF FF FD 00 01 07 00 02 84 00 04 00 1D 15", [2048]),
    (lambda c: c.write_led(1, 1), "FF FF FD 00 01 06 00 03 41 00 01 CC E6", None),
    (lambda c: c.write_goal_position(1, 2048), "FF FF FD 00 01 09 00 03 74 00 00 08 00 00 42 89", None),
    (lambda c: c.write_homing_offset(1, -1), "FF FF FD 00 01 09 00 03 14 00 FF FF FF FF AE 89", None),
], ids=["read_present_position", "write_led", "write_goal_position", "write_homing_offset"])
def test_single_servo_frames_as_documented(bus, ctl, call, sent, result):
    bus.set(1, 132, bytes.fromhex("00 08 00 00"))
    assert call(ctl) == result
    assert bus.frames() == [sent]


def test_a_stuffed_value_goes_out_stuffed_and_reads_back(bus, ctl):
    marked = int.from_bytes(bytes.fromhex("FF FF FD 00"), "little")
    ctl.write_goal_position(1, marked)
    [sent] = bus.frames()
    assert sent == WIRE.write(1, 116, bytes.fromhex("FF FF FD 00"))
    assert "74 00 FF FF FD FD 00" in sent
    assert ctl.read_goal_position(1) == [marked]


# ---- core methods --------------------------------------------------------------------------------

@pytest.mark.parametrize("call, sent, result", [
    (lambda c: c.ping(1), "FF FF FD 00 01 03 00 01 19 4E", True),
    (lambda c: c.reboot(1), "FF FF FD 00 01 03 00 08 2F 4E", True),
    (lambda c: c.factory_reset(1), "FF FF FD 00 01 04 00 06 02 AB E6", None),
    (lambda c: c.read_raw_data(1, 132, 4), "FF FF FD 00 01 07 00 02 84 00 04 00 1D 15", [0, 8, 0, 0]),
    (lambda c: c.read_raw_data(length=4, addr=132, id=1), "FF FF FD 00 01 07 00 02 84 00 04 00 1D 15",
     [0, 8, 0, 0]),
    (lambda c: c.write_raw_data(1, 64, [1]), "FF FF FD 00 01 06 00 03 40 00 01 DB 66", None),
    (lambda c: c.sync_read_raw_data([1, 2], 132, 4), "FF FF FD 00 FE 09 00 82 84 00 04 00 01 02 CE FA",
     [b"\x00\x08\x00\x00", b"\x00\x00\x00\x00"]),
    (lambda c: c.sync_write_raw_data([1, 2], 116, [[0, 8, 0, 0], [0, 4, 0, 0]]),
     "FF FF FD 00 FE 11 00 83 74 00 04 00 01 00 08 00 00 02 00 04 00 00 98 4C", None),
], ids=["ping", "reboot", "factory_reset", "read_raw_data", "read_raw_data-keywords",
        "write_raw_data", "sync_read_raw_data", "sync_write_raw_data"])
def test_core_frames_as_documented(bus, ctl, call, sent, result):
    bus.reset(ids=(1, 2))
    bus.set(1, 132, bytes.fromhex("00 08 00 00"))
    assert call(ctl) == result
    assert bus.frames() == [sent]


# The one option byte says what the reset keeps: 0x02 the id and baud rate, 0x01 the id,
# 0xFF nothing.
@pytest.mark.parametrize("args, option", [
    ((), 0x02), ((False, True), 0x02), ((True, False), 0x01), ((False, False), 0xFF),
])
def test_factory_reset_parameter_byte_as_documented(bus, ctl, args, option):
    assert ctl.factory_reset(1, *args) is None
    [sent] = bus.frames()
    assert params_of(sent) == [option]
    assert bus.info(1)["factory_resets"] == [f"{option:02X}"]


def test_sync_raw_data_edges_the_documentation_allows(bus, ctl):
    assert ctl.sync_read_raw_data([], 132, 4) == []
    assert ctl.sync_write_raw_data([1], 116, [b"\x00\x08\x00\x00", [1, 1, 1, 1]]) is None
    assert ctl.sync_write_raw_data([1], 116, [bytearray(b"\x00\x04\x00\x00")]) is None
    assert bus.frames() == [WIRE.instruction(BROADCAST, SYNC_READ, [132, 0, 4, 0]),
                            WIRE.sync_write(116, 4, [(1, b"\x00\x08\x00\x00")]),
                            WIRE.sync_write(116, 4, [(1, b"\x00\x04\x00\x00")])]
    assert bus.get(1, 116, 4) == b"\x00\x04\x00\x00"


# ---- sync reads -----------------------------------------------------------------------------------

DATA = {1: bytes.fromhex("F1 E2 D3 C4"), 2: bytes.fromhex("01 02 03 84"), 3: bytes.fromhex("7F 00 FF 00")}
ORDER = [3, 1, 2]


@pytest.mark.parametrize("reg", TABLE, ids=str)
def test_sync_read_every_register(three_servos, ctl, reg):
    for dev_id, data in DATA.items():
        three_servos.set(dev_id, reg.addr, data[:reg.size])
    values = getattr(ctl, f"sync_read_{reg.name}")(ORDER)
    assert three_servos.frames() == [WIRE.sync_read(reg.addr, reg.size, ORDER)]
    assert values == [reg.decode(DATA[i][:reg.size]) for i in ORDER]
    assert all(type(v) is int for v in values)


@pytest.mark.parametrize("name, data, value", [
    ("present_velocity", "FF FF FF FF", 2**32 - 1),
    ("goal_velocity", "FF FF FF FF", 2**32 - 1),
    ("model_information", "FF FF FF FF", 2**32 - 1),
    ("homing_offset", "FF FF FF FF", -1),
    ("model_number", "2C 01", 300),
    ("present_current", "FF FF", 65535),
])
def test_sync_read_examples_of_the_documentation(three_servos, ctl, name, data, value):
    reg = BY_NAME[name]
    three_servos.set(1, reg.addr, bytes(reg.size))
    three_servos.set(2, reg.addr, bytes.fromhex(data))
    assert getattr(ctl, f"sync_read_{name}")([1, 2]) == [0, value]


@pytest.mark.parametrize("call, sent, result", [
    (lambda c: c.sync_read_id([]), WIRE.instruction(BROADCAST, SYNC_READ, [7, 0, 1, 0]), []),
    (lambda c: c.sync_read_present_position([1, 2]), "FF FF FD 00 FE 09 00 82 84 00 04 00 01 02 CE FA",
     [2048, 2**32 - 1]),
    (lambda c: c.sync_read_buad_rate([5]), WIRE.instruction(BROADCAST, SYNC_READ, [8, 0, 1, 0, 5]), [3]),
], ids=["no-ids", "present_position", "buad_rate"])
def test_sync_read_frames_as_documented(bus, ctl, call, sent, result):
    bus.reset(ids=(1, 2, 5))
    bus.set(1, 132, bytes.fromhex("00 08 00 00"))
    bus.set(2, 132, bytes.fromhex("FF FF FF FF"))
    bus.set(5, 8, b"\x03")
    assert call(ctl) == result
    assert bus.frames() == [sent]


# ---- sync writes ----------------------------------------------------------------------------------

# Distinct values per servo that use every byte of the register.
SAMPLES = {"u8": [0xA5, 0, 0xFF], "u16": [0xBEEF, 1, 0xFFFF], "u32": [0xDEADBEEF, 2, 2**32 - 1],
           "i32": [-123456789, 2**31 - 1, -2**31]}


@pytest.mark.parametrize("reg", WRITABLE, ids=str)
def test_sync_write_every_writable_register(three_servos, ctl, reg):
    values = SAMPLES[reg.wire]
    assert getattr(ctl, f"sync_write_{reg.name}")(ORDER, values) is None
    assert three_servos.frames() == [
        WIRE.sync_write(reg.addr, reg.size, [(i, reg.encode(v)) for i, v in zip(ORDER, values)])]
    for dev_id, value in zip(ORDER, values):
        assert three_servos.get(dev_id, reg.addr, reg.size) == reg.encode(value)


def sync_write(params):
    return WIRE.instruction(BROADCAST, SYNC_WRITE, bytes.fromhex(params))


@pytest.mark.parametrize("call, sent", [
    (lambda c: c.sync_write_goal_position([1, 2], [2048, 1024]),
     "FF FF FD 00 FE 11 00 83 74 00 04 00 01 00 08 00 00 02 00 04 00 00 98 4C"),
    (lambda c: c.sync_write_homing_offset([3], [-1]),
     "FF FF FD 00 FE 0C 00 83 14 00 04 00 03 FF FF FF FF 03 77"),
    (lambda c: c.sync_write_homing_offset([3], [-2**31]), sync_write("14 00 04 00 03 00 00 00 80")),
    (lambda c: c.sync_write_profile_velocity([1], [4294967295]),
     sync_write("70 00 04 00 01 FF FF FF FF")),
    (lambda c: c.sync_write_buad_rate([1], [3]), sync_write("08 00 01 00 01 03")),
    # a value no id pairs with is checked, not sent
    (lambda c: c.sync_write_led([1], [1, 0]), sync_write("41 00 01 00 01 01")),
    (lambda c: c.sync_write_led(ids=[9], values=[1]), sync_write("41 00 01 00 09 01")),
], ids=["goal_position", "homing_offset", "homing_offset-min", "profile_velocity", "buad_rate",
        "surplus", "absent-servo"])
def test_sync_write_frames_as_documented(three_servos, ctl, call, sent):
    assert call(ctl) is None
    assert three_servos.frames() == [sent]
