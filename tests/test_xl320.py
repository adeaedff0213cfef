"""Xl320PyController: the XL320 control table and every method of the class, checked byte
for byte on the virtual bus.

The table, model_tables/xl320.py, is written from the device documentation; every frame is
checked against it here, the class and its kestrix.pyi entry in test_every_model.py. Frames spelled out in full are
the documented examples.
"""
import ast
from pathlib import Path

import pytest

import kestrix
from expect import RANGE_TEXT, TIMED_OUT, refused, settle
from models import XL320 as XL320_MODEL
from models import methods
from virtual_bus.protocol import (CODECS, FACTORY_RESET, PING, READ, REBOOT, SYNC_READ,
                                  SYNC_WRITE)

Xl320 = kestrix.Xl320PyController
V2 = CODECS["2"]
BROADCAST = 0xFE
MODEL = XL320_MODEL
WIRE = XL320_MODEL.wire

XL320 = XL320_MODEL.table
BY_NAME = XL320_MODEL.by_name
WRITABLE = [reg for reg in XL320 if reg.writable]
NAMES = [reg.name for reg in XL320]
WRITABLE_NAMES = [reg.name for reg in WRITABLE]
# One register of each wire type, for the range checks.
BY_WIRE = {"u8": "led", "u16": "moving_speed", "i16": "goal_position"}


class IdList(list):
    pass


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


# ---- the table ----------------------------------------------------------------------------

def test_the_table_has_31_rows_in_the_documented_shape():
    assert len(XL320) == 31 and len(WRITABLE) == 21
    assert [reg.wire for reg in XL320].count("u8") == 20
    assert [reg.wire for reg in XL320].count("u16") == 9
    assert [reg.name for reg in XL320 if reg.signed] == ["goal_position", "present_position"]
    # no two rows share a byte
    used = [a for reg in XL320 for a in range(reg.addr, reg.addr + reg.size)]
    assert len(used) == len(set(used)) and max(used) == 52
    own = [name for name in vars(Xl320) if not name.endswith("raw_data")]
    for prefix, count in [("read_", 31), ("sync_read_", 31), ("write_", 21), ("sync_write_", 21)]:
        assert sum(name.startswith(prefix) for name in own) == count, prefix


# ---- single reads -------------------------------------------------------------------------

# Every byte distinct and the top bit set: byte order and signedness both show.
PATTERN = bytes.fromhex("E1 F2")


@pytest.mark.parametrize("name", NAMES)
def test_read_sends_one_read_and_decodes_its_wire_type(bus, ctl, name):
    reg = BY_NAME[name]
    data = PATTERN[:reg.size]
    bus.set(1, reg.addr, data)
    value = getattr(ctl, f"read_{name}")(1)
    assert bus.frames() == [WIRE.read(1, reg.addr, reg.size)]
    assert value == [reg.decode(data)]
    assert type(value) is list and type(value[0]) is int


def test_read_model_number_of_servo_5_exact_bytes(bus, ctl):
    bus.reset(ids=(5,))
    bus.set(5, 0, bytes.fromhex("5E 01"))
    assert ctl.read_model_number(5) == [350]
    assert bus.frames() == ["FF FF FD 00 05 07 00 02 00 00 02 00 39 11"]


@pytest.mark.parametrize("name, data, value", [
    ("present_position", "FF FF", -1),
    ("goal_position", "FF FF", -1),
    ("present_speed", "FF FF", 65535),
    ("present_load", "FF FF", 65535),
    ("moving_speed", "FF FF", 65535),
    ("goal_position", "00 80", -32768),
    ("present_position", "FF 7F", 32767),
    ("punch", "00 80", 32768),
    ("led", "80", 128),
    ("hardware_error_status", "FF", 255),
])
def test_read_decodes_sign_and_width(bus, ctl, name, data, value):
    bus.set(1, BY_NAME[name].addr, bytes.fromhex(data))
    assert getattr(ctl, f"read_{name}")(1) == [value]


