"""Vantor2dFocPyController multi-board access on Dynamixel Protocol 1.0: SYNC_READ (0x82) and
SYNC_WRITE (0x83) of scalar, Pid and Vec3d registers, byte for byte on the virtual bus."""
import math
import struct

import pytest

from test_vantor2d_foc import (BY_NAME, F32_R, F32_W, GAINS, INTS_R, INTS_W, NARROWING,
                               NOT_AN_INT, ODD_GAINS, PIDS, RANGE_TEXT, TIMED_OUT, V1, VECS,
                               bits, bus3, f32, foc, names, read_pid)  # noqa: F401
from test_sts3215 import settle
from virtual_bus.protocol import SYNC_READ, SYNC_WRITE, hexstr

TOO_LONG = "packet too long: {} parameter bytes, the protocol allows 253"


def sync_read_frame(addr, length, ids):
    return hexstr(V1.instruction(0xFE, SYNC_READ, bytes([addr, length, *ids])))


def sync_write_frame(addr, length, rows):
    """rows: (id, data) pairs."""
    body = b"".join(bytes([i]) + data for i, data in rows)
    return hexstr(V1.instruction(0xFE, SYNC_WRITE, bytes([addr, length]) + body))


@pytest.fixture
def bus251(bus1):
    bus1.reset(ids=range(251))
    return bus1


# ---- scalar sync reads ----------------------------------------------------------------------

@pytest.mark.parametrize("reg", F32_R + INTS_R, ids=names(F32_R + INTS_R))
def test_sync_read_scalar_register(bus3, foc, reg):
    data = {i: bytes([0xC3, 0xF5, 0x48 + i, 0x40 + i])[:reg.size] for i in (1, 2, 3)}
    for i, d in data.items():
        bus3.set(i, reg.addr, d)
    values = getattr(foc, f"sync_read_{reg.name}")([3, 1, 2])
    assert bus3.frames() == [sync_read_frame(reg.addr, reg.size, [3, 1, 2])]
    if reg.wire == "f32":
        assert values == [f32(data[i]) for i in (3, 1, 2)]
        assert all(type(v) is float for v in values)
    else:
        assert values == [int.from_bytes(data[i], "little") for i in (3, 1, 2)]
        assert all(type(v) is int for v in values)


@pytest.mark.parametrize("method, ids, replies, request_hex, values", [
    ("sync_read_voltage_limit", [1, 2], ["FF FF 01 06 00 00 00 40 41 77", "FF FF 02 06 00 00 00 80 3F 38"],
     "FF FF FE 06 82 0A 04 01 02 68", [12.0, 1.0]),
    ("sync_read_model_number", [5], ["FF FF 05 04 00 5A 01 9B"], "FF FF FE 05 82 00 02 05 73", [346]),
    ("sync_read_motor_a_present_position", [5], ["FF FF 05 06 00 00 00 80 3F 35"],
     "FF FF FE 05 82 53 04 05 1E", [1.0]),
    ("sync_read_torque_enable", [1, 1], ["FF FF 01 03 00 01 FA"] * 2,
     "FF FF FE 06 82 3A 01 01 01 3C", [1, 1]),
])
def test_sync_read_exact_bytes(bus1, foc, method, ids, replies, request_hex, values):
    bus1.reset(ids=sorted(set(ids)))
    for i, reply in zip(ids, replies):
        bus1.fault("raw", id=i, data=bytes.fromhex(reply))
    result = getattr(foc, method)(ids)
    assert result == values and [type(v) for v in result] == [type(v) for v in values]
    assert bus1.frames() == [request_hex]


def test_sync_read_widens_nans_infinities_and_signed_zeros(bus3, foc):
    for i, data in ((1, "00 00 C0 7F"), (2, "00 00 80 FF"), (3, "00 00 00 80")):
        bus3.set(i, 163, bytes.fromhex(data))
    nan, neg_inf, neg_zero = foc.sync_read_debug_float_2([1, 2, 3])
    assert math.isnan(nan) and neg_inf == -math.inf and bits(neg_zero) == bits(-0.0)


@pytest.mark.parametrize("method, request_hex", [
    ("sync_read_id", "FF FF FE 04 82 07 01 73"),
    ("sync_read_motor_a_present_position", "FF FF FE 04 82 53 04 24"),
    ("sync_read_imu_gyro", "FF FF FE 04 82 83 0C EC"),
    ("sync_read_angle_pid", sync_read_frame(38, 12, [])),
])
def test_sync_read_of_no_ids_sends_the_instruction_and_returns_empty(bus1, foc, method, request_hex):
    assert getattr(foc, method)([]) == []
    assert bus1.frames() == [request_hex]


