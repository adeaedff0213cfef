"""Scs0009PyController on the Feetech protocol: the SCS0009 control table, its big-endian
conversions and every method of the class, checked byte for byte on the virtual bus.

The table below is written from the device documentation. The SCS0009 keeps its converted
two-byte registers high byte first: the converting accessors exchange the register word
high byte first, while `model` and every raw twin read and write the same two bytes low
byte first. Conversion cases are given as the bytes on the wire, in the order they travel;
the cases marked "order" come out otherwise when the device's operations are regrouped.
"""
import ast
import inspect
import math
from pathlib import Path

import pytest

import kestrix
from conftest import hold_controller
from registers import CORE, row
from test_ax_methods import stub_entry
from test_sts3215 import names, read_frame, settle, write_frame
from test_sts3215_sync import sync_read_frame, sync_write_frame
from test_xl320 import refused
from virtual_bus.protocol import CODECS, PING, READ, REBOOT, SYNC_READ, SYNC_WRITE, WRITE, hexstr

Scs0009 = kestrix.Scs0009PyController
FT = CODECS["feetech"]
BROADCAST = 0xFE
RANGE_TEXT = "out of range integral type conversion attempted"
TIMED_OUT = "Operation timed out"

# Conversions: Radians (300 degrees, step 511 at 0 rad), Speed and Load (the two
# SignMagnitude rows), PercentTenths, ByteSwapped and Flag; None for a plain row.
SCS0009 = [
    row("model", 3, 2, "u16", "R"),
    row("id", 5, 1, "u8", "RW"),
    row("baudrate", 6, 1, "u8", "RW"),
    row("return_delay_time", 7, 1, "u8", "RW"),
    row("response_status_level", 8, 1, "u8", "RW"),
    row("min_angle_limit", 9, 2, "i16", "RW", "Radians"),
    row("max_angle_limit", 11, 2, "i16", "RW", "Radians"),
    row("max_temperature_limit", 13, 1, "u8", "RW"),
    row("max_voltage_limit", 14, 1, "u8", "RW"),
    row("min_voltage_limit", 15, 1, "u8", "RW"),
    row("max_torque_limit", 16, 2, "u16", "RW", "PercentTenths"),
    row("phase", 18, 1, "u8", "RW"),
    row("unloading_condition", 19, 1, "u8", "RW"),
    row("led_alarm_condition", 20, 1, "u8", "RW"),
    row("p_coefficient", 21, 1, "u8", "RW"),
    row("d_coefficient", 22, 1, "u8", "RW"),
    row("i_coefficient", 23, 1, "u8", "RW"),
    row("minimum_startup_force", 24, 2, "u16", "RW", "ByteSwapped"),
    row("cw_dead_zone", 26, 1, "u8", "RW"),
    row("ccw_dead_zone", 27, 1, "u8", "RW"),
    row("hysteresis_loop", 27, 1, "u8", "RW"),
    row("protective_torque", 37, 1, "u8", "RW"),
    row("protection_time", 38, 1, "u8", "RW"),
    row("overload_torque", 39, 1, "u8", "RW"),
    row("torque_enable", 40, 1, "u8", "RW"),
    row("goal_position", 42, 2, "i16", "RW", "Radians"),
    row("goal_time", 44, 2, "u16", "RW", "ByteSwapped"),
    row("goal_speed", 46, 2, "u16", "RW", "Speed"),
    row("lock", 48, 1, "u8", "RW", "Flag"),
    row("present_position", 56, 2, "i16", "R", "Radians"),
    row("present_speed", 58, 2, "u16", "R", "Speed"),
    row("present_load", 60, 2, "u16", "R", "Load"),
    row("present_voltage", 62, 1, "u8", "R"),
    row("present_temperature", 63, 1, "u8", "R"),
    row("status", 65, 1, "u8", "R"),
    row("moving", 66, 1, "u8", "R", "Flag"),
]
BY_NAME = {reg.name: reg for reg in SCS0009}
PLAIN = [reg for reg in SCS0009 if reg.conversion is None]
PLAIN_RW = [reg for reg in PLAIN if reg.writable]
# The Python type of a converted value.
VALUE_TYPE = {"Radians": "float", "Speed": "float", "PercentTenths": "float", "Load": "int",
              "ByteSwapped": "int", "Flag": "bool"}


def rows_of(conversion, writable=False):
    return [reg.name for reg in SCS0009
            if reg.conversion == conversion and (reg.writable or not writable)]