def test_read_present_position_exact_bytes(bus, ctl):
    bus.set(1, 37, bytes.fromhex("00 02"))
    assert ctl.read_present_position(1) == [512]
    assert bus.frames() == ["FF FF FD 00 01 07 00 02 25 00 02 00 2D 95"]


@pytest.mark.parametrize("call", [lambda c: c.read_torque_enable(id=1),
                                  lambda c: c.read_torque_enable(True),
                                  lambda c: c.read_torque_enable(Index(1))],
                         ids=["keyword", "bool", "index"])
def test_read_id_forms(bus, ctl, call):
    bus.set(1, 24, b"\x01")
    assert call(ctl) == [1]
    assert bus.frames() == [WIRE.read(1, BY_NAME["torque_enable"].addr, BY_NAME["torque_enable"].size)]


@pytest.mark.parametrize("dev_id", [254, 255])
def test_read_is_sent_to_any_id_even_broadcast(bus, ctl, dev_id):
    with pytest.raises(RuntimeError, match=f"^{TIMED_OUT}$"):
        ctl.read_id(dev_id)
    assert bus.frames() == [WIRE.read(dev_id, BY_NAME["id"].addr, BY_NAME["id"].size)]


@pytest.mark.parametrize("args, kwargs, error, text", [
    ((256,), {}, OverflowError, RANGE_TEXT),
    ((-1,), {}, OverflowError, RANGE_TEXT),
    (("3",), {}, TypeError, "argument 'id': 'str' object cannot be interpreted as an integer"),
    ((1.0,), {}, TypeError, "argument 'id': 'float' object cannot be interpreted as an integer"),
    ((2**70,), {}, OverflowError, "Python int too large to convert to C long"),
    ((), {}, TypeError, "Xl320PyController.read_led() missing 1 required positional argument: 'id'"),
    ((1, 2), {}, TypeError, "Xl320PyController.read_led() takes 1 positional arguments but 2 were given"),
    ((), {"ids": 1}, TypeError, "Xl320PyController.read_led() got an unexpected keyword argument 'ids'"),
    ((1,), {"id": 1}, TypeError, "Xl320PyController.read_led() got multiple values for argument 'id'"),
])
def test_read_refuses_bad_arguments_without_sending(bus, ctl, args, kwargs, error, text):
    refused(bus, lambda: ctl.read_led(*args, **kwargs), error, text)


def test_read_of_a_silent_servo_times_out_and_the_next_read_works(bus, ctl):
    bus.fault("silence", id=1)
    with pytest.raises(RuntimeError, match=f"^{TIMED_OUT}$"):
        ctl.read_present_position(1)
    bus.set(1, 37, bytes.fromhex("FE FF"))
    assert ctl.read_present_position(1) == [-2]
    assert bus.frames() == [WIRE.read(1, BY_NAME["present_position"].addr, BY_NAME["present_position"].size)] * 2


@pytest.mark.parametrize("name, reply, text", [
    ("goal_position", "01", "reply has 1 bytes, expected 2"),
    ("punch", "01 02 03", "reply has 3 bytes, expected 2"),
    ("led", "", "reply has 0 bytes, expected 1"),
    ("id", "01 00", "reply has 2 bytes, expected 1"),
])
def test_read_refuses_a_reply_of_the_wrong_width(bus, ctl, name, reply, text):
    bus.fault("param_count", id=1, params=bytes.fromhex(reply))
    with pytest.raises(RuntimeError) as info:
        getattr(ctl, f"read_{name}")(1)
    assert str(info.value) == text
    assert getattr(ctl, f"read_{name}")(1) == [0]
    assert bus.frames() == [WIRE.read(1, BY_NAME[name].addr, BY_NAME[name].size)] * 2


def test_a_device_error_byte_is_no_failure_and_a_stuffed_reply_is_unstuffed(bus, ctl):
    # Error byte FF then the value FF FD: the reply carries FF FF FD and comes stuffed.
    bus.set(1, 30, bytes.fromhex("FF FD"))
    bus.fault("error_byte", id=1, value=0xFF)
    assert ctl.read_goal_position(1) == [-513]
    assert bus.frames() == ["FF FF FD 00 01 07 00 02 1E 00 02 00 24 49"]