def test_sync_read_of_251_ids_fills_the_packet(bus251, foc):
    ids = list(range(251))
    assert foc.sync_read_id(ids) == [0] * 251   # the bus boards keep their id in memory as 0
    [frame] = bus251.frames()
    assert frame == sync_read_frame(7, 1, ids) and frame.startswith("FF FF FE FF 82 07 01")


@pytest.mark.parametrize("method", ["sync_read_id", "sync_read_voltage_limit",
                                    "sync_read_velocity_pid", "sync_read_imu_acc"])
def test_sync_read_beyond_the_packet_limit_is_refused_before_sending(bus1, foc, method):
    with pytest.raises(ValueError) as err:
        getattr(foc, method)([1] * 252)
    assert str(err.value) == TOO_LONG.format(254)
    assert bus1.frames() == []


# ---- structured sync reads ------------------------------------------------------------------

def test_sync_read_pid_exact_bytes_and_order(bus3, foc):
    bus3.set(3, 18, ODD_GAINS)
    bus3.set(1, 18, GAINS)
    pids = foc.sync_read_velocity_pid([1, 3])
    assert bus3.frames() == ["FF FF FE 06 82 12 0C 01 03 57"]
    assert len(pids) == 2 and pids[0] is not pids[1]
    # each object carries its own board's bytes, in the order of the ids
    foc.write_angle_pid(2, pids[1])
    assert bus3.get(2, 38, 12) == ODD_GAINS
    foc.write_angle_pid(2, pids[0])
    assert bus3.get(2, 38, 12) == GAINS


def test_sync_read_pid_gives_objects_of_the_single_reads_class(bus3, foc):
    [single] = foc.read_angle_pid(1)
    first, second, third = foc.sync_read_angle_pid([3, 1, 3])
    assert type(first) is type(second) is type(third) is type(single)
    assert first != third


@pytest.mark.parametrize("reg", VECS, ids=names(VECS))
def test_sync_read_vec3d_gives_one_dict_per_id(bus3, foc, reg):
    for i in (1, 2):
        bus3.set(i, reg.addr, struct.pack("<3f", i, -i, 0.1))
    result = getattr(foc, f"sync_read_{reg.name}")([2, 1])
    assert bus3.frames() == [sync_read_frame(reg.addr, 12, [2, 1])]
    assert result == [{"x": 2.0, "y": -2.0, "z": 0.10000000149011612},
                      {"x": 1.0, "y": -1.0, "z": 0.10000000149011612}]
    assert [list(d) for d in result] == [["x", "y", "z"]] * 2


def test_sync_read_imu_acc_exact_request(bus3, foc):
    assert foc.sync_read_imu_acc([1, 2]) == [{"x": 0.0, "y": 0.0, "z": 0.0}] * 2
    assert bus3.frames() == ["FF FF FE 06 82 77 0C 01 02 F3"]


# ---- failing sync reads ---------------------------------------------------------------------

@pytest.mark.parametrize("method", ["sync_read_velocity_pid", "sync_read_imu_gyro",
                                    "sync_read_voltage_limit", "sync_read_id"])
@pytest.mark.parametrize("faults, text", [
    ([{"kind": "silence", "id": 2}, {"kind": "silence", "id": 3}], TIMED_OUT),
    ([{"kind": "wrong_id", "id": 2, "reply_id": 3}], "Parsing error"),
], ids=["silent", "wrong_id"])
def test_one_failing_reply_fails_the_whole_sync_read(bus3, foc, method, faults, text):
    for fault in faults:
        bus3.fault(**fault)
    with pytest.raises(RuntimeError) as err:
        getattr(foc, method)([1, 2, 3])
    assert str(err.value) == text
    # Board 3's reply may still be on its way; once it has arrived the next drain discards it.
    settle(bus3)
    assert len(getattr(foc, method)([1, 2, 3])) == 3


@pytest.mark.parametrize("method, params, text", [
    ("sync_read_velocity_pid", bytes(11), "reply has 11 bytes, expected 12"),
    ("sync_read_imu_acc", bytes(13), "reply has 13 bytes, expected 12"),
    ("sync_read_voltage_limit", bytes(12), "reply has 12 bytes, expected 4"),
    ("sync_read_model_number", b"\x01", "reply has 1 bytes, expected 2"),
])
def test_sync_read_reply_of_another_width_is_refused(bus3, foc, method, params, text):
    bus3.fault("param_count", id=2, params=params)
    with pytest.raises(RuntimeError) as err:
        getattr(foc, method)([1, 2, 3])
    assert str(err.value) == text
    # Board 3's reply may still be on its way; once it has arrived the next drain discards it.
    settle(bus3)
    assert len(getattr(foc, method)([1, 2, 3])) == 3


