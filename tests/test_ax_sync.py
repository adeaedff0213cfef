"""AxPyController multi-servo access on Dynamixel Protocol 1.0: SYNC_READ (0x82) and
SYNC_WRITE (0x83) with one-byte lengths, byte for byte on the virtual bus."""
import math

import pytest

from expect import NOT_AN_INT, RANGE_TEXT, TIMED_OUT, too_long
from models import AX
from test_ax import BY_NAME, PLAIN, PLAIN_RW, RADIANS, RADIANS_RW, READ_EXAMPLES, WRITE_EXAMPLES
from virtual_bus.protocol import SYNC_WRITE

MODEL = AX
WIRE = AX.wire


# Per servo, bytes that differ in every position and have the top bit set.
DATA = {1: bytes.fromhex("F1 E2"), 2: bytes.fromhex("83 94"), 3: bytes.fromhex("07 A5")}


# ---- sync reads -----------------------------------------------------------------------------

@pytest.mark.parametrize("reg", PLAIN, ids=str)
def test_sync_read_plain_register(three_servos, ctl, reg):
    for i, data in DATA.items():
        three_servos.set(i, reg.addr, data[:reg.size])
    values = getattr(ctl, f"sync_read_{reg.name}")([3, 1, 2])
    assert three_servos.frames() == [WIRE.sync_read(reg.addr, reg.size, [3, 1, 2])]
    assert values == [int.from_bytes(DATA[i][:reg.size], "little") for i in (3, 1, 2)]
    assert all(type(v) is int for v in values)


@pytest.mark.parametrize("reg", RADIANS, ids=str)
def test_sync_read_position_register_and_raw_twin(three_servos, ctl, reg):
    for i, raw in ((1, 0), (2, 512), (3, 1024)):
        three_servos.set(i, reg.addr, raw.to_bytes(2, "little"))
    angles = getattr(ctl, f"sync_read_{reg.name}")([1, 2, 3])
    raws = getattr(ctl, f"sync_read_raw_{reg.name}")(ids=[1, 2, 3])
    assert three_servos.frames() == [WIRE.sync_read(reg.addr, 2, [1, 2, 3])] * 2
    assert angles == [-2.6179938779914944, 0.0, 2.6179938779914944]
    assert all(type(a) is float for a in angles)
    assert raws == [0, 512, 1024]


def test_sync_read_conversion_matches_single_read_bit_for_bit(bus, ctl):
    ids = list(range(1, len(READ_EXAMPLES) + 1))
    bus.reset(ids=ids)
    for i, (raw, _) in zip(ids, READ_EXAMPLES):
        bus.set(i, 30, raw.to_bytes(2, "little"))
    angles = ctl.sync_read_goal_position(ids)
    assert [a.hex() for a in angles] == [angle.hex() for _, angle in READ_EXAMPLES]
    assert [ctl.read_goal_position(i)[0].hex() for i in ids] == [a.hex() for a in angles]
    assert ctl.sync_read_raw_goal_position(ids) == [raw for raw, _ in READ_EXAMPLES]


@pytest.mark.parametrize("method, ids, replies, request_hex, values", [
    ("sync_read_id", [1, 2], {1: "01", 2: "02"}, "FF FF FE 06 82 03 01 01 02 72", [1, 2]),
    ("sync_read_punch", [1, 2], {1: "00 01", 2: "FF 00"}, "FF FF FE 06 82 30 02 01 02 44",
     [256, 255]),
    ("sync_read_present_voltage", [1, 2], {1: "7A", 2: "79"}, "FF FF FE 06 82 2A 01 01 02 4B",
     [122, 121]),
    ("sync_read_present_speed", [3], {3: "00 02"}, "FF FF FE 05 82 26 02 03 4F", [512]),
    ("sync_read_present_load", [1], {1: "00 04"}, WIRE.sync_read(40, 2, [1]), [1024]),
    ("sync_read_max_torque", [2], {2: "FF FF"}, WIRE.sync_read(14, 2, [2]), [65535]),
    ("sync_read_torque_enable", [1], {1: "01"}, WIRE.sync_read(24, 1, [1]), [1]),
])
def test_sync_read_exact_bytes(three_servos, ctl, method, ids, replies, request_hex, values):
    reg = BY_NAME[method[len("sync_read_"):]]
    for i, data in replies.items():
        three_servos.set(i, reg.addr, bytes.fromhex(data))
    assert getattr(ctl, method)(ids) == values
    assert three_servos.frames() == [request_hex]