# ---- single writes ------------------------------------------------------------------------

# Per wire type, a value that uses every byte of the register.
SAMPLE = {"u8": 0xA5, "u16": 0xBEEF, "i16": -2}


@pytest.mark.parametrize("name", WRITABLE_NAMES)
def test_write_sends_one_write_and_the_value_lands(bus, ctl, name):
    reg = BY_NAME[name]
    value = SAMPLE[reg.wire]
    assert getattr(ctl, f"write_{name}")(1, value) is None
    assert bus.frames() == [WIRE.write(1, reg.addr, reg.encode(value))]
    assert bus.get(1, reg.addr, reg.size) == reg.encode(value)


@pytest.mark.parametrize("call, expected", [
    (lambda c: c.write_goal_position(1, -1), "FF FF FD 00 01 07 00 03 1E 00 FF FF 51 C5"),
    (lambda c: c.write_goal_position(1, 512), "FF FF FD 00 01 07 00 03 1E 00 00 02 53 C5"),
    (lambda c: c.write_torque_enable(id=1, value=0), "FF FF FD 00 01 06 00 03 18 00 00 3D 62"),
    (lambda c: c.write_torque_enable(1, 0), "FF FF FD 00 01 06 00 03 18 00 00 3D 62"),
    (lambda c: c.write_led(1, True), "FF FF FD 00 01 06 00 03 19 00 01 2F 62"),
    (lambda c: c.write_moving_speed(1, Index(0x400)), "FF FF FD 00 01 07 00 03 20 00 00 04 4E 5D"),
], ids=["minus-one", "512", "keywords", "positional", "bool", "index"])
def test_write_exact_bytes(bus, ctl, call, expected):
    assert call(ctl) is None
    assert bus.frames() == [expected]


@pytest.mark.parametrize("wire", list(BY_WIRE))
def test_write_takes_both_ends_of_the_wire_range_and_refuses_beyond(bus, ctl, wire):
    reg = BY_NAME[BY_WIRE[wire]]
    write = getattr(ctl, f"write_{reg.name}")
    low, high = reg.bounds
    for value in (low - 1, high + 1):
        refused(bus, lambda: write(1, value), OverflowError, RANGE_TEXT)
    write(1, low)
    write(1, high)
    assert bus.frames() == [WIRE.write(1, reg.addr, reg.encode(low)), WIRE.write(1, reg.addr, reg.encode(high))]
    assert bus.get(1, reg.addr, reg.size) == reg.encode(high)


@pytest.mark.parametrize("call, error, text", [
    (lambda c: c.write_goal_position(1, 40000), OverflowError, RANGE_TEXT),
    (lambda c: c.write_goal_position(1, -32769), OverflowError, RANGE_TEXT),
    (lambda c: c.write_id(1, 256), OverflowError, RANGE_TEXT),
    (lambda c: c.write_led(1, -1), OverflowError, RANGE_TEXT),
    (lambda c: c.write_led(256, 1.5), OverflowError, RANGE_TEXT),
    (lambda c: c.write_moving_speed(1, 1.5), TypeError,
     "argument 'value': 'float' object cannot be interpreted as an integer"),
    (lambda c: c.write_punch(1, None), TypeError,
     "argument 'value': 'NoneType' object cannot be interpreted as an integer"),
    (lambda c: c.write_punch(1, 2**64), OverflowError, "Python int too large to convert to C long"),
    (lambda c: c.write_led(1), TypeError,
     "Xl320PyController.write_led() missing 1 required positional argument: 'value'"),
    (lambda c: c.write_led(), TypeError,
     "Xl320PyController.write_led() missing 2 required positional arguments: 'id' and 'value'"),
    (lambda c: c.write_led(1, 2, 3), TypeError,
     "Xl320PyController.write_led() takes 2 positional arguments but 3 were given"),
    (lambda c: c.write_led(1, values=2), TypeError,
     "Xl320PyController.write_led() got an unexpected keyword argument 'values'"),
], ids=["i16-high", "i16-low", "u8-id-value", "u8-negative", "id-before-value", "float", "none",
        "huge", "no-value", "nothing", "too-many", "keyword"])