def frame(dev_id, inst, params=b""):
    return hexstr(FT.instruction(dev_id, inst, bytes(params)))


def same_float(a, b):
    """Equal to the bit: the sign of a zero counts."""
    return a == b and math.copysign(1.0, a) == math.copysign(1.0, b)


@pytest.fixture
def ctl(bus_feetech):
    yield from hold_controller(Scs0009, bus_feetech)


@pytest.fixture
def bus3(bus_feetech):
    bus_feetech.reset(ids=(1, 2, 3))
    return bus_feetech


# ---- the table ----------------------------------------------------------------------------

def test_the_table_has_36_rows_in_the_documented_shape():
    assert len(SCS0009) == 36 and len(PLAIN_RW) == 20 and len(PLAIN) == 24
    assert sum(reg.writable for reg in SCS0009) == 28
    kinds = [reg.conversion for reg in SCS0009 if reg.conversion]
    assert {k: kinds.count(k) for k in VALUE_TYPE} == {
        "Radians": 4, "Speed": 2, "Load": 1, "PercentTenths": 1, "ByteSwapped": 2, "Flag": 2}
    # Two names for the byte at 27, and no other byte is shared.
    used = [a for reg in SCS0009 for a in range(reg.addr, reg.addr + reg.size)]
    assert [a for a in set(used) if used.count(a) > 1] == [27]
    assert max(used) == 66   # well inside the bus's Feetech memory


# ---- plain registers: little-endian, `model` included -------------------------------------

# Every byte distinct and the top bit set: byte order shows in the value.
PATTERN = bytes.fromhex("F1 E2")


@pytest.mark.parametrize("reg", PLAIN, ids=names(PLAIN))
def test_plain_read_and_sync_read(bus3, ctl, reg):
    bus3.set(1, reg.addr, PATTERN[:reg.size])
    bus3.set(2, reg.addr, PATTERN[::-1][:reg.size])
    single = getattr(ctl, f"read_{reg.name}")(1)
    many = getattr(ctl, f"sync_read_{reg.name}")([2, 1])
    assert single == [reg.decode(PATTERN[:reg.size])] and type(single[0]) is int
    assert many == [reg.decode(PATTERN[::-1][:reg.size]), single[0]]
    assert bus3.frames() == [read_frame(1, reg), sync_read_frame(reg, [2, 1])]


@pytest.mark.parametrize("reg", PLAIN_RW, ids=names(PLAIN_RW))
def test_plain_write_and_sync_write(bus3, ctl, reg):
    assert getattr(ctl, f"write_{reg.name}")(1, 0xA5) is None
    assert getattr(ctl, f"sync_write_{reg.name}")([2, 3], [0x5A, 0]) is None
    assert bus3.frames() == [write_frame(1, reg, b"\xa5"),
                             sync_write_frame(reg, [(2, b"\x5a"), (3, b"\x00")])]
    assert [bus3.get(i, reg.addr, 1) for i in (1, 2, 3)] == [b"\xa5", b"\x5a", b"\x00"]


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
def test_plain_exact_bytes(bus3, ctl, call, result, frames):
    bus3.set(1, 3, bytes.fromhex("09 00"))
    bus3.set(1, 40, b"\x01")
    assert call(ctl) == result
    assert bus3.frames() == frames


def test_ccw_dead_zone_and_hysteresis_loop_are_one_byte(bus3, ctl):
    ctl.write_ccw_dead_zone(1, 5)
    assert ctl.read_hysteresis_loop(1) == [5]
    ctl.write_hysteresis_loop(1, 5)
    ctl.sync_write_ccw_dead_zone([1, 2], [5, 5])
    ctl.sync_write_hysteresis_loop([1, 2], [5, 5])
    ctl.sync_write_hysteresis_loop([2], [9])
    assert ctl.sync_read_ccw_dead_zone([2, 1]) == [9, 5]
    assert bus3.frames() == ["FF FF 01 04 03 1B 05 D7", "FF FF 01 04 02 1B 01 DC",
                             "FF FF 01 04 03 1B 05 D7"] + \
        ["FF FF FE 08 83 1B 01 01 05 02 05 4D"] * 2 + \
        [frame(BROADCAST, SYNC_WRITE, [27, 1, 2, 9]), frame(BROADCAST, SYNC_READ, [27, 1, 2, 1])]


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
                   for conversion, cases in [("Radians", RADIANS_READS), ("Speed", SPEED_READS),
                                             ("Load", LOAD_READS), ("PercentTenths", PERCENT_READS),
                                             ("ByteSwapped", WORD_READS), ("Flag", FLAG_READS)]
                   for name in rows_of(conversion) for wire, value in cases]


