"""Sync read and sync write accessors of Xl330PyController on the virtual bus."""
import decimal
import fractions
import math
import struct

import pytest

from expect import RANGE_TEXT, refused, settle
from models import XL330
from test_xl330_registers import BY_NAME, BY_WIRE, CONVERTED, PI, PLAIN, WRITABLE

MODEL = XL330
WIRE = XL330.wire


# ---- sync read ----------------------------------------------------------------------------

# Per servo: bytes with every byte distinct and the top bit set on some, so that a mix-up of
# servos, byte order or sign shows.
DATA = {1: bytes.fromhex("F1 E2 D3 C4"), 2: bytes.fromhex("01 02 03 84"), 3: bytes.fromhex("7F 00 FF 00")}
ORDER = [3, 1, 2]


@pytest.mark.parametrize("reg", PLAIN, ids=str)
def test_sync_read_plain_register(three_servos, ctl, reg):
    for dev_id, data in DATA.items():
        three_servos.set(dev_id, reg.addr, data[:reg.size])
    values = getattr(ctl, f"sync_read_{reg.name}")(ORDER)
    assert three_servos.frames() == [WIRE.sync_read(reg.addr, reg.size, ORDER)]
    assert values == [reg.decode(DATA[i][:reg.size]) for i in ORDER]
    assert all(type(v) is int for v in values)


CONVERTED_DATA = {
    "Radians": ({1: 2048, 2: 4096, 3: 0}, {1: 0.0, 2: PI, 3: -PI}),
    "Flag": ({1: 2, 2: 0, 3: 1}, {1: True, 2: False, 3: True}),
}


@pytest.mark.parametrize("reg", CONVERTED, ids=str)
def test_sync_read_converted_register_and_its_raw_twin(three_servos, ctl, reg):
    raws, converted = CONVERTED_DATA[reg.conversion]
    for dev_id, raw in raws.items():
        three_servos.set(dev_id, reg.addr, reg.encode(raw))
    values = getattr(ctl, f"sync_read_{reg.name}")(ORDER)
    raw_values = getattr(ctl, f"sync_read_raw_{reg.name}")(ORDER)
    assert three_servos.frames() == [WIRE.sync_read(reg.addr, reg.size, ORDER)] * 2
    assert values == [converted[i] for i in ORDER]
    assert [type(v) for v in values] == [type(converted[i]) for i in ORDER]
    assert raw_values == [raws[i] for i in ORDER]
    assert all(type(v) is int for v in raw_values)


def test_sync_read_present_current_exact_bytes(three_servos, ctl):
    three_servos.set(2, 126, b"\x10\x00")
    assert ctl.sync_read_present_current([1, 2, 3]) == [0, 16, 0]
    assert three_servos.frames() == ["FF FF FD 00 FE 0A 00 82 7E 00 02 00 01 02 03 9A 98"]


def test_sync_read_of_no_ids_still_sends_and_returns_an_empty_list(bus, ctl):
    assert ctl.sync_read_id([]) == []
    assert bus.frames() == ["FF FF FD 00 FE 07 00 82 07 00 01 00 01 F9"]


def test_sync_read_returns_values_in_the_order_of_ids(three_servos, ctl):
    for dev_id in (1, 2, 3):
        three_servos.set(dev_id, 7, bytes([dev_id]))
    assert ctl.sync_read_id([3, 1]) == [3, 1]
    assert three_servos.frames() == [WIRE.sync_read(BY_NAME["id"].addr, BY_NAME["id"].size, [3, 1])]


def test_sync_read_with_a_repeated_id_gets_two_replies(bus, ctl):
    bus.set(1, 65, b"\x09")
    assert ctl.sync_read_led([1, 1]) == [9, 9]
    assert bus.frames() == [WIRE.sync_read(BY_NAME["led"].addr, BY_NAME["led"].size, [1, 1])]


@pytest.mark.parametrize("name, expected", [("goal_current", [-1, 1]), ("goal_pwm", [65535, 1])])
def test_sync_read_decodes_each_reply_with_the_wire_type(three_servos, ctl, name, expected):
    reg = BY_NAME[name]
    three_servos.set(1, reg.addr, b"\xff\xff")
    three_servos.set(2, reg.addr, b"\x01\x00")
    assert getattr(ctl, f"sync_read_{name}")([1, 2]) == expected