def test_write_refuses_bad_arguments_without_sending(bus, ctl, call, error, text):
    refused(bus, lambda: call(ctl), error, text)


def test_write_to_broadcast_reads_no_status(bus, ctl):
    bus.reset(ids=(1, 2))
    assert ctl.write_led(BROADCAST, 1) is None
    assert bus.frames() == ["FF FF FD 00 FE 06 00 03 19 00 01 DF 92"]
    assert bus.get(1, 25, 1) == bus.get(2, 25, 1) == b"\x01"
    bus.set(2, 25, b"\x07")
    assert ctl.read_led(2) == [7]


def test_write_to_a_silent_servo_times_out_and_an_error_byte_does_not(bus, ctl):
    bus.fault("silence", id=1)
    with pytest.raises(RuntimeError, match=f"^{TIMED_OUT}$"):
        ctl.write_p_gain(1, 32)
    bus.fault("error_byte", id=1, value=0x02)
    assert ctl.write_p_gain(1, 33) is None
    assert bus.frames() == [WIRE.write(1, BY_NAME["p_gain"].addr, b"\x20"),
                            WIRE.write(1, BY_NAME["p_gain"].addr, b"\x21")]


def test_read_only_registers_have_no_writers(ctl):
    for reg in XL320:
        assert hasattr(ctl, f"sync_read_{reg.name}")
        assert hasattr(ctl, f"write_{reg.name}") == hasattr(ctl, f"sync_write_{reg.name}") == reg.writable
        assert not hasattr(ctl, f"read_raw_{reg.name}")


# ---- sync reads ---------------------------------------------------------------------------

DATA = {1: bytes.fromhex("F1 E2"), 2: bytes.fromhex("01 82"), 3: bytes.fromhex("7F 00")}
ORDER = [3, 1, 2]


@pytest.mark.parametrize("name", NAMES)
def test_sync_read_sends_one_packet_and_decodes_each_reply_in_order(three_servos, ctl, name):
    reg = BY_NAME[name]
    for dev_id, data in DATA.items():
        three_servos.set(dev_id, reg.addr, data[:reg.size])
    values = getattr(ctl, f"sync_read_{name}")(ORDER)
    assert three_servos.frames() == [WIRE.sync_read(reg.addr, reg.size, ORDER)]
    assert values == [reg.decode(DATA[i][:reg.size]) for i in ORDER]
    assert all(type(v) is int for v in values)


@pytest.mark.parametrize("call, expected, frame_text", [
    (lambda c: c.sync_read_id([]), [], "FF FF FD 00 FE 07 00 82 03 00 01 00 02 29"),
    (lambda c: c.sync_read_present_position([1, 2]), [-1, 1],
     "FF FF FD 00 FE 09 00 82 25 00 02 00 01 02 67 7A"),
    (lambda c: c.sync_read_punch(ids=[2]), [1], "FF FF FD 00 FE 08 00 82 33 00 02 00 02 64 FA"),
    (lambda c: c.sync_read_present_speed(IdList([1, 2])), [65535, 1],
     "FF FF FD 00 FE 09 00 82 27 00 02 00 01 02 64 0A"),
    (lambda c: c.sync_read_model_number([True, 2]), [350, 1],
     "FF FF FD 00 FE 09 00 82 00 00 02 00 01 02 43 E2"),
], ids=["no-ids", "i16", "keyword", "list-subclass", "bool-id"])
def test_sync_read_exact_bytes(three_servos, ctl, call, expected, frame_text):
    for reg in ("present_position", "present_speed", "punch"):
        three_servos.set(1, BY_NAME[reg].addr, b"\xff\xff")
        three_servos.set(2, BY_NAME[reg].addr, b"\x01\x00")
    three_servos.set(1, 0, bytes.fromhex("5E 01"))
    three_servos.set(2, 0, b"\x01\x00")
    assert call(ctl) == expected
    assert three_servos.frames() == [frame_text]