def test_sync_read_with_device_error_bits_yields_values(bus3, foc):
    bus3.set(2, 38, GAINS)
    bus3.fault("error_byte", id=2, value=0x20)
    pids = foc.sync_read_angle_pid([1, 2])
    foc.write_velocity_pid(3, pids[1])
    assert bus3.get(3, 18, 12) == GAINS


@pytest.mark.parametrize("call, exc, text", [
    (lambda c: c.sync_read_velocity_pid((1, 2)), TypeError,
     "argument 'ids': 'tuple' object is not an instance of 'list'"),
    (lambda c: c.sync_read_imu_acc(None), TypeError,
     "argument 'ids': 'None' is not an instance of 'list'"),
    (lambda c: c.sync_read_voltage_limit([1, 256]), OverflowError, RANGE_TEXT),
    (lambda c: c.sync_read_id([-1]), OverflowError, RANGE_TEXT),
    (lambda c: c.sync_read_id(["1"]), TypeError, "'str' object cannot be interpreted as an integer"),
    (lambda c: c.sync_read_id(), TypeError,
     "Vantor2dFocPyController.sync_read_id() missing 1 required positional argument: 'ids'"),
])
def test_sync_read_argument_errors_send_nothing(bus1, foc, call, exc, text):
    with pytest.raises(exc) as err:
        call(foc)
    assert type(err.value) is exc and str(err.value) == text
    assert bus1.frames() == []


# ---- scalar sync writes ---------------------------------------------------------------------

@pytest.mark.parametrize("reg", F32_W, ids=names(F32_W))
def test_sync_write_f32_register(bus3, foc, reg):
    values = [reg.addr + 0.25, -1.5]
    assert getattr(foc, f"sync_write_{reg.name}")([3, 1], values) is None
    rows = [(3, struct.pack("<f", values[0])), (1, struct.pack("<f", values[1]))]
    assert bus3.frames() == [sync_write_frame(reg.addr, 4, rows)]
    assert [bus3.get(i, reg.addr, 4) for i in (1, 2, 3)] == [rows[1][1], bytes(4), rows[0][1]]


@pytest.mark.parametrize("reg", INTS_W, ids=names(INTS_W))
def test_sync_write_integer_register(bus3, foc, reg):
    write = getattr(foc, f"sync_write_{reg.name}")
    assert write([1, 2], [0, 255]) is None
    with pytest.raises(OverflowError) as err:
        write([1, 2], [0, 256])
    assert str(err.value) == RANGE_TEXT
    assert bus3.frames() == [sync_write_frame(reg.addr, 1, [(1, b"\x00"), (2, b"\xff")])]


def test_sync_write_f32_narrows_like_the_single_write(bus1, foc):
    ids = list(range(1, len(NARROWING) + 1))
    assert foc.sync_write_debug_float_1(ids, [value for value, _ in NARROWING]) is None
    rows = [(i, bytes.fromhex(wire)) for i, (_, wire) in zip(ids, NARROWING)]
    assert bus1.frames() == [sync_write_frame(159, 4, rows)]


@pytest.mark.parametrize("method, ids, values, request_hex", [
    ("sync_write_torque_enable", [1, 2], [1, 0], "FF FF FE 08 83 3A 01 01 01 02 00 37"),
    ("sync_write_torque_enable", [1], [True], sync_write_frame(58, 1, [(1, b"\x01")])),
    ("sync_write_voltage_limit", [3], [12.0], "FF FF FE 09 83 0A 04 03 00 00 40 41 E3"),
    ("sync_write_voltage_limit", [1], [3], sync_write_frame(10, 4, [(1, bytes.fromhex("00 00 40 40"))])),
    ("sync_write_system_check", [1, 2], [1, 1], "FF FF FE 08 83 08 01 01 01 02 01 68"),
    ("sync_write_velocity_p_gain", [1, 2], [1.5, -2.0],
     "FF FF FE 0E 83 12 04 01 00 00 C0 3F 02 00 00 00 C0 98"),
    # duplicates and the broadcast id go out as they are
    ("sync_write_temperature_limit", [254, 2, 2], [50.0, 50.0, 50.0],
     sync_write_frame(54, 4, [(i, bytes.fromhex("00 00 48 42")) for i in (254, 2, 2)])),
])
def test_sync_write_exact_bytes(bus1, foc, method, ids, values, request_hex):
    assert getattr(foc, method)(ids, values) is None
    assert bus1.frames() == [request_hex]