@pytest.mark.parametrize("name, reply, value", [
    ("led", "FF", 255),
    ("goal_pwm", "FF FF", 65535),
    ("indirect_address_1", "34 12", 4660),
    ("goal_current", "00 80", -32768),
    ("model_information", "FF FF FF FF", 2**32 - 1),
    ("homing_offset", "FF FF FF FF", -1),
    ("present_velocity", "00 00 00 80", -2**31),
    ("profile_velocity", "00 00 00 80", 2**31),
    ("present_velocity", "9C FF FF FF", -100),
])
def test_sync_read_value_extremes(three_servos, ctl, name, reply, value):
    three_servos.set(2, BY_NAME[name].addr, bytes.fromhex(reply))
    assert getattr(ctl, f"sync_read_{name}")([1, 2]) == [0, value]


def test_sync_read_goal_position_exact_bytes(three_servos, ctl):
    three_servos.set(1, 116, bytes.fromhex("00 08 00 00"))
    three_servos.set(2, 116, bytes.fromhex("00 10 00 00"))
    assert ctl.sync_read_goal_position([1, 2]) == [0.0, 3.141592653589793]
    assert ctl.sync_read_raw_goal_position([1, 2]) == [2048, 4096]
    assert three_servos.frames() == ["FF FF FD 00 FE 09 00 82 74 00 04 00 01 02 31 FA"] * 2


def test_sync_read_torque_enable_exact_bytes(three_servos, ctl):
    three_servos.set(1, 64, b"\x02")
    assert ctl.sync_read_torque_enable([1]) == [True]
    assert ctl.sync_read_raw_torque_enable([1, 2]) == [2, 0]
    assert ctl.sync_read_torque_enable([1, 2]) == [True, False]
    assert three_servos.frames()[0] == "FF FF FD 00 FE 08 00 82 40 00 01 00 01 59 6C"


@pytest.mark.parametrize("name", ["goal_position", "present_position", "max_position_limit"])
def test_sync_read_radians_far_below_zero(bus, ctl, name):
    bus.set(1, BY_NAME[name].addr, bytes.fromhex("00 00 00 80"))
    assert getattr(ctl, f"sync_read_{name}")([1]) == [-3294201.7999232244]
    assert getattr(ctl, f"sync_read_raw_{name}")([1]) == [-2**31]


class IdList(list):
    pass


def test_sync_read_accepts_a_list_subclass_and_bools_as_ids(three_servos, ctl):
    three_servos.set(1, 65, b"\x05")
    three_servos.set(2, 65, b"\x06")
    assert ctl.sync_read_led(IdList([2, 1])) == [6, 5]
    assert ctl.sync_read_led([True]) == [5]
    assert three_servos.frames() == [WIRE.sync_read(BY_NAME["led"].addr, BY_NAME["led"].size, [2, 1]), WIRE.sync_read(BY_NAME["led"].addr, BY_NAME["led"].size, [1])]


def test_sync_read_by_keyword(bus, ctl):
    bus.set(1, 65, b"\x03")
    assert ctl.sync_read_led(ids=[1]) == [3]


def _goal_currents(bus):
    for dev_id in (1, 2, 3):
        bus.set(dev_id, 102, struct.pack("<h", -dev_id))


def test_sync_read_with_a_silent_last_servo_times_out_and_the_next_call_works(three_servos, ctl):
    _goal_currents(three_servos)
    three_servos.fault("silence", id=3)
    with pytest.raises(RuntimeError) as info:
        ctl.sync_read_goal_current([1, 2, 3])
    assert str(info.value) == "Operation timed out"
    assert ctl.sync_read_goal_current([1, 2, 3]) == [-1, -2, -3]
    assert three_servos.frames() == [WIRE.sync_read(BY_NAME["goal_current"].addr, BY_NAME["goal_current"].size, [1, 2, 3])] * 2


def test_sync_read_with_a_silent_middle_servo_fails_and_the_next_call_works(three_servos, ctl):
    _goal_currents(three_servos)
    three_servos.fault("silence", id=2)
    with pytest.raises(RuntimeError):
        ctl.sync_read_goal_current([1, 2, 3])
    assert ctl.sync_read_goal_current([1, 2, 3]) == [-1, -2, -3]
    assert three_servos.frames() == [WIRE.sync_read(BY_NAME["goal_current"].addr, BY_NAME["goal_current"].size, [1, 2, 3])] * 2


