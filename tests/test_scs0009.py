"""Scs0009PyController on the Feetech protocol: its big-endian conversions and the frames
of its accessors, checked byte for byte on the virtual bus; its table is
model_tables/scs0009.py, and what every class has is checked in test_every_model.py.

The SCS0009 keeps its converted two-byte registers high byte first: the converting
accessors exchange the register word high byte first, while `model` and every raw twin
read and write the same two bytes low byte first. Conversion cases are given as the bytes
on the wire, in the order they travel; the cases marked "order" come out otherwise when
the device's operations are regrouped.
"""
import math

import pytest

from expect import RANGE_TEXT, refused
from models import SCS0009, methods
from virtual_bus.protocol import BROADCAST, PING, READ, REBOOT, SYNC_READ, SYNC_WRITE, WRITE

MODEL = SCS0009
WIRE = SCS0009.wire
TABLE = SCS0009.table
BY_NAME = SCS0009.by_name
PLAIN = [reg for reg in TABLE if reg.conversion is None]
PLAIN_RW = [reg for reg in PLAIN if reg.writable]
RADIANS = [reg.name for reg in TABLE if reg.conversion == "Radians"]
SPEEDS = ["goal_speed", "present_speed"]
WORDS = [reg.name for reg in TABLE if reg.conversion == "ByteSwapped"]
FLAGS = [reg.name for reg in TABLE if reg.conversion == "Flag"]


def writable(names):
    return [name for name in names if BY_NAME[name].writable]


def frame(dev_id, inst, params=b""):
    return WIRE.instruction(dev_id, inst, params)


def write_frame(dev_id, reg, data):
    return WIRE.write(dev_id, reg.addr, data)


def sync_write_frame(reg, rows):
    return WIRE.sync_write(reg.addr, reg.size, rows)


def same_float(a, b):
    """Equal to the bit: the sign of a zero counts."""
    return a == b and math.copysign(1.0, a) == math.copysign(1.0, b)


# ---- the table ----------------------------------------------------------------------------

def test_the_table_has_36_rows_in_the_documented_shape():
    assert len(TABLE) == 36 and len(PLAIN_RW) == 20 and len(PLAIN) == 24
    assert sum(reg.writable for reg in TABLE) == 28
    kinds = [reg.conversion for reg in TABLE if reg.conversion]
    assert {k: kinds.count(k) for k in set(kinds)} == {
        "Radians": 4, "SignMagnitude": 3, "PercentTenths": 1, "ByteSwapped": 2, "Flag": 2}
    # Two names for the byte at 27, and no other byte is shared.
    used = [a for reg in TABLE for a in range(reg.addr, reg.addr + reg.size)]
    assert [a for a in set(used) if used.count(a) > 1] == [27]
    assert max(used) == 66   # well inside the bus's Feetech memory
    # 24 plain rows with 2 or 4 accessors, 12 converted ones with 4 or 8, 7 core methods
    assert len(methods(MODEL)) == 175
    assert len([n for n in vars(MODEL.cls) if not n.startswith("__")]) == 175


@pytest.mark.parametrize("name, doc", [
    ("write_id", "Write register *id* (addr: 5, type: u8)"),
    ("sync_write_hysteresis_loop", "Sync write register *hysteresis_loop* (addr: 27, type: u8)"),
    ("write_ccw_dead_zone", "Write register *ccw_dead_zone* (addr: 27, type: u8)"),
    ("read_goal_position", "Read register *goal_position* (addr: 42, type: i16)"),
    ("read_lock", "Read register *lock* (addr: 48, type: u8)"),
    ("sync_read_raw_goal_time", "Sync read raw register *goal_time* (addr: 44, type: u16)"),
    ("read_id", None),
])
def test_docstring_examples(name, doc):
    assert getattr(MODEL.cls, name).__doc__ == doc



# ---- plain registers: little-endian, `model` included -------------------------------------

