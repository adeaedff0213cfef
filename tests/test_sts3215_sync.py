"""Sync read and sync write accessors of Sts3215PyController on the virtual bus."""
import io
import math
import sys

import pytest

from expect import refused, settle
from models import STS3215, STS_FAMILY
from test_sts3215 import (BY_NAME, CONVERTED_READS, CONVERTED_WRITES, PLAIN, PLAIN_RW, SIGN_BIT11,
                          VALUE_TYPE, ListSubclass)

MODEL = STS3215
WIRE = STS3215.wire


@pytest.fixture(params=STS_FAMILY, ids=str)
def model(request):
    """Each case runs on every class of the STS family: one table of rows and conversions."""
    return request.param


# ---- sync read ----------------------------------------------------------------------------

# Per servo, bytes that differ between servos and in their top bits: a mix-up of servos or
# of byte order shows in the values.
DATA = {1: bytes.fromhex("F1 E2"), 2: bytes.fromhex("01 84"), 3: bytes.fromhex("7F 00")}
ORDER = [3, 1, 2]


@pytest.mark.parametrize("reg", PLAIN, ids=str)
def test_sync_read_plain_register(three_servos, ctl, reg):
    for dev_id, data in DATA.items():
        three_servos.set(dev_id, reg.addr, data[:reg.size])
    values = getattr(ctl, f"sync_read_{reg.name}")(ORDER)
    assert three_servos.frames() == [WIRE.sync_read(reg.addr, reg.size, ORDER)]
    assert values == [reg.decode(DATA[i][:reg.size]) for i in ORDER]
    assert all(type(v) is int for v in values)


def test_sync_read_exact_bytes(three_servos, ctl):
    three_servos.set(1, 69, bytes.fromhex("E8 03"))
    three_servos.set(2, 69, bytes.fromhex("03 00"))
    assert ctl.sync_read_present_current([1, 2]) == [1000, 3]
    assert three_servos.frames() == ["FF FF FE 06 82 45 02 01 02 2F"]


@pytest.mark.parametrize("ids, values", [([3, 3], [13, 13]), ([True], [11]),
                                         (ListSubclass([2]), [12])])
def test_sync_read_takes_ids_as_given(three_servos, ctl, ids, values):
    for dev_id in (1, 2, 3):
        three_servos.set(dev_id, 5, bytes([10 + dev_id]))
    assert ctl.sync_read_id(ids=ids) == values
    assert three_servos.frames() == [WIRE.sync_read(BY_NAME["id"].addr, BY_NAME["id"].size, [int(i) for i in ids])]


def test_sync_read_of_no_ids_sends_and_reads_nothing(bus, ctl):
    assert ctl.sync_read_id([]) == []
    assert bus.frames() == ["FF FF FE 04 82 05 01 75"]


def test_sync_read_of_251_ids_fills_one_packet(bus, ctl):
    bus.set(1, 5, b"\x01")
    assert ctl.sync_read_id([1] * 251) == [1] * 251
    frame = bus.frames()[0]
    assert frame.startswith("FF FF FE FF 82 05 01") and len(bytes.fromhex(frame)) == 259


@pytest.mark.parametrize("faults, text", [
    ([{"kind": "silence", "id": 2}, {"kind": "silence", "id": 3}], "Operation timed out"),
    ([{"kind": "wrong_id", "id": 2, "reply_id": 3}], "Parsing error"),
    # The first byte of servo 3's reply completes servo 2's.
    ([{"kind": "truncated", "id": 2, "n": 1}], "Checksum error"),
])
def test_sync_read_fails_on_a_bad_reply_in_the_middle(three_servos, ctl, faults, text):
    for fault in faults:
        three_servos.fault(**fault)
    with pytest.raises(RuntimeError) as info:
        ctl.sync_read_goal_position([1, 2, 3])
    assert str(info.value) == text
    settle(three_servos)
    # Late replies are drained before the next request; it works normally.
    for dev_id in (1, 2, 3):
        three_servos.set(dev_id, 42, bytes.fromhex("00 08"))
    assert ctl.sync_read_goal_position([1, 2, 3]) == [0.0, 0.0, 0.0]
    assert three_servos.frames() == [WIRE.sync_read(BY_NAME["goal_position"].addr, BY_NAME["goal_position"].size, [1, 2, 3])] * 2