@pytest.mark.parametrize("name, wire, value", CONVERTED_READS)
def test_converted_reads_take_the_word_high_byte_first_and_raw_twins_low_byte_first(
        bus3, ctl, name, wire, value):
    reg = BY_NAME[name]
    data = bytes.fromhex(wire)
    raw = reg.decode(data)
    bus3.set(1, reg.addr, data)
    bus3.set(2, reg.addr, data)
    results = [getattr(ctl, f"read_{name}")(1), getattr(ctl, f"sync_read_{name}")([1, 2]),
               getattr(ctl, f"read_raw_{name}")(1), getattr(ctl, f"sync_read_raw_{name}")([2])]
    assert results[:2] == [[value], [value, value]]
    for got in results[0] + results[1]:
        assert type(got).__name__ == VALUE_TYPE[reg.conversion]
        if isinstance(value, float):
            assert same_float(got, value)
    assert results[2:] == [[raw], [raw]] and type(results[2][0]) is int
    assert bus3.frames() == [read_frame(1, reg), sync_read_frame(reg, [1, 2]),
                             read_frame(1, reg), sync_read_frame(reg, [2])]


@pytest.mark.parametrize("name, wire, raw", [
    ("goal_position", "01 FF", -255), ("present_position", "00 80", -32768),
    ("goal_speed", "00 80", 32768), ("present_load", "04 01", 260),
    ("present_speed", "80 01", 384), ("max_torque_limit", "03 E8", 59395),
    ("goal_time", "01 02", 513), ("lock", "07", 7)])
def test_raw_twin_examples(bus_feetech, ctl, name, wire, raw):
    bus_feetech.set(1, BY_NAME[name].addr, bytes.fromhex(wire))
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
                    for conversion, cases in [("Radians", RADIANS_WRITES), ("Speed", SPEED_WRITES),
                                              ("PercentTenths", PERCENT_WRITES),
                                              ("ByteSwapped", WORD_WRITES), ("Flag", FLAG_WRITES)]
                    for name in rows_of(conversion, writable=True) for value, wire in cases]


@pytest.mark.parametrize("name, value, wire", CONVERTED_WRITES)
def test_converted_writes_send_the_word_high_byte_first_and_raw_twins_low_byte_first(
        bus3, ctl, name, value, wire):
    reg = BY_NAME[name]
    data = bytes.fromhex(wire)
    raw = reg.decode(data)
    assert getattr(ctl, f"write_{name}")(1, value) is None
    assert bus3.get(1, reg.addr, reg.size) == data
    assert getattr(ctl, f"sync_write_{name}")([2, 3], [value, value]) is None
    assert getattr(ctl, f"write_raw_{name}")(1, raw) is None
    assert getattr(ctl, f"sync_write_raw_{name}")([2, 3], [raw, raw]) is None
    assert [bus3.get(i, reg.addr, reg.size) for i in (1, 2, 3)] == [data] * 3
    one, both = write_frame(1, reg, data), sync_write_frame(reg, [(2, data), (3, data)])
    assert bus3.frames() == [one, both, one, both]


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
def test_converted_exact_bytes(bus3, ctl, call, frames):
    assert call(ctl) is None
    assert bus3.frames() == frames


def test_a_raw_lock_byte_reads_back_as_true_and_as_itself(bus3, ctl):
    ctl.write_raw_lock(1, 2)
    bus3.set(2, 48, b"\x00")
    assert ctl.read_lock(1) == [True] and ctl.read_raw_lock(1) == [2]
    assert ctl.sync_read_lock([2, 1]) == [False, True]
    assert ctl.sync_read_raw_lock([2, 1]) == [0, 2]
    assert bus3.frames()[-2:] == ["FF FF FE 06 82 30 01 02 01 45"] * 2