# Every byte distinct and the top bit set: byte order shows in the value.
PATTERN = bytes.fromhex("F1 E2")


@pytest.mark.parametrize("reg", PLAIN, ids=str)
def test_plain_read_and_sync_read(three_servos, ctl, reg):
    bus = three_servos
    bus.set(1, reg.addr, PATTERN[:reg.size])
    bus.set(2, reg.addr, PATTERN[::-1][:reg.size])
    single = getattr(ctl, f"read_{reg.name}")(1)
    many = getattr(ctl, f"sync_read_{reg.name}")([2, 1])
    assert single == [reg.decode(PATTERN[:reg.size])] and type(single[0]) is int
    assert many == [reg.decode(PATTERN[::-1][:reg.size]), single[0]]
    assert bus.frames() == [WIRE.read(1, reg.addr, reg.size),
                            WIRE.sync_read(reg.addr, reg.size, [2, 1])]


@pytest.mark.parametrize("reg", PLAIN_RW, ids=str)
def test_plain_write_and_sync_write(three_servos, ctl, reg):
    bus = three_servos
    assert getattr(ctl, f"write_{reg.name}")(1, 0xA5) is None
    assert getattr(ctl, f"sync_write_{reg.name}")([2, 3], [0x5A, 0]) is None
    assert bus.frames() == [write_frame(1, reg, b"\xa5"),
                            sync_write_frame(reg, [(2, b"\x5a"), (3, b"\x00")])]
    assert [bus.get(i, reg.addr, 1) for i in (1, 2, 3)] == [b"\xa5", b"\x5a", b"\x00"]


@pytest.mark.parametrize("call, result, frames", [
    (lambda c: c.read_model(1), [9], ["FF FF 01 04 02 03 02 F3"]),
    (lambda c: c.sync_read_model([1]), [9], ["FF FF FE 05 82 03 02 01 74"]),
    (lambda c: c.read_torque_enable(1), [1], [frame(1, READ, [40, 1])]),
    (lambda c: c.write_torque_enable(1, 2), None, [frame(1, WRITE, [40, 2])]),
    (lambda c: c.write_torque_enable(1, True), None, [frame(1, WRITE, [40, 1])]),
    (lambda c: c.sync_write_torque_enable([1, 2], [1, 0]), None,
     ["FF FF FE 08 83 28 01 01 01 02 00 49"]),
    (lambda c: c.sync_read_id([]), [], ["FF FF FE 04 82 05 01 75"]),
], ids=["model", "sync-model", "torque-enable-int", "torque-enable-2", "torque-enable-bool",
        "sync-torque-enable", "sync-read-no-ids"])
def test_plain_exact_bytes(three_servos, ctl, call, result, frames):
    three_servos.set(1, 3, bytes.fromhex("09 00"))
    three_servos.set(1, 40, b"\x01")
    assert call(ctl) == result
    assert three_servos.frames() == frames


def test_ccw_dead_zone_and_hysteresis_loop_are_one_byte(three_servos, ctl):
    ctl.write_ccw_dead_zone(1, 5)
    assert ctl.read_hysteresis_loop(1) == [5]
    ctl.write_hysteresis_loop(1, 5)
    ctl.sync_write_ccw_dead_zone([1, 2], [5, 5])
    ctl.sync_write_hysteresis_loop([1, 2], [5, 5])
    ctl.sync_write_hysteresis_loop([2], [9])
    assert ctl.sync_read_ccw_dead_zone([2, 1]) == [9, 5]
    assert three_servos.frames() == [
        "FF FF 01 04 03 1B 05 D7", "FF FF 01 04 02 1B 01 DC", "FF FF 01 04 03 1B 05 D7",
        "FF FF FE 08 83 1B 01 01 05 02 05 4D", "FF FF FE 08 83 1B 01 01 05 02 05 4D",
        frame(BROADCAST, SYNC_WRITE, [27, 1, 2, 9]), frame(BROADCAST, SYNC_READ, [27, 1, 2, 1])]