def test_sync_read_with_a_silent_middle_servo_reports_the_next_reply(three_servos, ctl):
    # Servo 3 answers in the slot where servo 2 was expected: the expected id
    # reads first in the text.
    _goal_currents(three_servos)
    three_servos.fault("silence", id=2)
    with pytest.raises(RuntimeError) as info:
        ctl.sync_read_goal_current([1, 2, 3])
    assert str(info.value) == "Incorrect id (2 instead of 3)"


@pytest.mark.parametrize("name, reply, text", [
    ("goal_current", "01", "reply has 1 bytes, expected 2"),
    ("goal_position", "00 08 00 00 00", "reply has 5 bytes, expected 4"),
    ("led", "", "reply has 0 bytes, expected 1"),
])
def test_sync_read_refuses_a_reply_of_the_wrong_width(three_servos, ctl, name, reply, text):
    reg = BY_NAME[name]
    three_servos.fault("param_count", id=2, params=bytes.fromhex(reply))
    with pytest.raises(RuntimeError) as info:
        getattr(ctl, f"sync_read_{name}")([1, 2, 3])
    assert str(info.value) == text
    assert three_servos.frames() == [WIRE.sync_read(reg.addr, reg.size, [1, 2, 3])]
    # whatever servo 3 had to say then does not leak into the next exchange
    three_servos.set(3, reg.addr, reg.encode(1))
    raw = "sync_read_raw_" if reg.conversion else "sync_read_"
    assert getattr(ctl, raw + name)([3, 1]) == [1, 0]


def test_sync_read_returns_values_despite_a_device_error_byte(three_servos, ctl):
    three_servos.set(1, 65, b"\x01")
    three_servos.set(2, 65, b"\x02")
    three_servos.fault("error_byte", id=2, value=0x80)
    assert ctl.sync_read_led([1, 2]) == [1, 2]


# ---- sync write ---------------------------------------------------------------------------

# Distinct values per servo that use every byte of the register.
SAMPLES = {"u8": [0xA5, 0, 0xFF], "u16": [0xBEEF, 1, 0xFFFF], "u32": [0xDEADBEEF, 2, 2**32 - 1],
           "i16": [-2, 32767, -32768], "i32": [-123456789, 2**31 - 1, -2**31]}


def _sync_writes():
    return [(f"sync_write_{reg.name}" if not reg.conversion else f"sync_write_raw_{reg.name}", reg)
            for reg in WRITABLE]


@pytest.mark.parametrize("method, reg", _sync_writes(), ids=[m for m, _ in _sync_writes()])
def test_sync_write_sends_one_packet_and_values_land(three_servos, ctl, method, reg):
    values = SAMPLES[reg.wire]
    assert getattr(ctl, method)(ORDER, values) is None
    assert three_servos.frames() == [WIRE.sync_write(reg.addr, reg.size, [(i, reg.encode(v)) for i, v in zip(ORDER, values)])]
    for dev_id, value in zip(ORDER, values):
        assert three_servos.get(dev_id, reg.addr, reg.size) == reg.encode(value)


def test_sync_write_goal_position_exact_bytes(three_servos, ctl):
    assert ctl.sync_write_goal_position([1, 2], [0.0, 3.141592653589793]) is None
    assert ctl.sync_write_goal_position([3], [-4.0]) is None
    assert three_servos.frames() == [
        "FF FF FD 00 FE 11 00 83 74 00 04 00 01 00 08 00 00 02 00 10 00 00 88 4D",
        "FF FF FD 00 FE 0C 00 83 74 00 04 00 03 D1 FD FF FF 22 FB",
    ]
    assert three_servos.get(1, 116, 4) == bytes.fromhex("00 08 00 00")
    assert three_servos.get(2, 116, 4) == bytes.fromhex("00 10 00 00")
    assert three_servos.get(3, 116, 4) == bytes.fromhex("D1 FD FF FF")