def test_sync_read_of_a_repeated_id_reads_two_replies(bus, ctl):
    bus.set(1, 25, b"\xff")
    assert ctl.sync_read_led([1, 1]) == [255, 255]
    assert bus.frames() == [WIRE.sync_read(BY_NAME["led"].addr, BY_NAME["led"].size, [1, 1])]


@pytest.mark.parametrize("ids, error, text", [
    ((1, 2), TypeError, "argument 'ids': 'tuple' object is not an instance of 'list'"),
    (None, TypeError, "argument 'ids': 'None' is not an instance of 'list'"),
    (b"\x01", TypeError, "argument 'ids': 'bytes' object is not an instance of 'list'"),
    ([1, 256], OverflowError, RANGE_TEXT),
    ([1, -1], OverflowError, RANGE_TEXT),
    ([1, "2"], TypeError, "'str' object cannot be interpreted as an integer"),
])
def test_sync_read_refuses_bad_ids_without_sending(bus, ctl, ids, error, text):
    refused(bus, lambda: ctl.sync_read_present_load(ids), error, text)


def test_sync_read_with_a_silent_second_servo_returns_nothing_and_the_next_call_works(three_servos, ctl):
    for dev_id in (1, 2):
        three_servos.set(dev_id, 41, bytes([dev_id, 0]))
    three_servos.fault("silence", id=2)
    with pytest.raises(RuntimeError, match=f"^{TIMED_OUT}$"):
        ctl.sync_read_present_load([1, 2])
    assert ctl.sync_read_present_load([1, 2]) == [1, 2]
    assert three_servos.frames() == [WIRE.sync_read(BY_NAME["present_load"].addr, BY_NAME["present_load"].size, [1, 2])] * 2


@pytest.mark.parametrize("name, reply, text", [
    ("goal_position", "01", "reply has 1 bytes, expected 2"),
    ("led", "01 02", "reply has 2 bytes, expected 1"),
])
def test_sync_read_refuses_a_reply_of_the_wrong_width(three_servos, ctl, name, reply, text):
    reg = BY_NAME[name]
    three_servos.fault("param_count", id=2, params=bytes.fromhex(reply))
    with pytest.raises(RuntimeError) as info:
        getattr(ctl, f"sync_read_{name}")([1, 2, 3])
    assert str(info.value) == text
    settle(three_servos)
    three_servos.set(3, reg.addr, reg.encode(1))
    assert getattr(ctl, f"sync_read_{name}")([3, 1]) == [1, 0]
    assert three_servos.frames() == [WIRE.sync_read(reg.addr, reg.size, [1, 2, 3]), WIRE.sync_read(reg.addr, reg.size, [3, 1])]


def test_sync_read_keeps_a_value_despite_a_device_error_byte(three_servos, ctl):
    three_servos.set(2, 47, b"\x01")
    three_servos.fault("error_byte", id=2, value=0x80)
    assert ctl.sync_read_registered([1, 2]) == [0, 1]


# ---- sync writes --------------------------------------------------------------------------

SAMPLES = {"u8": [0xA5, 0, 0xFF], "u16": [0xBEEF, 1, 0xFFFF], "i16": [-2, 32767, -32768]}


@pytest.mark.parametrize("name", WRITABLE_NAMES)
def test_sync_write_sends_one_packet_and_the_values_land(three_servos, ctl, name):
    reg = BY_NAME[name]
    values = SAMPLES[reg.wire]
    assert getattr(ctl, f"sync_write_{name}")(ORDER, values) is None
    assert three_servos.frames() == [WIRE.sync_write(reg.addr, reg.size, [(i, reg.encode(v)) for i, v in zip(ORDER, values)])]
    for dev_id, value in zip(ORDER, values):
        assert three_servos.get(dev_id, reg.addr, reg.size) == reg.encode(value)