# ---- converted registers: bytes on the wire -> value --------------------------------------

RADIANS_READS = [
    ("01 FF", 0.0),
    ("02 00", 0.0051132692929521375),
    ("03 FF", 2.6179938779914944),
    ("FF FF", 2.6179938779914944),          # bits 10 to 15 never count
    ("00 00", -2.6128806086985423),
    ("04 00", -2.6128806086985423),
    ("FE 00", 0.0051132692929521375),
    ("00 04", -2.5924275315267336),          # order
    ("00 0C", -2.5515213771831164),          # order
]
SPEED_READS = [
    ("00 00", 0.0),
    ("80 00", 0.0),                          # 0x8000 is still positive
    ("84 00", -0.0),                         # above it and no magnitude
    ("00 01", 0.0051132692929521375),
    ("04 01", 0.0051132692929521375),
    ("80 01", -0.0051132692929521375),
    ("03 FF", 5.230874486690037),
    ("FF FF", -5.230874486690037),
    ("00 C5", 1.007314050711571),
]
LOAD_READS = [("03 FF", 1023), ("04 00", 0), ("04 01", -1), ("08 01", -1), ("07 FF", -1023),
              ("80 00", 0), ("80 05", -5), ("FF FF", -1023)]
PERCENT_READS = [("03 E8", 100.0), ("00 01", 0.1), ("00 03", 0.30000000000000004),
                 ("00 07", 0.7000000000000001), ("FF FF", 6553.5), ("00 00", 0.0)]
WORD_READS = [("01 02", 258), ("FF 00", 65280), ("00 FF", 255), ("FF FF", 65535)]
FLAG_READS = [("00", False), ("01", True), ("02", True), ("FF", True)]

CONVERTED_READS = [(name, wire, value)
                   for names, cases in [(RADIANS, RADIANS_READS), (SPEEDS, SPEED_READS),
                                        (["present_load"], LOAD_READS),
                                        (["max_torque_limit"], PERCENT_READS),
                                        (WORDS, WORD_READS), (FLAGS, FLAG_READS)]
                   for name in names for wire, value in cases]


@pytest.mark.parametrize("name, wire, value", CONVERTED_READS)
def test_converted_reads_take_the_word_high_byte_first_and_raw_twins_low_byte_first(
        three_servos, ctl, name, wire, value):
    bus, reg = three_servos, BY_NAME[name]
    data = bytes.fromhex(wire)
    raw = reg.decode(data)
    bus.set(1, reg.addr, data)
    bus.set(2, reg.addr, data)
    results = [getattr(ctl, f"read_{name}")(1), getattr(ctl, f"sync_read_{name}")([1, 2]),
               getattr(ctl, f"read_raw_{name}")(1), getattr(ctl, f"sync_read_raw_{name}")([2])]
    assert results[:2] == [[value], [value, value]]
    for got in results[0] + results[1]:
        assert type(got).__name__ == reg.value_type
        if isinstance(value, float):
            assert same_float(got, value)
    assert results[2:] == [[raw], [raw]] and type(results[2][0]) is int
    read, sync_read = WIRE.read(1, reg.addr, reg.size), WIRE.sync_read(reg.addr, reg.size, [1, 2])
    assert bus.frames() == [read, sync_read, read, WIRE.sync_read(reg.addr, reg.size, [2])]


@pytest.mark.parametrize("name, wire, raw", [
    ("goal_position", "01 FF", -255), ("present_position", "00 80", -32768),
    ("goal_speed", "00 80", 32768), ("present_load", "04 01", 260),
    ("present_speed", "80 01", 384), ("max_torque_limit", "03 E8", 59395),
    ("goal_time", "01 02", 513), ("lock", "07", 7)])
def test_raw_twin_examples(bus, ctl, name, wire, raw):
    bus.set(1, BY_NAME[name].addr, bytes.fromhex(wire))
    assert getattr(ctl, f"read_raw_{name}")(1) == [raw]
    assert getattr(ctl, f"sync_read_raw_{name}")([1]) == [raw]