def test_sync_write_torque_enable_exact_bytes(three_servos, ctl):
    three_servos.set(2, 64, b"\x01")
    assert ctl.sync_write_torque_enable([1, 2], [True, False]) is None
    assert three_servos.frames() == ["FF FF FD 00 FE 0B 00 83 40 00 01 00 01 01 02 00 C2 E4"]
    assert three_servos.get(1, 64, 1) == b"\x01" and three_servos.get(2, 64, 1) == b"\x00"


@pytest.mark.parametrize("name", ["goal_position", "max_position_limit", "min_position_limit"])
def test_sync_write_radians_conversion(three_servos, ctl, name):
    reg = BY_NAME[name]
    values = [1, True, -1.0, 0.998, 1e10, -1e10, math.inf, -math.inf, -0.0]
    raws = [2699, 2699, 1396, 2698, 2**31 - 1, -2**31, 2**31 - 1, -2**31, 2048]
    ids = [1, 2, 3, 1, 2, 3, 1, 2, 3]
    assert getattr(ctl, f"sync_write_{name}")(ids, values) is None
    assert three_servos.frames() == [WIRE.sync_write(reg.addr, reg.size, [(i, reg.encode(r)) for i, r in zip(ids, raws)])]
    # each servo ends with its last value
    assert [three_servos.get(i, reg.addr, 4) for i in (1, 2, 3)] == [reg.encode(r) for r in raws[-3:]]


def test_sync_write_far_out_of_range_radians_saturate(three_servos, ctl):
    ctl.sync_write_goal_position([1, 2], [1e10, -1e10])
    assert three_servos.get(1, 116, 4) == bytes.fromhex("FF FF FF 7F")
    assert three_servos.get(2, 116, 4) == bytes.fromhex("00 00 00 80")


def test_sync_write_raw_goal_position_is_the_same_packet_as_zero_radians(bus, ctl):
    ctl.sync_write_raw_goal_position([1], [2048])
    ctl.sync_write_goal_position([1], [0.0])
    frames = bus.frames()
    assert frames[0] == frames[1] == WIRE.sync_write(BY_NAME["goal_position"].addr, BY_NAME["goal_position"].size, [(1, bytes.fromhex("00 08 00 00"))])
    assert len(frames) == 2


@pytest.mark.parametrize("values, byte", [([0], "00"), ([255], "FF"), ([True], "01"), ([1], "01")])
def test_sync_write_raw_torque_enable_takes_ints(bus, ctl, values, byte):
    assert ctl.sync_write_raw_torque_enable([1], values) is None
    assert bus.frames() == [WIRE.sync_write(BY_NAME["torque_enable"].addr, BY_NAME["torque_enable"].size, [(1, bytes.fromhex(byte))])]


def test_sync_write_led_takes_a_bool(bus, ctl):
    ctl.sync_write_led([1], [True])
    assert bus.frames() == [WIRE.sync_write(BY_NAME["led"].addr, BY_NAME["led"].size, [(1, b"\x01")])]


def test_sync_write_sends_broadcast_and_repeated_ids_unchanged(bus, ctl):
    assert ctl.sync_write_led([254, 254], [1, 0]) is None
    assert ctl.sync_write_led([1, 1], [7, 8]) is None
    assert bus.frames() == [WIRE.sync_write(BY_NAME["led"].addr, BY_NAME["led"].size, [(254, b"\x01"), (254, b"\x00")]),
                            WIRE.sync_write(BY_NAME["led"].addr, BY_NAME["led"].size, [(1, b"\x07"), (1, b"\x08")])]
    assert bus.get(1, 65, 1) == b"\x08"


def test_sync_write_sends_only_the_pairs_when_there_are_more_values(three_servos, ctl):
    ctl.sync_write_goal_current([1, 2], [-5, 6, 7, 8])
    assert three_servos.frames() == [WIRE.sync_write(BY_NAME["goal_current"].addr, BY_NAME["goal_current"].size, [(1, b"\xfb\xff"), (2, b"\x06\x00")])]
    assert three_servos.get(3, 102, 2) == b"\x00\x00"


def test_sync_write_reads_no_reply(bus, ctl):
    # A status for the sync write would be a stray reply to the next read; a client that
    # waited for one would time out here since no servo answers a sync write.
    assert ctl.sync_write_led([1], [4]) is None
    assert ctl.read_led(1) == [4]