@pytest.mark.parametrize("call, expected", [
    (lambda c: c.sync_write_goal_position([1, 2], [100, -100]),
     "FF FF FD 00 FE 0D 00 83 1E 00 02 00 01 64 00 02 9C FF E7 DD"),
    (lambda c: c.sync_write_led([1, 2, 3], [1, 0, 1]),
     "FF FF FD 00 FE 0D 00 83 19 00 01 00 01 01 02 00 03 01 3A 35"),
    (lambda c: c.sync_write_torque_enable(IdList([1, 2]), [True, False]),
     "FF FF FD 00 FE 0B 00 83 18 00 01 00 01 01 02 00 0C 65"),
    (lambda c: c.sync_write_goal_position(ids=[1], values=[-1]),
     "FF FF FD 00 FE 0A 00 83 1E 00 02 00 01 FF FF 98 E2"),
    (lambda c: c.sync_write_max_torque([1], [65535]),
     "FF FF FD 00 FE 0A 00 83 0F 00 02 00 01 FF FF 88 F2"),
    # id 255 and -1 put FF FF FD into the parameters: the sent packet is stuffed.
    (lambda c: c.sync_write_goal_position([255, 253], [-1, -3]),
     "FF FF FD 00 FE 0E 00 83 1E 00 02 00 FF FF FF FD FD FD FF 28 72"),
    # surplus values are checked, not sent
    (lambda c: c.sync_write_led([1, 2], [1, 0, 1]),
     "FF FF FD 00 FE 0B 00 83 19 00 01 00 01 01 02 00 0A 75"),
    (lambda c: c.sync_write_led([BROADCAST, 1, 1], [1, 2, 3]),
     "FF FF FD 00 FE 0D 00 83 19 00 01 00 FE 01 01 02 01 03 ED AD"),
], ids=["goal-position", "led", "bools-list-subclass", "keywords", "u16-top", "stuffed", "surplus",
        "repeated-ids"])
def test_sync_write_exact_bytes(three_servos, ctl, call, expected):
    assert call(ctl) is None
    assert three_servos.frames() == [expected]


def test_sync_write_reads_no_reply_even_with_no_servo_on_the_bus(bus, ctl):
    bus.reset(ids=())
    assert ctl.sync_write_punch([1, 2], [32, 64]) is None
    bus.reset(ids=(1,))
    assert ctl.sync_write_punch([1], [32]) is None
    assert ctl.read_punch(1) == [32]


@pytest.mark.parametrize("call, error, text", [
    (lambda c: c.sync_write_led([], [1]), ValueError, "sync write needs at least one id"),
    (lambda c: c.sync_write_led([1, 2, 3], [1]), ValueError, "sync write has 3 ids but only 1 values"),
    (lambda c: c.sync_write_led([1], []), ValueError, "sync write has 1 ids but only 0 values"),
    (lambda c: c.sync_write_led([1], [256]), OverflowError, RANGE_TEXT),
    (lambda c: c.sync_write_led([1], [0, -1]), OverflowError, RANGE_TEXT),
    (lambda c: c.sync_write_goal_position([1], [32768]), OverflowError, RANGE_TEXT),
    (lambda c: c.sync_write_goal_position([1], [-32769]), OverflowError, RANGE_TEXT),
    (lambda c: c.sync_write_moving_speed([1], [65536]), OverflowError, RANGE_TEXT),
    (lambda c: c.sync_write_id([256], [1]), OverflowError, RANGE_TEXT),
    (lambda c: c.sync_write_id([1], [1.0]), TypeError, "'float' object cannot be interpreted as an integer"),
    (lambda c: c.sync_write_id(5, "x"), TypeError, "argument 'ids': 'int' object is not an instance of 'list'"),
    (lambda c: c.sync_write_id((1, 2), [1, 2]), TypeError,
     "argument 'ids': 'tuple' object is not an instance of 'list'"),
    (lambda c: c.sync_write_id([1.5], None), TypeError, "argument 'values': 'None' is not an instance of 'list'"),
    (lambda c: c.sync_write_id([300], [1.5]), OverflowError, RANGE_TEXT),
    (lambda c: c.sync_write_id([1]), TypeError,
     "Xl320PyController.sync_write_id() missing 1 required positional argument: 'values'"),
    (lambda c: c.sync_write_id([1], [1], [1]), TypeError,
     "Xl320PyController.sync_write_id() takes 2 positional arguments but 3 were given"),
    (lambda c: c.sync_write_id([1], ids=[1]), TypeError,
     "Xl320PyController.sync_write_id() got multiple values for argument 'ids'"),
    (lambda c: c.sync_write_goal_position([1] * 21843, [0] * 21843), ValueError,
     "packet too long: 65533 parameter bytes, the protocol allows 65532"),
], ids=["no-ids", "fewer-values", "no-values", "u8-high", "surplus-checked", "i16-high", "i16-low",
        "u16-high", "id-high", "float-value", "ids-int", "ids-tuple", "values-none", "ids-first",
        "missing", "too-many", "twice", "too-long"])