# ---- converted registers: value -> bytes on the wire --------------------------------------

RADIANS_WRITES = [
    (0.0, "01 FF"), (-0.0, "01 FF"), (1.0, "02 C2"), (1, "02 C2"), (-1.0, "01 3B"),
    (2.6179938779914944, "03 FF"), (-2.6179938779914944, "FF FF"), (-0.001, "01 FE"),
    (3.0, "04 49"), (-3.0, "FF B5"), (1e9, "7F FF"), (math.inf, "7F FF"), (-1e9, "80 00"),
    (-math.inf, "80 00"),
    (-2.602654070112638, "00 01"),           # order: read back from word 2, and truncated
    (-2.6077673394055902, "00 01"),          # order
    (-2.597540800819686, "00 02"),           # order
]
SPEED_WRITES = [
    (1.0, "00 C3"), (5.235987755982989, "04 00"), (6.283185307179586, "04 CC"), (0.005, "00 00"),
    (-1.0, "00 00"), (-0.0, "00 00"), (-math.inf, "00 00"), (167.56, "80 01"), (400.0, "FF FF"),
    (1e9, "FF FF"), (math.inf, "FF FF"),
    (1.007314050711571, "00 C4"),            # read back from word 197
    (0.015339807878856412, "00 03"),         # order
    (0.06647250080837779, "00 0D"),          # order
]
PERCENT_WRITES = [
    (55.9, "02 26"), (55.5, "02 26"), (55.7, "02 26"), (99.99, "03 DE"), (0.5, "00 00"),
    (150.0, "03 E8"), (math.inf, "03 E8"), (100, "03 E8"), (-5.0, "00 00"), (-math.inf, "00 00"),
    (0.30000000000000004, "00 00"),
]
WORD_WRITES = [(258, "01 02"), (4660, "12 34"), (65535, "FF FF"), (0, "00 00"), (255, "00 FF")]
FLAG_WRITES = [(True, "01"), (False, "00")]

CONVERTED_WRITES = [(name, value, wire)
                    for names, cases in [(RADIANS, RADIANS_WRITES), (SPEEDS, SPEED_WRITES),
                                         (["max_torque_limit"], PERCENT_WRITES),
                                         (WORDS, WORD_WRITES), (FLAGS, FLAG_WRITES)]
                    for name in writable(names) for value, wire in cases]


@pytest.mark.parametrize("name, value, wire", CONVERTED_WRITES)
def test_converted_writes_send_the_word_high_byte_first_and_raw_twins_low_byte_first(
        three_servos, ctl, name, value, wire):
    bus, reg = three_servos, BY_NAME[name]
    data = bytes.fromhex(wire)
    raw = reg.decode(data)
    assert getattr(ctl, f"write_{name}")(1, value) is None
    assert bus.get(1, reg.addr, reg.size) == data
    assert getattr(ctl, f"sync_write_{name}")([2, 3], [value, value]) is None
    assert getattr(ctl, f"write_raw_{name}")(1, raw) is None
    assert getattr(ctl, f"sync_write_raw_{name}")([2, 3], [raw, raw]) is None
    assert [bus.get(i, reg.addr, reg.size) for i in (1, 2, 3)] == [data] * 3
    one, both = write_frame(1, reg, data), sync_write_frame(reg, [(2, data), (3, data)])
    assert bus.frames() == [one, both, one, both]