@pytest.mark.parametrize("name", ["goal_position", "max_position_limit", "min_position_limit"])
@pytest.mark.parametrize("values", [[math.nan], [0.0, math.nan], [0.0, 1.0, math.nan]],
                         ids=["only", "second", "surplus"])
def test_sync_write_refuses_nan_anywhere(three_servos, ctl, name, values):
    ids = [1, 2] if len(values) > 1 else [1]
    refused(three_servos, lambda: getattr(ctl, f"sync_write_{name}")(ids, values), RuntimeError,
            f"{name} value NaN is not a number")


@pytest.mark.parametrize("call", [
    lambda c: c.sync_write_id([1], [2**64]),
    lambda c: c.sync_write_goal_velocity([1], [-2**70]),
    lambda c: c.sync_write_id([2**64], [1]),
])
def test_sync_write_of_a_huge_int_gets_the_interpreters_overflow(bus, ctl, call):
    text = refused(bus, lambda: call(ctl), OverflowError)
    assert text != RANGE_TEXT and "argument" not in text and "value" not in text


@pytest.mark.parametrize("wire", list(BY_WIRE))
def test_sync_write_accepts_both_ends_of_the_wire_range(three_servos, ctl, wire):
    reg = BY_NAME[BY_WIRE[wire]]
    low, high = reg.bounds
    getattr(ctl, f"sync_write_{reg.name}")([1, 2], [low, high])
    assert three_servos.frames() == [WIRE.sync_write(reg.addr, reg.size, [(1, reg.encode(low)), (2, reg.encode(high))])]
    assert three_servos.get(1, reg.addr, reg.size) == reg.encode(low)
    assert three_servos.get(2, reg.addr, reg.size) == reg.encode(high)


def test_sync_write_by_keyword(bus, ctl):
    assert ctl.sync_write_led(ids=[1], values=[1]) is None
    assert bus.get(1, 65, 1) == b"\x01"


def test_sync_write_accepts_list_subclasses(bus, ctl):
    assert ctl.sync_write_led(IdList([1]), IdList([6])) is None
    assert bus.get(1, 65, 1) == b"\x06"


# ---- the wire, byte for byte ----------------------------------------------------------------

# Frames as the protocol documentation writes them: one write per wire width and conversion,
# none of them derived from the bus's own encoder.
@pytest.mark.parametrize("call, frame", [
    (lambda c: c.sync_write_led([1, 2], [1, 0]),
     "FF FF FD 00 FE 0B 00 83 41 00 01 00 01 01 02 00 C4 F4"),
    (lambda c: c.sync_write_indirect_data_1([5], [255]),
     "FF FF FD 00 FE 09 00 83 E0 00 01 00 05 FF B3 C5"),
    (lambda c: c.sync_write_goal_pwm([3], [300]),
     "FF FF FD 00 FE 0A 00 83 64 00 02 00 03 2C 01 1B F7"),
    (lambda c: c.sync_write_position_d_gain([1, 2], [800, 0]),
     "FF FF FD 00 FE 0D 00 83 50 00 02 00 01 20 03 02 00 00 88 71"),
    (lambda c: c.sync_write_goal_velocity([1, 2], [100, -1]),
     "FF FF FD 00 FE 11 00 83 68 00 04 00 01 64 00 00 00 02 FF FF FF FF 4B 1D"),
    (lambda c: c.sync_write_profile_velocity([3], [4294967295]),
     "FF FF FD 00 FE 0C 00 83 70 00 04 00 03 FF FF FF FF 85 3A"),
    (lambda c: c.sync_write_max_position_limit([1], [0.0]),
     "FF FF FD 00 FE 0C 00 83 30 00 04 00 01 00 08 00 00 FA 22"),
    (lambda c: c.sync_write_raw_goal_position([1], [-1]),
     "FF FF FD 00 FE 0C 00 83 74 00 04 00 01 FF FF FF FF F5 23"),
    (lambda c: c.sync_write_raw_torque_enable([1, 2], [1, 0]),
     "FF FF FD 00 FE 0B 00 83 40 00 01 00 01 01 02 00 C2 E4"),
], ids=["u8", "u8-high-address", "u16", "u16-gain", "i32", "u32", "radians", "raw-i32", "raw-u8"])
def test_sync_write_frames_as_documented(three_servos, ctl, call, frame):
    assert call(ctl) is None
    assert three_servos.frames() == [frame]