def test_sync_read_checksum_mismatch_prints_one_line_on_fd_1(three_servos, ctl, capfd, monkeypatch):
    three_servos.set(2, 5, b"\x02")
    three_servos.fault("bad_checksum", id=2)
    capfd.readouterr()
    # The line goes to file descriptor 1 itself, whatever Python has made of sys.stdout.
    python_stdout = io.StringIO()
    monkeypatch.setattr(sys, "stdout", python_stdout)
    with pytest.raises(RuntimeError) as info:
        ctl.sync_read_id([1, 2, 3])
    monkeypatch.undo()
    assert str(info.value) == "Checksum error"
    assert python_stdout.getvalue() == ""
    # Servo 2's reply FF FF 02 03 00 02 F8 came back with F9 as its checksum; servo 1's
    # good reply is not printed, and servo 3's is never read.
    assert capfd.readouterr().out == \
        "read crc: 249, computed crc: 248 data: [255, 255, 2, 3, 0, 2, 249]\n"
    settle(three_servos)
    assert ctl.sync_read_id([3]) == [0]
    assert three_servos.frames() == [WIRE.sync_read(BY_NAME["id"].addr, BY_NAME["id"].size, [1, 2, 3]),
                             WIRE.sync_read(BY_NAME["id"].addr, BY_NAME["id"].size, [3])]


@pytest.mark.parametrize("params", [b"\x01", b"\x01\x02\x03"])
def test_sync_read_refuses_a_reply_of_the_wrong_width(three_servos, ctl, params):
    three_servos.fault("param_count", id=2, params=params)
    with pytest.raises(RuntimeError) as info:
        ctl.sync_read_goal_time([1, 2, 3])
    assert str(info.value) == f"reply has {len(params)} bytes, expected 2"
    settle(three_servos)
    three_servos.set(2, 44, b"\x10\x00")
    assert ctl.sync_read_goal_time([2, 3]) == [16, 0]


def test_sync_read_returns_values_despite_a_device_error_byte(three_servos, ctl):
    three_servos.set(2, 5, b"\x02")
    three_servos.fault("error_byte", id=2, value=0x21)
    assert ctl.sync_read_id([2]) == [2]


@pytest.mark.parametrize("name, raw, value", CONVERTED_READS)
def test_sync_read_converted_register_and_its_raw_twin(three_servos, ctl, name, raw, value):
    reg = BY_NAME[name]
    # Servo 2 holds the value under test, servos 1 and 3 a zero raw value.
    three_servos.set(2, reg.addr, reg.encode(raw))
    converted = getattr(ctl, f"sync_read_{name}")([1, 2, 3])
    raws = getattr(ctl, f"sync_read_raw_{name}")([2, 1])
    zero = getattr(ctl, f"read_{name}")(1)[0]
    assert converted == [zero, value, zero]
    assert type(converted[1]).__name__ == VALUE_TYPE.get(name, "int")
    if isinstance(value, float):
        assert math.copysign(1.0, converted[1]) == math.copysign(1.0, value)
    assert raws == [raw, 0] and all(type(r) is int for r in raws)
    assert three_servos.frames() == [WIRE.sync_read(reg.addr, reg.size, [1, 2, 3]), WIRE.sync_read(reg.addr, reg.size, [2, 1]),
                             WIRE.read(1, reg.addr, reg.size)]


# Conversion examples that only the sync accessors are checked against here: the
# upper end of a turn, the smallest steps and the largest speed.
SYNC_READ_EXAMPLES = [
    ("goal_position", 4095, 3.1400586728019073),
    ("goal_position", 2, -3.138524692014022),
    ("goal_speed", 0x7FFF, 50.27622294514127),
    ("goal_speed", 0x0000, 0.0),
    ("present_position", 0x0FFF, 4095),
    ("present_load", 0x03FF, 1023),
    ("moving", 1, True),
]


@pytest.mark.parametrize("name, raw, value", SYNC_READ_EXAMPLES)
def test_sync_read_conversion_examples(three_servos, ctl, name, raw, value):
    reg = BY_NAME[name]
    three_servos.set(3, reg.addr, reg.encode(raw))
    converted = getattr(ctl, f"sync_read_{name}")([3])
    assert converted == [value] and type(converted[0]).__name__ == VALUE_TYPE.get(name, "int")
    if isinstance(value, float):
        assert math.copysign(1.0, converted[0]) == math.copysign(1.0, value)
    assert getattr(ctl, f"sync_read_raw_{name}")([3]) == [raw]


# ---- sync write ---------------------------------------------------------------------------

@pytest.mark.parametrize("reg", PLAIN_RW, ids=str)
def test_sync_write_plain_register(three_servos, ctl, reg):
    values = {"u8": [0xA5, 0x01, 0xFF], "u16": [0xBEEF, 0x0102, 0xFFFF]}[reg.wire]
    assert getattr(ctl, f"sync_write_{reg.name}")(ORDER, values) is None
    assert three_servos.frames() == [WIRE.sync_write(reg.addr, reg.size, [(i, reg.encode(v))
                                                    for i, v in zip(ORDER, values)])]
    for dev_id, value in zip(ORDER, values):
        assert three_servos.get(dev_id, reg.addr, reg.size) == reg.encode(value)