def test_sync_write_refuses_bad_arguments_without_sending(bus, ctl, call, error, text):
    refused(bus, lambda: call(ctl), error, text)


# ---- core methods -------------------------------------------------------------------------

@pytest.mark.parametrize("call, result, frames", [
    (lambda c: c.ping(1), True, ["FF FF FD 00 01 03 00 01 19 4E"]),
    (lambda c: c.ping(id=9), False, [WIRE.instruction(9, PING)]),
    (lambda c: c.reboot(1), True, ["FF FF FD 00 01 03 00 08 2F 4E"]),
    (lambda c: c.reboot(9), False, [WIRE.instruction(9, REBOOT)]),
    (lambda c: c.factory_reset(1), None, ["FF FF FD 00 01 04 00 06 02 AB E6"]),
    (lambda c: c.factory_reset(1, False, False), None, ["FF FF FD 00 01 04 00 06 FF A6 64"]),
    (lambda c: c.factory_reset(1, True, False), None, ["FF FF FD 00 01 04 00 06 01 A1 E6"]),
    (lambda c: c.factory_reset(1, conserve_id_only=False), None, [WIRE.instruction(1, FACTORY_RESET, [0x02])]),
    (lambda c: c.read_raw_data(1, 24, 2), [0, 7], [WIRE.instruction(1, READ, [24, 0, 2, 0])]),
    (lambda c: c.write_raw_data(1, 24, [1, 0]), None, ["FF FF FD 00 01 07 00 03 18 00 01 00 5F BB"]),
    (lambda c: c.sync_read_raw_data([1, 1], 25, 1), [b"\x07", b"\x07"], [WIRE.instruction(BROADCAST, SYNC_READ, [25, 0, 1, 0, 1, 1])]),
    (lambda c: c.sync_read_raw_data([], 0, 2), [], [WIRE.instruction(BROADCAST, SYNC_READ, [0, 0, 2, 0])]),
    (lambda c: c.sync_write_raw_data([1, 2], 30, [[0, 2], [0, 3]]), None,
     ["FF FF FD 00 FE 0D 00 83 1E 00 02 00 01 00 02 02 00 03 05 AF"]),
    (lambda c: c.sync_write_raw_data([1], 30, [b"\x00\x02"]), None,
     [WIRE.instruction(BROADCAST, SYNC_WRITE, [30, 0, 2, 0, 1, 0, 2])]),
], ids=["ping", "ping-absent", "reboot", "reboot-absent", "reset-default", "reset-all",
        "reset-keep-id", "reset-keyword", "read-raw", "write-raw", "sync-read-raw",
        "sync-read-raw-empty", "sync-write-raw", "sync-write-raw-bytes"])
def test_core_method_exact_bytes(bus, ctl, call, result, frames):
    bus.set(1, 24, b"\x00\x07")
    assert call(ctl) == result
    assert bus.frames() == frames