@pytest.mark.parametrize("write, value, read, back", [
    ("write_goal_position", -2.602654070112638, "read_raw_goal_position", [256]),
    ("write_goal_position", 3.0, "read_goal_position", [-2.2396119503130363]),
    ("write_goal_speed", 1.007314050711571, "read_goal_speed", [1.002200781418619]),
    ("write_goal_speed", 6.283185307179586, "read_goal_speed", [1.043106935762236]),
    ("write_max_torque_limit", 55.9, "read_max_torque_limit", [55.0]),
], ids=["truncated-step", "wrapped-position", "truncated-speed", "cut-magnitude", "whole-percent"])
def test_written_values_read_back_as_the_device_keeps_them(bus_feetech, ctl, write, value, read,
                                                            back):
    getattr(ctl, write)(1, value)
    assert getattr(ctl, read)(1) == back


# ---- refusals -----------------------------------------------------------------------------

NAN_WRITES = ["goal_position", "min_angle_limit", "max_angle_limit", "goal_speed",
              "max_torque_limit"]


@pytest.mark.parametrize("name", NAN_WRITES)
@pytest.mark.parametrize("form", ["single", "sync", "sync-surplus"])
def test_nan_is_refused_before_anything_is_sent(bus3, ctl, name, form):
    call = {"single": lambda: getattr(ctl, f"write_{name}")(1, math.nan),
            "sync": lambda: getattr(ctl, f"sync_write_{name}")([1, 2], [0.0, math.nan]),
            "sync-surplus": lambda: getattr(ctl, f"sync_write_{name}")([1], [0.0, math.nan])}[form]
    refused(bus3, call, RuntimeError, f"{name} value NaN is not a number")
    assert getattr(ctl, f"sync_write_{name}")([1], [0.0]) is None
    assert len(bus3.frames()) == 1


@pytest.mark.parametrize("call, error, text", [
    (lambda c: c.write_goal_time(1, 70000), OverflowError, RANGE_TEXT),
    (lambda c: c.write_raw_goal_time(1, 70000), OverflowError, RANGE_TEXT),
    (lambda c: c.write_raw_goal_position(1, 40000), OverflowError, RANGE_TEXT),
    (lambda c: c.sync_write_raw_goal_position([1], [40000]), OverflowError, RANGE_TEXT),
    (lambda c: c.write_raw_goal_position(1, -32769), OverflowError, RANGE_TEXT),
    (lambda c: c.write_raw_goal_speed(1, -1), OverflowError, RANGE_TEXT),
    (lambda c: c.write_minimum_startup_force(1, 1.0), TypeError,
     "argument 'value': 'float' object cannot be interpreted as an integer"),
    (lambda c: c.write_goal_position(1, "0"), TypeError,
     "argument 'value': must be real number, not str"),
    (lambda c: c.write_goal_speed(1, 2**1024), OverflowError, "int too large to convert to float"),
    (lambda c: c.write_lock(1, 1), TypeError,
     "argument 'value': 'int' object is not an instance of 'bool'"),
    (lambda c: c.sync_write_lock([1], [1]), TypeError, "'int' object is not an instance of 'bool'"),
    (lambda c: c.write_raw_lock(1, 256), OverflowError, RANGE_TEXT),
    (lambda c: c.write_id(1, 256), OverflowError, RANGE_TEXT),
    (lambda c: c.write_cw_dead_zone(256, 0), OverflowError, RANGE_TEXT),
    (lambda c: c.read_id(-1), OverflowError, RANGE_TEXT),
    (lambda c: c.read_present_position("1"), TypeError,
     "argument 'id': 'str' object cannot be interpreted as an integer"),
    (lambda c: c.sync_read_phase((1, 2)), TypeError,
     "argument 'ids': 'tuple' object is not an instance of 'list'"),
    (lambda c: c.sync_read_phase([1, 300]), OverflowError, RANGE_TEXT),
    (lambda c: c.sync_write_baudrate([300], 5), TypeError,
     "argument 'values': 'int' object is not an instance of 'list'"),
    (lambda c: c.sync_write_baudrate((1, 2), [1, 2]), TypeError,
     "argument 'ids': 'tuple' object is not an instance of 'list'"),
    (lambda c: c.sync_write_baudrate([300], [1]), OverflowError, RANGE_TEXT),
    (lambda c: c.sync_write_phase([1], [256]), OverflowError, RANGE_TEXT),
    (lambda c: c.read_status(), TypeError,
     "Scs0009PyController.read_status() missing 1 required positional argument: 'id'"),
    (lambda c: c.write_phase(1, 2, 3), TypeError,
     "Scs0009PyController.write_phase() takes 2 positional arguments but 3 were given"),
    (lambda c: c.sync_write_goal_time([1], ids=[1]), TypeError,
     "Scs0009PyController.sync_write_goal_time() got multiple values for argument 'ids'"),
    (lambda c: c.read_raw_moving(id=1, ids=2), TypeError,
     "Scs0009PyController.read_raw_moving() got an unexpected keyword argument 'ids'"),
    # Requests that could never be sent as asked.
    (lambda c: c.sync_write_goal_position([], []), ValueError, "sync write needs at least one id"),
    (lambda c: c.sync_write_raw_goal_time([1, 2], [1]), ValueError,
     "sync write has 2 ids but only 1 values"),
    (lambda c: c.sync_write_lock([1, 2, 3], []), ValueError,
     "sync write has 3 ids but only 0 values"),
    (lambda c: c.sync_write_goal_position([1] * 84, [0.0] * 84), ValueError,
     "packet too long: 254 parameter bytes, the protocol allows 253"),
    (lambda c: c.sync_write_id([1] * 126, [1] * 126), ValueError,
     "packet too long: 254 parameter bytes, the protocol allows 253"),
    (lambda c: c.sync_read_goal_speed([1] * 252), ValueError,
     "packet too long: 254 parameter bytes, the protocol allows 253"),
], ids=["word-high", "raw-word-high", "raw-i16-high", "sync-raw-i16-high", "raw-i16-low",
        "raw-u16-low", "word-float", "position-str", "speed-huge", "lock-int", "sync-lock-int",
        "raw-lock-high", "id-value-high", "id-first", "read-id-low", "id-str", "ids-tuple",
        "ids-high", "values-int", "sync-ids-tuple", "sync-ids-high", "sync-value-high",
        "missing", "too-many", "twice", "keyword", "no-ids", "short-values", "no-values",
        "sync-write-2-bytes", "sync-write-1-byte", "sync-read"])