@pytest.mark.parametrize("call, frames", [
    (lambda c: c.write_goal_position(1, 0.0), ["FF FF 01 05 03 2A 01 FF CC"]),
    (lambda c: c.write_raw_goal_position(1, -255), ["FF FF 01 05 03 2A 01 FF CC"]),
    (lambda c: c.sync_write_goal_position([1, 2], [0.0, 1.5707963267948966]),
     ["FF FF FE 0A 83 2A 02 01 01 FF 02 03 32 10"]),
    (lambda c: c.sync_write_raw_goal_position([1], [-255]),
     [frame(BROADCAST, SYNC_WRITE, [42, 2, 1, 0x01, 0xFF])]),
    (lambda c: c.sync_write_goal_time([1], [4660]), ["FF FF FE 07 83 2C 02 01 12 34 02"]),
    (lambda c: c.sync_write_raw_goal_time([1], [4660]), ["FF FF FE 07 83 2C 02 01 34 12 02"]),
    (lambda c: c.write_goal_time(1, 258), [frame(1, WRITE, [44, 0x01, 0x02])]),
    (lambda c: c.write_raw_goal_time(1, 258), [frame(1, WRITE, [44, 0x02, 0x01])]),
    (lambda c: c.write_minimum_startup_force(1, 258), [frame(1, WRITE, [24, 0x01, 0x02])]),
    (lambda c: c.write_raw_minimum_startup_force(1, 258), [frame(1, WRITE, [24, 0x02, 0x01])]),
    (lambda c: c.sync_write_goal_speed([1, 2], [1.0, -1.0]),
     ["FF FF FE 0A 83 2E 02 01 00 C3 02 00 00 7E"]),
    (lambda c: c.write_goal_speed(1, -1.0), [frame(1, WRITE, [46, 0x00, 0x00])]),
    (lambda c: c.write_lock(1, True), [frame(1, WRITE, [48, 0x01])]),
    (lambda c: c.write_lock(1, False), [frame(1, WRITE, [48, 0x00])]),
    (lambda c: c.write_raw_lock(1, 2), [frame(1, WRITE, [48, 0x02])]),
    (lambda c: c.sync_write_lock([1, 2], [True, False]),
     [frame(BROADCAST, SYNC_WRITE, [48, 1, 1, 1, 2, 0])]),
], ids=["goal-position", "raw-goal-position", "sync-goal-position", "sync-raw-goal-position",
        "sync-goal-time", "sync-raw-goal-time", "goal-time", "raw-goal-time", "startup-force",
        "raw-startup-force", "sync-goal-speed", "negative-speed", "lock", "unlock", "raw-lock",
        "sync-lock"])
def test_converted_exact_bytes(three_servos, ctl, call, frames):
    assert call(ctl) is None
    assert three_servos.frames() == frames


def test_a_raw_lock_byte_reads_back_as_true_and_as_itself(three_servos, ctl):
    ctl.write_raw_lock(1, 2)
    three_servos.set(2, 48, b"\x00")
    assert ctl.read_lock(1) == [True] and ctl.read_raw_lock(1) == [2]
    assert ctl.sync_read_lock([2, 1]) == [False, True]
    assert ctl.sync_read_raw_lock([2, 1]) == [0, 2]
    assert three_servos.frames()[-2:] == ["FF FF FE 06 82 30 01 02 01 45"] * 2


@pytest.mark.parametrize("write, value, read, back", [
    ("write_goal_position", -2.602654070112638, "read_raw_goal_position", [256]),
    ("write_goal_position", 3.0, "read_goal_position", [-2.2396119503130363]),
    ("write_goal_speed", 1.007314050711571, "read_goal_speed", [1.002200781418619]),
    ("write_goal_speed", 6.283185307179586, "read_goal_speed", [1.043106935762236]),
    ("write_max_torque_limit", 55.9, "read_max_torque_limit", [55.0]),
], ids=["truncated-step", "wrapped-position", "truncated-speed", "cut-magnitude", "whole-percent"])
def test_written_values_read_back_as_the_device_keeps_them(bus, ctl, write, value, read, back):
    getattr(ctl, write)(1, value)
    assert getattr(ctl, read)(1) == back


# ---- refusals -----------------------------------------------------------------------------

NAN_WRITES = ["goal_position", "min_angle_limit", "max_angle_limit", "goal_speed",
              "max_torque_limit"]