def test_read_raw_data_returns_what_the_reply_holds(bus, ctl):
    bus.fault("param_count", id=1, params=b"\x01\x02")
    assert ctl.read_raw_data(1, 0, 4) == [1, 2]


@pytest.mark.parametrize("call, error, text", [
    (lambda c: c.ping(), TypeError, "Xl320PyController.ping() missing 1 required positional argument: 'id'"),
    (lambda c: c.ping(256), OverflowError, RANGE_TEXT),
    (lambda c: c.factory_reset(1, 1, 1), TypeError,
     "argument 'conserve_id_only': 'int' object is not an instance of 'bool'"),
    (lambda c: c.factory_reset(1, True, None), TypeError,
     "argument 'conserve_id_and_baudrate': 'None' is not an instance of 'bool'"),
    (lambda c: c.factory_reset(1, True, True, True), TypeError,
     "Xl320PyController.factory_reset() takes from 1 to 3 positional arguments but 4 were given"),
    (lambda c: c.sync_read_raw_data((1, 2), 0, 2), TypeError,
     "argument 'ids': 'tuple' object is not an instance of 'list'"),
    (lambda c: c.write_raw_data(1, 24, [1, 256]), OverflowError, RANGE_TEXT),
    (lambda c: c.write_raw_data(1, 24, (1,)), TypeError,
     "argument 'data': 'tuple' object is not an instance of 'list'"),
    (lambda c: c.sync_write_raw_data([1], 30, [5]), TypeError, "'int' object is not an instance of 'Sequence'"),
    (lambda c: c.sync_write_raw_data([1, 2], 30, [[0, 2]]), ValueError, "sync write has 2 ids but only 1 values"),
    (lambda c: c.sync_write_raw_data([1, 2], 30, [[0, 2], [0]]), ValueError,
     "sync write values must all have the same length"),
], ids=["missing", "id-high", "int-flags", "none-flag", "too-many", "tuple-ids", "data-high",
        "data-tuple", "row-no-sequence", "fewer-rows", "uneven-rows"])
def test_core_method_refuses_bad_arguments_without_sending(bus, ctl, call, error, text):
    refused(bus, lambda: call(ctl), error, text)


def test_a_bus_failure_leaves_the_controller_usable(bus, ctl):
    bus.fault("bad_checksum", id=1)
    with pytest.raises(RuntimeError, match="^Checksum error$"):
        ctl.read_raw_data(1, 0, 2)
    bus.fault("wrong_id", id=1, reply_id=2)
    with pytest.raises(RuntimeError, match=r"^Incorrect id \(1 instead of 2\)$"):
        ctl.factory_reset(1)
    assert ctl.ping(1) is True


# ---- the class ----------------------------------------------------------------------------

# ---- method table, docstrings and kestrix.pyi ---------------------------------------------

EXPECTED = methods(XL320_MODEL)


def test_the_class_has_the_111_methods_of_its_table():
    assert len(EXPECTED) == 111

@pytest.mark.parametrize("name, doc", [
    ("write_goal_position", "Write register *goal_position* (addr: 30, type: i16)"),
    ("sync_write_goal_position", "Sync write register *goal_position* (addr: 30, type: i16)"),
    ("write_baudrate", "Write register *baudrate* (addr: 4, type: u8)"),
    ("sync_write_punch", "Sync write register *punch* (addr: 51, type: u16)"),
    ("read_id", None),
    ("sync_read_present_position", None),
])
def test_docstring_examples(name, doc):
    assert getattr(Xl320, name).__doc__ == doc


@pytest.fixture(scope="module")
def stub_class():
    tree = ast.parse(Path(kestrix.__file__).with_name("kestrix.pyi").read_text())
    [cls] = [n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == "Xl320PyController"]
    return cls


def test_stub_keeps_each_writers_pair_together(stub_class):
    names = [n.name for n in stub_class.body]
    for reg in WRITABLE:
        at = names.index(f"sync_write_{reg.name}")
        assert names[at + 1] == f"write_{reg.name}"