def test_sync_write_takes_keywords_and_list_subclasses(bus1, foc):
    class Values(list):
        pass

    assert foc.sync_write_id(values=Values([2]), ids=[1]) is None
    assert bus1.frames() == [sync_write_frame(7, 1, [(1, b"\x02")])]


# ---- Pid sync writes ------------------------------------------------------------------------

def test_sync_write_angle_pid_exact_bytes(bus3, foc):
    a = read_pid(bus3, foc, GAINS, dev_id=1)
    b = read_pid(bus3, foc, struct.pack("<3f", 2.0, 0.0, 0.125), dev_id=2)
    assert foc.sync_write_angle_pid([1, 2], [a, b]) is None
    assert bus3.frames() == ["FF FF FE 1E 83 26 0C 01 00 00 80 3F 00 00 00 3F 00 00 80 3E "
                             "02 00 00 00 40 00 00 00 00 00 00 00 3E F1"]


@pytest.mark.parametrize("target", names(PIDS))
def test_pid_sync_read_and_sync_written_back_keeps_every_bit(bus3, foc, target):
    other = struct.pack("<3I", 0x7FC00001, 0x00000001, 0xFF800000)   # payload, subnormal, -inf
    bus3.set(1, 18, ODD_GAINS)
    bus3.set(2, 18, other)
    pids = foc.sync_read_velocity_pid([1, 2])
    bus3.frames()
    addr = BY_NAME[target].addr
    assert getattr(foc, f"sync_write_{target}")(ids=[2, 3], values=pids) is None
    assert bus3.frames() == [sync_write_frame(addr, 12, [(2, ODD_GAINS), (3, other)])]
    assert [bus3.get(i, addr, 12) for i in (2, 3)] == [ODD_GAINS, other]


@pytest.mark.parametrize("values, text", [
    (lambda p: [p, {}], "'dict' object is not an instance of 'Pid'"),
    (lambda p: [None], "'None' is not an instance of 'Pid'"),
    (lambda p: [p, 1.0], "'float' object is not an instance of 'Pid'"),
    (lambda p: [type(p)], "'type' object is not an instance of 'Pid'"),
    (lambda p: [p, p, "x"], "'str' object is not an instance of 'Pid'"),   # a surplus value too
])
def test_pid_sync_write_refuses_anything_but_pids_and_sends_nothing(bus1, foc, values, text):
    pid = read_pid(bus1, foc, GAINS)
    with pytest.raises(TypeError) as err:
        foc.sync_write_angle_pid([1, 2], values(pid))
    assert type(err.value) is TypeError and str(err.value) == text
    assert bus1.frames() == []


@pytest.mark.parametrize("call, exc, text", [
    (lambda c, p: c.sync_write_angle_pid((1,), [p]), TypeError,
     "argument 'ids': 'tuple' object is not an instance of 'list'"),
    (lambda c, p: c.sync_write_velocity_pid([1], (p,)), TypeError,
     "argument 'values': 'tuple' object is not an instance of 'list'"),
    (lambda c, p: c.sync_write_velocity_pid([1], p), TypeError,
     "argument 'values': 'Pid' object is not an instance of 'list'"),
    # both lists are checked before any element, and every id before any value
    (lambda c, p: c.sync_write_angle_pid((1,), [None]), TypeError,
     "argument 'ids': 'tuple' object is not an instance of 'list'"),
    (lambda c, p: c.sync_write_angle_pid([256], [None]), OverflowError, RANGE_TEXT),
    (lambda c, p: c.sync_write_voltage_limit([1, -1], [50.0, 50.0]), OverflowError, RANGE_TEXT),
    (lambda c, p: c.sync_write_voltage_limit([1], ["1.0"]), TypeError,
     "must be real number, not str"),
    (lambda c, p: c.sync_write_voltage_limit([1], [2**1024]), OverflowError,
     "int too large to convert to float"),
    (lambda c, p: c.sync_write_id([1], [1.0]), TypeError, NOT_AN_INT),
    (lambda c, p: c.sync_write_id([1], (2,)), TypeError,
     "argument 'values': 'tuple' object is not an instance of 'list'"),
    (lambda c, p: c.sync_write_angle_pid([1]), TypeError,
     "Vantor2dFocPyController.sync_write_angle_pid() missing 1 required positional argument: "
     "'values'"),
])
def test_sync_write_argument_errors_send_nothing(bus1, foc, call, exc, text):
    pid = read_pid(bus1, foc, GAINS)
    with pytest.raises(exc) as err:
        call(foc, pid)
    assert type(err.value) is exc and str(err.value) == text
    assert bus1.frames() == []