def test_bad_arguments_are_refused_without_sending(bus_feetech, ctl, call, error, text):
    refused(bus_feetech, lambda: call(ctl), error, text)


def test_the_largest_sync_writes_fit_one_packet(bus_feetech, ctl):
    assert ctl.sync_write_goal_position([1] * 83, [0.0] * 83) is None
    assert ctl.sync_write_id([1] * 125, [1] * 125) is None
    assert [len(bytes.fromhex(f)) for f in bus_feetech.frames()] == [257, 258]


def test_write_to_broadcast_reads_no_status(bus3, ctl):
    bus3.set(2, 5, b"\x02")
    assert ctl.write_goal_position(254, 0.0) is None
    assert ctl.write_id(254, 2) is None
    # Nothing answered, and nothing is left over to disturb the next exchange.
    assert ctl.read_id(2) == [2]
    assert bus3.frames() == ["FF FF FE 05 03 2A 01 FF CF", frame(BROADCAST, WRITE, [5, 2]),
                             read_frame(2, BY_NAME["id"])]
    assert all(bus3.get(i, 42, 2) == b"\x01\xff" for i in (1, 2, 3))


@pytest.mark.parametrize("name, reply, text", [
    ("goal_position", "01", "reply has 1 bytes, expected 2"),
    ("present_load", "01 02 03", "reply has 3 bytes, expected 2"),
    ("lock", "01 02", "reply has 2 bytes, expected 1"),
    ("model", "", "reply has 0 bytes, expected 2"),
])
@pytest.mark.parametrize("form", ["single", "sync"])
def test_a_reply_of_the_wrong_width_is_refused_and_the_next_call_works(bus3, ctl, name, reply,
                                                                       text, form):
    reg = BY_NAME[name]
    bus3.fault("param_count", id=2, params=bytes.fromhex(reply))
    call = (lambda: getattr(ctl, f"read_{name}")(2)) if form == "single" else \
        (lambda: getattr(ctl, f"sync_read_{name}")([1, 2, 3]))
    with pytest.raises(RuntimeError) as info:
        call()
    assert str(info.value) == text
    settle(bus3)
    assert len(call()) == (1 if form == "single" else 3)
    sent = bus3.frames()
    assert len(sent) == 2 and sent[0] == sent[1] and bytes.fromhex(sent[0])[5] == reg.addr