@pytest.mark.parametrize("call, frame", [
    (lambda c: c.sync_write_goal_time([1, 2], [1000, 500]),
     "FF FF FE 0A 83 2C 02 01 E8 03 02 F4 01 63"),
    (lambda c: c.sync_write_acceleration([1, 2, 3], [10, 20, 30]),
     "FF FF FE 0A 83 29 01 01 0A 02 14 03 1E 08"),
    (lambda c: c.sync_write_goal_position([1, 2], [0.0, 1.5707963267948966]),
     "FF FF FE 0A 83 2A 02 01 00 08 02 00 0C 31"),
    (lambda c: c.sync_write_goal_speed([1, 2], [1.0, -1.0]),
     "FF FF FE 0A 83 2E 02 01 8B 02 02 8B 82 A7"),
    (lambda c: c.sync_write_torque_enable([1, 2, 3], [True, False, True]),
     "FF FF FE 0A 83 28 01 01 01 02 00 03 01 43"),
    (lambda c: c.sync_write_offset([1, 2], [-100, 3000]),
     "FF FF FE 0A 83 1F 02 01 64 08 02 B8 13 19"),
    (lambda c: c.sync_write_raw_goal_position([1], [-1]), "FF FF FE 07 83 2A 02 01 FF FF 4C"),
    (lambda c: c.sync_write_mode(values=[0, 1], ids=[3, 3]),
     WIRE.instruction(0xFE, 0x83, bytes([33, 1, 3, 0, 3, 1]))),
    (lambda c: c.sync_write_id([7, 8], [1, True]),
     WIRE.instruction(0xFE, 0x83, bytes([5, 1, 7, 1, 8, 1]))),
    (lambda c: c.sync_write_raw_torque_enable(ListSubclass([1, 2]), ListSubclass([True, 1])),
     "FF FF FE 08 83 28 01 01 01 02 01 48"),
], ids=["goal_time", "acceleration", "goal_position", "goal_speed", "torque_enable", "offset",
        "raw_goal_position", "duplicate-ids", "bool-as-int", "list-subclasses"])
def test_sync_write_exact_bytes(three_servos, ctl, call, frame):
    assert call(ctl) is None
    assert three_servos.frames() == [frame]


@pytest.mark.parametrize("name, value, raw", CONVERTED_WRITES)
def test_sync_write_converted_register_and_its_raw_twin(three_servos, ctl, name, value, raw):
    reg = BY_NAME[name]
    assert getattr(ctl, f"sync_write_{name}")([2, 1], [value, value]) is None
    assert getattr(ctl, f"sync_write_raw_{name}")([3], [raw]) is None
    data = reg.encode(raw)
    assert three_servos.frames() == [WIRE.sync_write(reg.addr, reg.size, [(2, data), (1, data)]),
                             WIRE.sync_write(reg.addr, reg.size, [(3, data)])]
    assert {three_servos.get(i, reg.addr, reg.size) for i in (1, 2, 3)} == {data}


# Conversion examples checked on the sync path: truncation toward zero at the smallest
# steps, saturation of positions, a sign on a zero magnitude, bit 12 of an offset.
SYNC_WRITE_EXAMPLES = [
    ("goal_position", 60.0, 32767),
    ("goal_position", -60.0, -32768),
    ("goal_position", -3.138524692014022, 1),
    ("goal_position", -0.0007, 2047),
    ("goal_speed", 0.016877909250055053, 10),
    ("goal_speed", -0.0001, 0x8000),
    ("goal_speed", -50.27622294514127, 0xFFFF),
    ("goal_speed", False, 0),
    *[(name, value, raw) for name in SIGN_BIT11 for value, raw in [(2748, 0x12BC),
                                                                   (-2748, 0x1ABC)]],
]


@pytest.mark.parametrize("name, value, raw", SYNC_WRITE_EXAMPLES)
def test_sync_write_conversion_examples(three_servos, ctl, name, value, raw):
    reg = BY_NAME[name]
    assert getattr(ctl, f"sync_write_{name}")([3], [value]) is None
    assert three_servos.frames() == [WIRE.sync_write(reg.addr, reg.size, [(3, reg.encode(raw))])]


# A value read with a converting sync read and written back with the converting sync
# write does not always give the raw value back: the writes truncate toward zero.
@pytest.mark.parametrize("name, raw, written", [
    ("goal_speed", 11, 10),
    ("goal_speed", 0x8000, 0),
    ("goal_position", 2, 1),
    ("goal_position", 2048, 2048),
    *[(name, raw, written) for name in SIGN_BIT11
      for raw, written in [(0x0800, 0x0000), (0x2ABC, 0x12BC), (0x1FFF, 0x1FFF)]],
])
def test_a_value_read_and_written_back(three_servos, ctl, name, raw, written):
    reg = BY_NAME[name]
    for dev_id in (1, 2):
        three_servos.set(dev_id, reg.addr, reg.encode(raw))
    values = getattr(ctl, f"sync_read_{name}")([1, 2])
    assert getattr(ctl, f"sync_write_{name}")([2, 1], values) is None
    assert [three_servos.get(i, reg.addr, reg.size) for i in (1, 2)] == [reg.encode(written)] * 2