@pytest.mark.parametrize("name", NAN_WRITES)
@pytest.mark.parametrize("form", ["single", "sync", "sync-surplus"])
def test_nan_is_refused_before_anything_is_sent(three_servos, ctl, name, form):
    call = {"single": lambda: getattr(ctl, f"write_{name}")(1, math.nan),
            "sync": lambda: getattr(ctl, f"sync_write_{name}")([1, 2], [0.0, math.nan]),
            "sync-surplus": lambda: getattr(ctl, f"sync_write_{name}")([1], [0.0, math.nan])}[form]
    refused(three_servos, call, RuntimeError, f"{name} value NaN is not a number")
    assert getattr(ctl, f"sync_write_{name}")([1], [0.0]) is None
    assert len(three_servos.frames()) == 1


def test_every_write_that_turns_a_float_into_a_word_refuses_nan():
    floats = [reg.name for reg in TABLE
              if reg.writable and reg.conversion and reg.value_type == "float"]
    assert sorted(floats) == sorted(NAN_WRITES)


@pytest.mark.parametrize("call", [
    lambda c: c.write_goal_time(1, 70000),
    lambda c: c.write_raw_goal_time(1, 70000),
    lambda c: c.write_minimum_startup_force(1, -1),
    lambda c: c.write_raw_goal_position(1, 40000),
    lambda c: c.sync_write_raw_goal_position([1], [40000]),
    lambda c: c.write_raw_goal_speed(1, -1),
    lambda c: c.write_raw_lock(1, 256),
], ids=["word", "raw-word", "word-negative", "raw-i16", "sync-raw-i16", "raw-u16", "raw-lock"])
def test_integers_outside_the_wire_type_are_refused(bus, ctl, call):
    refused(bus, lambda: call(ctl), OverflowError, RANGE_TEXT)


# ---- core methods -------------------------------------------------------------------------

@pytest.mark.parametrize("call, result, frames", [
    (lambda c: c.ping(1), True, ["FF FF 01 02 01 FB"]),
    (lambda c: c.ping(9), False, [frame(9, PING)]),
    (lambda c: c.reboot(id=1), True, [frame(1, REBOOT)]),
    (lambda c: c.factory_reset(1, False, False), None, ["FF FF 01 02 06 F6"]),
    (lambda c: c.read_raw_data(1, 56, 2), [1, 0xFF], [frame(1, READ, [56, 2])]),
    (lambda c: c.read_raw_data(1, 56, 0), [], [frame(1, READ, [56, 0])]),
    (lambda c: c.write_raw_data(1, 42, []), None, ["FF FF 01 03 03 2A CE"]),
    (lambda c: c.write_raw_data(1, 42, [1, 255]), None, [frame(1, WRITE, [42, 1, 255])]),
    (lambda c: c.sync_read_raw_data([], 56, 2), [], ["FF FF FE 04 82 38 02 41"]),
    (lambda c: c.sync_read_raw_data([1, 1], 56, 2), [b"\x01\xff"] * 2,
     [frame(BROADCAST, SYNC_READ, [56, 2, 1, 1])]),
    (lambda c: c.sync_write_raw_data([1, 2], 42, [[1, 255], [2, 0]]), None,
     ["FF FF FE 0A 83 2A 02 01 01 FF 02 02 00 43"]),
    (lambda c: c.sync_write_raw_data([1, 2], 30, [[1, 2], bytes([3, 4])]), None,
     ["FF FF FE 0A 83 1E 02 01 01 02 02 03 04 47"]),
], ids=["ping", "ping-absent", "reboot", "factory-reset", "read-raw", "read-raw-none",
        "write-raw-empty", "write-raw", "sync-read-raw-empty", "sync-read-raw",
        "sync-write-raw", "sync-write-raw-bytes"])
def test_core_method_exact_bytes(bus, ctl, call, result, frames):
    bus.set(1, 56, b"\x01\xff")
    assert call(ctl) == result
    assert bus.frames() == frames