# Status packets given byte for byte too, so that the decoding owes nothing to the bus.
@pytest.mark.parametrize("call, frame, replies, expected", [
    (lambda c: c.sync_read_present_temperature([1, 2]),
     "FF FF FD 00 FE 09 00 82 92 00 01 00 01 02 D9 AE",
     {1: "FF FF FD 00 01 05 00 55 00 1E 17 21", 2: "FF FF FD 00 02 05 00 55 00 1F 12 29"}, [30, 31]),
    (lambda c: c.sync_read_present_velocity([3]),
     "FF FF FD 00 FE 08 00 82 80 00 04 00 03 12 CE",
     {3: "FF FF FD 00 03 08 00 55 00 9C FF FF FF 44 88"}, [-100]),
    (lambda c: c.sync_read_raw_present_position([1, 2]),
     "FF FF FD 00 FE 09 00 82 84 00 04 00 01 02 CE FA",
     {1: "FF FF FD 00 01 08 00 55 00 00 08 00 00 1C 38", 2: "FF FF FD 00 02 08 00 55 00 FF FF FF FF 36 32"},
     [2048, -1]),
    (lambda c: c.sync_read_present_position([1, 2]),
     "FF FF FD 00 FE 09 00 82 84 00 04 00 01 02 CE FA",
     {1: "FF FF FD 00 01 08 00 55 00 00 08 00 00 1C 38", 2: "FF FF FD 00 02 08 00 55 00 00 00 00 00 1F B2"},
     [0.0, -3.141592653589793]),
    (lambda c: c.sync_read_present_temperature([]), "FF FF FD 00 FE 07 00 82 92 00 01 00 38 7D", {}, []),
    (lambda c: c.sync_read_goal_position([]), "FF FF FD 00 FE 07 00 82 74 00 04 00 16 9B", {}, []),
], ids=["u8", "i32", "raw-radians", "radians", "u8-no-ids", "radians-no-ids"])
def test_sync_read_frames_as_documented(three_servos, ctl, call, frame, replies, expected):
    for dev_id, reply in replies.items():
        three_servos.fault("raw", id=dev_id, data=bytes.fromhex(reply))
    values = call(ctl)
    assert values == expected
    assert [type(v) for v in values] == [type(v) for v in expected]
    assert three_servos.frames() == [frame]


# ---- conversions at their edges ---------------------------------------------------------------

@pytest.mark.parametrize("raw, radians", [
    (2048, 0.0), (4096, PI), (0, -PI), (1024, -1.5707963267948966), (-1, -3.143126634377679),
    (5, -3.133922749650365), (2699, 0.9986214929135526),
    (2**31 - 1, 3294195.5152039365), (-2**31, -3294201.7999232244),
])
@pytest.mark.parametrize("name", ["goal_position", "present_position", "max_position_limit",
                                  "min_position_limit"])
def test_sync_read_radians_agree_with_the_single_servo_read(three_servos, ctl, name, raw, radians):
    reg = BY_NAME[name]
    three_servos.set(2, reg.addr, reg.encode(raw))
    values = getattr(ctl, f"sync_read_{name}")([1, 2])
    assert values[1] == radians
    assert getattr(ctl, f"read_{name}")(2) == [radians]


@pytest.mark.parametrize("name", ["goal_position", "max_position_limit", "min_position_limit"])
def test_sync_written_radians_read_back_in_whole_steps(three_servos, ctl, name):
    reg = BY_NAME[name]
    three_servos.set(1, reg.addr, reg.encode(5))
    getattr(ctl, f"sync_write_{name}")([1, 2], [1.0, 1.0])
    assert getattr(ctl, f"sync_read_raw_{name}")([1, 2]) == [2699, 2699]
    assert getattr(ctl, f"sync_read_{name}")([1, 2]) == [0.9986214929135526] * 2
    # a read raw 5 written back goes one step toward raw 0, as truncation has it
    three_servos.set(3, reg.addr, reg.encode(5))
    back = getattr(ctl, f"sync_read_{name}")([3])
    getattr(ctl, f"sync_write_{name}")([3], back)
    assert getattr(ctl, f"sync_read_raw_{name}")([3]) == [4]