# ---- sync writes that could never be sent ---------------------------------------------------

SAMPLE = {"velocity_pid": None, "voltage_limit": 1.0, "id": 1, "system_check": 1}


@pytest.mark.parametrize("reg", list(SAMPLE))
@pytest.mark.parametrize("ids, count, text", [
    ([], 0, "sync write needs at least one id"),
    ([], 2, "sync write needs at least one id"),
    ([1, 2], 0, "sync write has 2 ids but only 0 values"),
    ([1, 2, 3], 2, "sync write has 3 ids but only 2 values"),
], ids=["nothing", "no-ids", "no-values", "short"])
def test_sync_write_that_cannot_pair_every_id_is_refused(bus1, foc, reg, ids, count, text):
    value = read_pid(bus1, foc, GAINS) if SAMPLE[reg] is None else SAMPLE[reg]
    with pytest.raises(ValueError) as err:
        getattr(foc, f"sync_write_{reg}")(ids, [value] * count)
    assert str(err.value) == text
    assert bus1.frames() == []


def test_surplus_values_are_checked_but_not_sent(bus1, foc):
    pid = read_pid(bus1, foc, ODD_GAINS)
    assert foc.sync_write_velocity_pid([1], [pid, pid]) is None
    assert foc.sync_write_voltage_limit([1], [1.0, math.nan]) is None
    assert bus1.frames() == [sync_write_frame(18, 12, [(1, ODD_GAINS)]),
                             sync_write_frame(10, 4, [(1, bytes.fromhex("00 00 80 3F"))])]


@pytest.mark.parametrize("method, fits, size", [
    ("sync_write_angle_pid", 19, 12),
    ("sync_write_velocity_i_gain", 50, 4),
    ("sync_write_torque_enable", 125, 1),
])
def test_sync_write_up_to_the_packet_limit(bus1, foc, method, fits, size):
    value = read_pid(bus1, foc, GAINS) if size == 12 else 1
    assert getattr(foc, method)(list(range(fits)), [value] * fits) is None
    [frame] = bus1.frames()
    assert len(frame.split()) == 6 + 2 + fits * (1 + size)
    with pytest.raises(ValueError) as err:
        getattr(foc, method)(list(range(fits + 1)), [value] * (fits + 1))
    assert str(err.value) == TOO_LONG.format(2 + (fits + 1) * (1 + size))
    assert bus1.frames() == []


@pytest.mark.parametrize("call", [
    lambda c, p: c.sync_write_angle_pid([1], [p]),
    lambda c, p: c.sync_write_voltage_limit([1], [0.0]),
])
def test_sync_write_that_cannot_be_sent_raises(bus1, foc, call):
    pid = read_pid(bus1, foc, GAINS)
    bus1.hangup()
    with pytest.raises(RuntimeError) as err:
        call(foc, pid)
    assert str(err.value) == "I/O error"


# ---- raw data -------------------------------------------------------------------------------

def test_sync_raw_data(bus3, foc):
    assert foc.sync_write_raw_data([1, 2], 30, [b"\x01\x02", [3, 4]]) is None
    assert foc.sync_read_raw_data([2, 1], 30, 2) == [b"\x03\x04", b"\x01\x02"]
    assert foc.sync_read_raw_data([], 0, 4) == []
    assert bus3.frames() == [sync_write_frame(30, 2, [(1, b"\x01\x02"), (2, b"\x03\x04")]),
                             sync_read_frame(30, 2, [2, 1]), sync_read_frame(0, 4, [])]


@pytest.mark.parametrize("ids, data, text", [
    ([], [], "sync write needs at least one id"),
    ([1, 2], [b"\x01"], "sync write has 2 ids but only 1 values"),
    ([1, 2], [b"\x01", b"\x01\x02"], "sync write values must all have the same length"),
])
def test_sync_write_raw_data_refusals_send_nothing(bus1, foc, ids, data, text):
    with pytest.raises(ValueError) as err:
        foc.sync_write_raw_data(ids, 30, data)
    assert str(err.value) == text
    assert bus1.frames() == []