def test_a_sync_read_with_a_silent_servo_returns_nothing_and_reads_no_further(bus3, ctl):
    for dev_id in (1, 2, 3):
        bus3.set(dev_id, 65, bytes([dev_id]))
    bus3.fault("silence", id=2)
    bus3.fault("silence", id=3)
    with pytest.raises(RuntimeError, match=f"^{TIMED_OUT}$"):
        ctl.sync_read_status([1, 2, 3])
    settle(bus3)
    assert ctl.sync_read_status([3, 3, 1]) == [3, 3, 1]
    assert bus3.frames() == [frame(BROADCAST, SYNC_READ, [65, 1, 1, 2, 3]),
                             frame(BROADCAST, SYNC_READ, [65, 1, 3, 3, 1])]


def test_read_only_and_plain_rows_have_no_extra_accessors():
    for reg in SCS0009:
        present = {p for p in ("write_", "sync_write_", "read_raw_", "sync_read_raw_",
                               "write_raw_", "sync_write_raw_") if hasattr(Scs0009, p + reg.name)}
        expected = ({"write_", "sync_write_"} if reg.writable else set())
        if reg.conversion:
            expected |= {"read_raw_", "sync_read_raw_"} | (
                {"write_raw_", "sync_write_raw_"} if reg.writable else set())
        assert present == expected, reg.name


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
def test_core_method_exact_bytes(bus_feetech, ctl, call, result, frames):
    bus_feetech.set(1, 56, b"\x01\xff")
    assert call(ctl) == result
    assert bus_feetech.frames() == frames


@pytest.mark.parametrize("call, error, text", [
    (lambda c: c.factory_reset(1), RuntimeError, "Operation not supported"),
    (lambda c: c.factory_reset(1, True, False), RuntimeError, "Operation not supported"),
    (lambda c: c.factory_reset(1, False, True), RuntimeError, "Operation not supported"),
    (lambda c: c.factory_reset(1, 0, 0), TypeError,
     "argument 'conserve_id_only': 'int' object is not an instance of 'bool'"),
    (lambda c: c.ping(256), OverflowError, RANGE_TEXT),
    (lambda c: c.ping(1.0), TypeError,
     "argument 'id': 'float' object cannot be interpreted as an integer"),
    (lambda c: c.write_raw_data(1, 42, (1, 255)), TypeError,
     "argument 'data': 'tuple' object is not an instance of 'list'"),
    (lambda c: c.write_raw_data(1, 42, [256]), OverflowError, RANGE_TEXT),
    (lambda c: c.sync_write_raw_data([1], 30, ["ab"]), TypeError,
     "'str' object cannot be converted to a list of bytes"),
    (lambda c: c.sync_write_raw_data([1], 256, [[0]]), OverflowError, RANGE_TEXT),
    (lambda c: c.sync_write_raw_data([1, 2], 30, [[1, 2], [3]]), ValueError,
     "sync write values must all have the same length"),
], ids=["reset-default", "reset-keep-id", "reset-keep-baud", "reset-int-flags", "ping-high",
        "ping-float", "data-tuple", "data-high", "str-row", "addr-high", "uneven-rows"])
def test_core_method_refusals_send_nothing(bus_feetech, ctl, call, error, text):
    refused(bus_feetech, lambda: call(ctl), error, text)


def test_a_bus_failure_leaves_the_controller_usable(bus_feetech, ctl):
    bus_feetech.fault("bad_checksum", id=1)
    with pytest.raises(RuntimeError, match="^Checksum error$"):
        ctl.read_goal_position(1)
    bus_feetech.fault("silence", id=1)
    with pytest.raises(RuntimeError, match=f"^{TIMED_OUT}$"):
        ctl.write_goal_position(1, 0.0)
    assert ctl.read_goal_position(1) == [0.0]


# ---- the class, its method table and kestrix.pyi ------------------------------------------

def test_the_class_shape():
    assert kestrix.__all__.index("Scs0009PyController") == kestrix.__all__.index("Sts3215PyController") + 1
    assert Scs0009.__module__ == "kestrix" and Scs0009.__bases__ == (object,)
    assert Scs0009.__text_signature__ == "(serial_port, baudrate, timeout)"
    assert Scs0009.__dictoffset__ == 0 and Scs0009.__weakrefoffset__ == 0
    with pytest.raises(TypeError):
        type("Sub", (Scs0009,), {})


def test_the_receiver_is_checked(bus_feetech):
    with pytest.raises(TypeError, match=r"^descriptor 'read_lock' for 'kestrix\.Scs0009PyController' "
                                        r"objects doesn't apply to a 'NoneType' object$"):
        Scs0009.read_lock(None, 1)
    assert bus_feetech.frames() == []