def test_sync_write_flags_take_numpy_booleans_but_no_other_numpy_scalar(three_servos, ctl):
    np = pytest.importorskip("numpy")
    assert ctl.sync_write_torque_enable([1, 2], [np.True_, np.False_]) is None
    assert three_servos.frames() == ["FF FF FE 08 83 28 01 01 01 02 00 49"]
    refused(three_servos, lambda: ctl.sync_write_lock([1], [np.int64(1)]), TypeError,
            "'int64' object is not an instance of 'bool'")


@pytest.mark.parametrize("call, text", [
    (lambda c: c.sync_write_offset([1, 2, 3], [100, 5000, 99999]),
     "offset value 5000 out of range [-4095, 4095]"),
    (lambda c: c.sync_write_max_angle_limit([1], [4096]),
     "offset value 4096 out of range [-4095, 4095]"),
    (lambda c: c.sync_write_min_angle_limit([1], [-4096]),
     "offset value -4096 out of range [-4095, 4095]"),
    (lambda c: c.sync_write_goal_speed([1, 2, 3], [1.0, 60.0, 1000.0]),
     "goal_speed value 39104 out of range [-32767, 32767]"),
    (lambda c: c.sync_write_goal_speed([1], [50.27622294514128]),
     "goal_speed value 32767 out of range [-32767, 32767]"),
    (lambda c: c.sync_write_goal_speed([1], [-math.inf]),
     "goal_speed value 9223372036854775807 out of range [-32767, 32767]"),
    (lambda c: c.sync_write_goal_speed([1], [math.nan]),
     "goal_speed value 0 out of range [-32767, 32767]"),
    (lambda c: c.sync_write_goal_position([1, 2], [0.0, math.nan]),
     "goal_position value NaN is not a number"),
    # Values beyond the ids are converted too, and refused the same way.
    (lambda c: c.sync_write_goal_position([1], [0.0, math.nan]),
     "goal_position value NaN is not a number"),
    (lambda c: c.sync_write_offset([1], [0, 4096]),
     "offset value 4096 out of range [-4095, 4095]"),
], ids=["offset-first-bad", "max-limit", "min-limit", "speed-first-bad", "speed-just-over",
        "speed-inf", "speed-nan", "position-nan", "position-surplus-nan", "offset-surplus"])
def test_sync_write_refuses_a_value_without_sending_anything(three_servos, ctl, call, text):
    refused(three_servos, lambda: call(ctl), RuntimeError, text)
    assert ctl.sync_write_lock([1], [True]) is None   # usable at once
    assert len(three_servos.frames()) == 1


def test_sync_write_sends_only_the_values_paired_with_ids(three_servos, ctl):
    assert ctl.sync_write_goal_position([1], [0.0, 100.0]) is None
    assert ctl.sync_write_mode([2], [4, 5, 6]) is None
    assert three_servos.frames() == [WIRE.sync_write(BY_NAME["goal_position"].addr, BY_NAME["goal_position"].size, [(1, b"\x00\x08")]),
                             WIRE.sync_write(BY_NAME["mode"].addr, BY_NAME["mode"].size, [(2, b"\x04")])]


def test_sync_write_at_the_packet_limit_is_sent(three_servos, ctl):
    assert ctl.sync_write_mode([1] * 125, [0] * 124 + [9]) is None
    assert ctl.sync_write_goal_time([2] * 83, [0] * 82 + [7]) is None
    assert [len(bytes.fromhex(f)) for f in three_servos.frames()] == [258, 257]
    assert three_servos.get(1, 33, 1) == b"\x09" and three_servos.get(2, 44, 2) == b"\x07\x00"


def test_sync_write_reads_no_status_even_from_absent_servos(three_servos, ctl):
    assert ctl.sync_write_goal_speed([9, 10], [0.5, -0.5]) is None
    assert ctl.sync_write_raw_lock([1], [1]) is None
    assert three_servos.get(1, 55, 1) == b"\x01"
    assert len(three_servos.frames()) == 2


@pytest.mark.parametrize("name", SIGN_BIT11)
def test_sign_bit11_round_trip_over_the_whole_range(three_servos, ctl, name):
    values = list(range(-4095, 4096, 91)) + [-2048, -2047, 2047, 2048]
    for chunk in (values[k:k + 3] for k in range(0, len(values), 3)):
        ids = [1, 2, 3][:len(chunk)]
        getattr(ctl, f"sync_write_{name}")(ids, chunk)
        assert getattr(ctl, f"sync_read_{name}")(ids) == chunk