class IndexOnly:
    def __index__(self):
        return 0


@pytest.mark.parametrize("value", [fractions.Fraction(1, 2), decimal.Decimal("0.5"), 0.5],
                         ids=["__float__", "Decimal", "float"])
def test_sync_write_radians_take_anything_with_a_float_value(bus, ctl, value):
    ctl.sync_write_goal_position([1], [value])
    assert bus.frames() == [WIRE.sync_write(BY_NAME["goal_position"].addr, BY_NAME["goal_position"].size, [(1, BY_NAME["goal_position"].encode(2373))])]


def test_sync_write_radians_take_an_index_only_object(bus, ctl):
    ctl.sync_write_min_position_limit([1], [IndexOnly()])
    assert bus.get(1, 52, 4) == BY_NAME["min_position_limit"].encode(2048)


# ---- refusals the module adds: nothing can be sent as asked ------------------------------------

@pytest.mark.parametrize("call, error, text", [
    (lambda c: c.sync_write_position_d_gain([], [800]), ValueError, "sync write needs at least one id"),
    (lambda c: c.sync_write_goal_position([], [0.0]), ValueError, "sync write needs at least one id"),
    (lambda c: c.sync_write_raw_max_position_limit([1, 2], [100]), ValueError,
     "sync write has 2 ids but only 1 values"),
    (lambda c: c.sync_write_goal_position([1], []), ValueError, "sync write has 1 ids but only 0 values"),
    (lambda c: c.sync_write_raw_torque_enable([], []), ValueError, "sync write needs at least one id"),
    # the count is checked before the lock, so before a NaN is looked at
    (lambda c: c.sync_write_goal_position([1, 2], [math.nan]), ValueError,
     "sync write has 2 ids but only 1 values"),
    # and after the elements are converted
    (lambda c: c.sync_write_led([], [256]), OverflowError, RANGE_TEXT),
    (lambda c: c.sync_write_torque_enable([], [1]), TypeError, "'int' object is not an instance of 'bool'"),
    (lambda c: c.sync_write_max_position_limit([1, 2], ["x"]), TypeError, "must be real number, not str"),
    # the interpreter's own conversion errors, with no argument name
    (lambda c: c.sync_write_goal_position([1], [2**1024]), OverflowError, "int too large to convert to float"),
    (lambda c: c.sync_write_max_position_limit([1], [None]), TypeError, "must be real number, not NoneType"),
    (lambda c: c.sync_write_raw_goal_position([1], [-2**31 - 1]), OverflowError, RANGE_TEXT),
    (lambda c: c.sync_write_raw_min_position_limit([1], [None]), TypeError,
     "'NoneType' object cannot be interpreted as an integer"),
    (lambda c: c.sync_write_raw_torque_enable([1], [-1]), OverflowError, RANGE_TEXT),
    (lambda c: c.sync_read_raw_present_position((1,)), TypeError,
     "argument 'ids': 'tuple' object is not an instance of 'list'"),
    (lambda c: c.sync_write_raw_goal_position([1], range(1)), TypeError,
     "argument 'values': 'range' object is not an instance of 'list'"),
])
def test_sync_requests_that_can_never_be_sent_are_refused(three_servos, ctl, call, error, text):
    refused(three_servos, lambda: call(ctl), error, text)


class Outer:
    class Inner:
        pass


# A refused object is named by its type's qualified name.
@pytest.mark.parametrize("call, text", [
    (lambda c: c.sync_read_led(Outer.Inner()), "argument 'ids': 'Outer.Inner' object is not an instance of 'list'"),
    (lambda c: c.sync_write_goal_position([1], Outer.Inner()),
     "argument 'values': 'Outer.Inner' object is not an instance of 'list'"),
    (lambda c: c.sync_write_torque_enable([1], [Outer.Inner()]), "'Outer.Inner' object is not an instance of 'bool'"),
])
def test_sync_refusals_name_the_qualified_type(bus, ctl, call, text):
    refused(bus, lambda: call(ctl), TypeError, text)


MARK = [0xFF, 0xFF, 0xFD]   # stuffed with one extra byte on the wire
STUFFED_I32 = int.from_bytes(bytes([0xFF, 0xFD, 0x00, 0x00]), "little")   # after an id of 0xFF