@pytest.mark.parametrize("method, ids, replies, request_hex, values", [
    ("sync_read_present_voltage", [1, 2], {1: "FF FF 01 03 00 7A 81", 2: "FF FF 02 03 00 79 81"},
     "FF FF FE 06 82 2A 01 01 02 4B", [122, 121]),
    ("sync_read_id", [1, 2], {1: "FF FF 01 03 00 01 FA", 2: "FF FF 02 03 00 02 F8"},
     "FF FF FE 06 82 03 01 01 02 72", [1, 2]),
    ("sync_read_present_speed", [3], {3: "FF FF 03 04 00 00 02 F6"},
     "FF FF FE 05 82 26 02 03 4F", [512]),
])
def test_sync_read_replies_exact_bytes(three_servos, ctl, method, ids, replies, request_hex, values):
    for i, reply in replies.items():
        three_servos.fault("raw", id=i, data=bytes.fromhex(reply))
    assert getattr(ctl, method)(ids) == values
    assert three_servos.frames() == [request_hex]


@pytest.mark.parametrize("method, request_hex", [
    ("sync_read_id", "FF FF FE 04 82 03 01 77"),
    ("sync_read_model_number", "FF FF FE 04 82 00 02 79"),
    ("sync_read_goal_position", WIRE.sync_read(30, 2, [])),
    ("sync_read_raw_present_position", WIRE.sync_read(36, 2, [])),
    ("sync_read_raw_data", WIRE.sync_read(24, 5, [])),
])
def test_sync_read_of_no_ids_sends_the_instruction_and_returns_empty(bus, ctl, method, request_hex):
    args = ([], 24, 5) if method == "sync_read_raw_data" else ([],)
    assert getattr(ctl, method)(*args) == []
    assert bus.frames() == [request_hex]


def test_sync_read_keeps_duplicates_and_takes_list_subclasses(three_servos, ctl):
    class Ids(list):
        pass

    three_servos.set(1, 25, b"\x01")
    three_servos.set(2, 25, b"\x00")
    assert ctl.sync_read_led(Ids([1, 1, True, 2])) == [1, 1, 1, 0]
    assert three_servos.frames() == [WIRE.sync_read(25, 1, [1, 1, 1, 2])]


def test_sync_read_raw_data(three_servos, ctl):
    for i, data in DATA.items():
        three_servos.set(i, 19, data)
    result = ctl.sync_read_raw_data([2, 3], 19, 2)
    assert result == [DATA[2], DATA[3]] and all(type(r) is bytes for r in result)
    assert three_servos.frames() == [WIRE.sync_read(19, 2, [2, 3])]


def test_sync_read_raw_data_returns_replies_as_they_came(three_servos, ctl):
    three_servos.fault("param_count", id=2, params=b"\x09\x08\x07")
    assert ctl.sync_read_raw_data([1, 2], 0, 1) == [b"\x00", b"\x09\x08\x07"]


@pytest.fixture
def bus251(bus):
    ids = list(range(251))
    bus.reset(ids=ids)
    for i in ids:
        bus.set(i, 3, bytes([i]))
    return bus


def test_sync_read_of_251_ids_fills_the_packet(bus251, ctl):
    ids = list(range(251))
    assert ctl.sync_read_id(ids) == ids
    frames = bus251.frames()
    assert frames == [WIRE.sync_read(3, 1, ids)] and frames[0].startswith("FF FF FE FF 82 03 01")


@pytest.mark.parametrize("call", [
    lambda ctl: ctl.sync_read_led([1, 2, 3]),
    lambda ctl: ctl.sync_read_goal_position([1, 2, 3]),
    lambda ctl: ctl.sync_read_raw_present_position([1, 2, 3]),
    lambda ctl: ctl.sync_read_raw_data([1, 2, 3], 25, 1),
])
@pytest.mark.parametrize("faults, text", [
    # the chain of answers breaks at servo 2: servo 3 never answers either
    ([{"kind": "silence", "id": 2}, {"kind": "silence", "id": 3}], TIMED_OUT),
    # servo 3 answers where servo 2's status is expected
    ([{"kind": "silence", "id": 2}], "Parsing error"),
    ([{"kind": "wrong_id", "id": 2, "reply_id": 3}], "Parsing error"),
    ([{"kind": "bad_checksum", "id": 2}], "Checksum error"),
], ids=["silent-from-2", "silent-2", "wrong_id", "bad_checksum"])
def test_one_failing_reply_in_the_middle_fails_the_whole_sync_read(
        three_servos, ctl, capfd, call, faults, text):
    for fault in faults:
        three_servos.fault(**fault)
    with pytest.raises(RuntimeError) as err:
        call(ctl)
    assert str(err.value) == text
    assert len(three_servos.frames()) == 1
    # What is left of the replies is drained by the next exchange, which works.
    three_servos.set(3, 25, b"\x01")
    assert ctl.sync_read_led([1, 2, 3]) == [0, 0, 1]
    capfd.readouterr()