@pytest.mark.parametrize("args, error, text", [
    ((1_000_000, -0.5), ValueError, "cannot convert float seconds to Duration: value is negative"),
    ((1_000_000, math.nan), ValueError,
     "cannot convert float seconds to Duration: value is either too big or NaN"),
    ((-1, 0.1), OverflowError, RANGE_TEXT),
])
def test_constructor_refusals(bus_feetech, args, error, text):
    with pytest.raises(error) as info:
        Scs0009(bus_feetech.port, *args)
    assert type(info.value) is error and str(info.value) == text


PHRASE = {"read": "Read register", "read_raw": "Read raw register",
          "sync_read": "Sync read register", "sync_read_raw": "Sync read raw register",
          "write": "Write register", "write_raw": "Write raw register",
          "sync_write": "Sync write register", "sync_write_raw": "Sync write raw register"}


def expected_methods():
    """name -> (text signature, docstring, stub parameters, stub result), in block order."""
    methods = {name: (f"($self, {params})", None, stub, ret)
               for name, (params, stub, ret) in CORE.items()}

    def add(verb, reg):
        sync, write, raw = verb.startswith("sync"), "write" in verb, "raw" in verb
        args = ("ids, values" if write else "ids") if sync else ("id, value" if write else "id")
        if sync:
            stub = [("ids", "list")] + ([("values", "list")] if write else [])
        else:
            kind = "int" if raw or not reg.conversion else VALUE_TYPE[reg.conversion]
            stub = [("id", "int")] + ([("value", kind)] if write else [])
        doc = None
        if write or reg.conversion:
            doc = f"{PHRASE[verb]} *{reg.name}* (addr: {reg.addr}, type: {reg.wire})"
        methods[f"{verb}_{reg.name}"] = (f"($self, {args})", doc, stub,
                                         "None" if write else "typing.Any")

    for reg in SCS0009:
        if reg.conversion is None:
            add("read", reg)
            add("sync_read", reg)
            if reg.writable:
                add("sync_write", reg)
                add("write", reg)
        else:
            for verb in ("sync_read_raw", "sync_read", "read_raw", "read"):
                add(verb, reg)
            if reg.writable:
                for verb in ("sync_write_raw", "sync_write", "write_raw", "write"):
                    add(verb, reg)
    return methods


EXPECTED = expected_methods()


def test_the_class_has_exactly_the_175_methods_of_its_table():
    own = [name for name in vars(Scs0009) if not name.startswith("__")]
    assert len(EXPECTED) == 175 and "__new__" in vars(Scs0009)
    assert sorted(own) == sorted(EXPECTED)
    assert sorted(n for n in dir(Scs0009) if not n.startswith("_")) == sorted(EXPECTED)


@pytest.mark.parametrize("name", list(EXPECTED))
def test_text_signature_and_docstring(name):
    signature, doc, _, _ = EXPECTED[name]
    method = getattr(Scs0009, name)
    assert method.__text_signature__ == signature
    assert method.__doc__ == doc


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
    assert getattr(Scs0009, name).__doc__ == doc


def test_inspect_sees_the_signatures():
    assert str(inspect.signature(Scs0009)) == "(serial_port, baudrate, timeout)"
    assert str(inspect.signature(Scs0009.factory_reset)) == \
        "(self, /, id, conserve_id_only=True, conserve_id_and_baudrate=True)"
    assert str(inspect.signature(Scs0009.sync_write_raw_goal_speed)) == "(self, /, ids, values)"


def test_stub_describes_the_class_from_its_table():
    tree = ast.parse(Path(kestrix.__file__).with_name("kestrix.pyi").read_text())
    [cls] = [n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == "Scs0009PyController"]
    assert cls.bases == [] and cls.decorator_list == []
    functions = [n for n in cls.body if isinstance(n, ast.FunctionDef)]
    assert len(functions) == len(cls.body) == 176
    assert functions[0].name == "__new__"
    assert stub_entry(functions[0]) == (
        [("serial_port", "str"), ("baudrate", "int"), ("timeout", "float")], "Scs0009PyController")
    # In block order, every method with the types the table gives it.
    assert [(fn.name, *stub_entry(fn)) for fn in functions[1:]] == \
        [(name, params, ret) for name, (_, _, params, ret) in EXPECTED.items()]