@pytest.mark.parametrize("call, count", [
    (lambda c: c.sync_read_id([3] * 65529), 65533),
    (lambda c: c.sync_read_present_position([3] * 65529), 65533),
    (lambda c: c.sync_write_led([1] * 32765, [0] * 32765), 65534),
    (lambda c: c.sync_write_goal_position([1] * 13106, [0.0] * 13106), 65534),
    # 5 bytes a servo fit unstuffed; every id 0xFF with this value makes a mark that gains a byte
    (lambda c: c.sync_write_raw_goal_position([0xFF] * 10922, [STUFFED_I32] * 10922), 65536),
], ids=["read", "read-radians", "write-u8", "write-radians", "write-stuffed"])
def test_sync_packets_too_long_for_the_length_field(bus, ctl, call, count):
    refused(bus, lambda: call(ctl), ValueError,
            f"packet too long: {count} parameter bytes, the protocol allows 65532")


def test_the_longest_stuffed_sync_write_is_sent(bus, ctl):
    ids, values = [0xFF] * 10921, [STUFFED_I32] * 10921
    assert ctl.sync_write_raw_goal_position(ids, values) is None
    reg = BY_NAME["goal_position"]
    assert bus.frames() == [WIRE.sync_write(reg.addr, reg.size, [(i, reg.encode(v)) for i, v in zip(ids, values)])]


# ---- byte stuffing both ways -----------------------------------------------------------------

def test_sync_read_of_a_stuffed_reply_between_two_plain_ones(three_servos, ctl):
    three_servos.set(2, 116, bytes.fromhex("FF FF FD 7F"))
    three_servos.set(3, 116, bytes.fromhex("00 08 00 00"))
    assert ctl.sync_read_raw_goal_position([1, 2, 3]) == [0, 0x7FFDFFFF, 2048]
    assert ctl.sync_read_goal_position([2, 3]) == [ctl.read_goal_position(2)[0], 0.0]


def test_sync_write_stuffs_a_mark_made_by_an_id_and_its_value(three_servos, ctl):
    ctl.sync_write_raw_goal_position([1, 2], [0x00FDFFFF, 0x00FDFFFF])
    assert three_servos.frames() == [
        "FF FF FD 00 FE 13 00 83 74 00 04 00 01 FF FF FD FD 00 02 FF FF FD FD 00 00 4A"]
    assert three_servos.get(1, 116, 4) == three_servos.get(2, 116, 4) == bytes.fromhex("FF FF FD 00")


# ---- one reply in the middle fails -------------------------------------------------------------

@pytest.mark.parametrize("faults, text", [
    ([{"kind": "bad_checksum", "id": 2}], "Checksum error"),
    ([{"kind": "bad_header", "id": 2}], "Parsing error"),
    ([{"kind": "wrong_id", "id": 2, "reply_id": 7}], "Incorrect id (2 instead of 7)"),
    ([{"kind": "silence", "id": 2}], "Incorrect id (2 instead of 3)"),
    ([{"kind": "silence", "id": 2}, {"kind": "silence", "id": 3}], "Operation timed out"),
    ([{"kind": "param_count", "id": 2, "params": b"\x00\x08"}], "reply has 2 bytes, expected 4"),
], ids=["bad_checksum", "bad_header", "wrong_id", "silence", "both-silent", "param_count"])
@pytest.mark.parametrize("prefix", ["sync_read_", "sync_read_raw_"])
def test_sync_read_fails_at_the_middle_reply_and_the_next_call_is_clean(three_servos, ctl, prefix, faults, text):
    for dev_id in (1, 2, 3):
        three_servos.set(dev_id, 132, BY_NAME["present_position"].encode(2048))
    for fault in faults:
        three_servos.fault(**fault)
    with pytest.raises(RuntimeError) as info:
        getattr(ctl, prefix + "present_position")([1, 2, 3])
    assert str(info.value) == text
    # servo 3 may still be answering; the next request's drain discards it
    settle(three_servos)
    expected = [0.0] * 3 if prefix == "sync_read_" else [2048] * 3
    assert getattr(ctl, prefix + "present_position")([1, 2, 3]) == expected
    assert three_servos.frames() == [WIRE.sync_read(BY_NAME["present_position"].addr, BY_NAME["present_position"].size, [1, 2, 3])] * 2