@pytest.mark.parametrize("method, params, text", [
    ("sync_read_led", b"", "reply has 0 bytes, expected 1"),
    ("sync_read_punch", b"\x01", "reply has 1 bytes, expected 2"),
    ("sync_read_goal_position", b"\x01\x02\x03", "reply has 3 bytes, expected 2"),
    ("sync_read_raw_cw_angle_limit", b"", "reply has 0 bytes, expected 2"),
])
def test_sync_read_reply_of_another_width_is_refused(three_servos, ctl, method, params, text):
    three_servos.fault("param_count", id=2, params=params)
    with pytest.raises(RuntimeError) as err:
        getattr(ctl, method)([1, 2, 3])
    assert str(err.value) == text
    assert ctl.sync_read_led([1, 2, 3]) == [0, 0, 0]


def test_sync_read_with_device_error_bits_yields_values(three_servos, ctl):
    three_servos.set(2, 27, b"\x20")
    three_servos.fault("error_byte", id=2, value=0x01)
    assert ctl.sync_read_ccw_compliance_margin([1, 2]) == [0, 32]


# ---- sync writes ----------------------------------------------------------------------------

@pytest.mark.parametrize("reg", PLAIN_RW, ids=str)
def test_sync_write_plain_register(three_servos, ctl, reg):
    rows = [(3, DATA[3][:reg.size]), (1, DATA[1][:reg.size])]
    values = [int.from_bytes(data, "little") for _, data in rows]
    assert getattr(ctl, f"sync_write_{reg.name}")([3, 1], values) is None
    assert three_servos.frames() == [WIRE.sync_write(reg.addr, reg.size, rows)]
    assert [three_servos.get(i, reg.addr, reg.size) for i in (1, 2, 3)] == [
        DATA[1][:reg.size], bytes(reg.size), DATA[3][:reg.size]]


@pytest.mark.parametrize("reg", PLAIN_RW, ids=str)
def test_sync_write_plain_register_range(bus, ctl, reg):
    write = getattr(ctl, f"sync_write_{reg.name}")
    write([1, 2], [0, reg.top])
    for bad in (reg.top + 1, -1):
        with pytest.raises(OverflowError) as err:
            write([1, 2], [0, bad])
        assert str(err.value) == RANGE_TEXT
    assert bus.frames() == [WIRE.sync_write(reg.addr, reg.size,
                                              [(1, bytes(reg.size)), (2, b"\xff" * reg.size)])]


@pytest.mark.parametrize("method, ids, values, request_hex", [
    ("sync_write_punch", [1, 2], [256, 513], "FF FF FE 0A 83 30 02 01 00 01 02 01 02 3B"),
    ("sync_write_led", [1, 2], [1, 0], "FF FF FE 08 83 19 01 01 01 02 00 58"),
    ("sync_write_torque_enable", [1, 2, 3], [1, 1, 1], "FF FF FE 0A 83 18 01 01 01 02 01 03 01 52"),
    ("sync_write_torque_enable", [1, 2, 3], [10, 20, 30],
     WIRE.instruction(0xFE, SYNC_WRITE, bytes([24, 1, 1, 10, 2, 20, 3, 30]))),
    ("sync_write_moving_speed", [1, 2], [512, 1023], "FF FF FE 0A 83 20 02 01 00 02 02 FF 03 4B"),
    ("sync_write_cw_compliance_margin", [1], [True], WIRE.sync_write(26, 1, [(1, b"\x01")])),
    ("sync_write_ccw_compliance_margin", [1], [False], WIRE.sync_write(27, 1, [(1, b"\x00")])),
    # the broadcast and the highest id are sent as they are
    ("sync_write_id", [254, 255], [3, 4], WIRE.sync_write(3, 1, [(254, b"\x03"), (255, b"\x04")])),
])
def test_sync_write_exact_bytes(bus, ctl, method, ids, values, request_hex):
    assert getattr(ctl, method)(ids, values) is None
    assert bus.frames() == [request_hex]


def test_sync_write_reads_no_status_and_ignores_absent_servos(bus, ctl):
    assert ctl.sync_write_id([7, 8], [3, 4]) is None
    assert bus.frames() == [WIRE.sync_write(3, 1, [(7, b"\x03"), (8, b"\x04")])]


@pytest.mark.parametrize("reg", RADIANS_RW, ids=str)
def test_sync_write_position_register_and_raw_twin(three_servos, ctl, reg):
    assert getattr(ctl, f"sync_write_{reg.name}")([1, 2, 3], [0.0, 1, -1.0]) is None
    assert getattr(ctl, f"sync_write_raw_{reg.name}")(ids=[2, 3], values=[2000, 65535]) is None
    assert three_servos.frames() == [
        WIRE.sync_write(reg.addr, 2, [(1, b"\x00\x02"), (2, b"\xc3\x02"), (3, b"\x3c\x01")]),
        WIRE.sync_write(reg.addr, 2, [(2, b"\xd0\x07"), (3, b"\xff\xff")]),
    ]
    assert [three_servos.get(i, reg.addr, 2) for i in (1, 2, 3)] == [b"\x00\x02", b"\xd0\x07", b"\xff\xff"]


def test_sync_write_conversion_matches_the_reference_values(bus, ctl):
    ids = list(range(1, len(WRITE_EXAMPLES) + 1))
    assert ctl.sync_write_goal_position(ids, [angle for angle, _ in WRITE_EXAMPLES]) is None
    rows = [(i, raw.to_bytes(2, "little")) for i, (_, raw) in zip(ids, WRITE_EXAMPLES)]
    assert bus.frames() == [WIRE.sync_write(30, 2, rows)]


@pytest.mark.parametrize("reg", RADIANS_RW, ids=str)
@pytest.mark.parametrize("ids, values", [
    ([1], [math.nan]),
    ([1, 2, 3], [0.0, math.nan, 1.0]),
    ([1, 2], [0.0, 1.0, math.nan]),       # a surplus value is checked too
], ids=["only", "middle", "surplus"])
def test_sync_write_nan_angle_is_refused_before_sending(bus, ctl, reg, ids, values):
    with pytest.raises(RuntimeError) as err:
        getattr(ctl, f"sync_write_{reg.name}")(ids, values)
    assert str(err.value) == f"{reg.name} value NaN is not a number"
    assert bus.frames() == []


def test_surplus_values_are_converted_but_not_sent(bus, ctl):
    assert ctl.sync_write_torque_enable([1, 2, 3], [1, 1, 1, 0]) is None
    assert ctl.sync_write_goal_position([1], [0.0, -math.inf]) is None
    assert bus.frames() == ["FF FF FE 0A 83 18 01 01 01 02 01 03 01 52",
                             WIRE.sync_write(30, 2, [(1, b"\x00\x02")])]
    with pytest.raises(OverflowError) as err:
        ctl.sync_write_torque_enable([1], [1, 256])
    assert str(err.value) == RANGE_TEXT
    with pytest.raises(TypeError) as err:
        ctl.sync_write_raw_goal_position([1], [1, 1.5])
    assert str(err.value) == NOT_AN_INT
    assert bus.frames() == []


@pytest.mark.parametrize("method, fits", [
    ("sync_write_led", 125),
    ("sync_write_punch", 83),
    ("sync_write_goal_position", 83),
    ("sync_write_raw_ccw_angle_limit", 83),
])
def test_sync_write_up_to_the_packet_limit(bus, ctl, method, fits):
    reg = BY_NAME[method.rsplit("_write_", 1)[1].removeprefix("raw_")]
    value = 0.0 if method == "sync_write_goal_position" else 1
    getattr(ctl, method)(list(range(fits)), [value] * fits)
    [frame] = bus.frames()
    assert len(frame.split()) == 6 + 2 + fits * (1 + reg.size)
    with pytest.raises(ValueError) as err:
        getattr(ctl, method)(list(range(fits + 1)), [value] * (fits + 1))
    assert str(err.value) == too_long(2 + (fits + 1) * (1 + reg.size), 253)
    assert bus.frames() == []


# ---- raw sync write -------------------------------------------------------------------------

def test_sync_write_raw_data(three_servos, ctl):
    data = [b"\x01\x02", bytearray(b"\x03\x04"), [5, 6], (7, 8)]
    assert ctl.sync_write_raw_data([1, 2, 3], 19, data) is None
    assert three_servos.frames() == [WIRE.sync_write(
        19, 2, [(1, b"\x01\x02"), (2, b"\x03\x04"), (3, b"\x05\x06")])]
    assert [three_servos.get(i, 19, 2) for i in (1, 2, 3)] == [b"\x01\x02", b"\x03\x04", b"\x05\x06"]


