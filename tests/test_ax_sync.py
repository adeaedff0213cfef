"""AxPyController multi-servo access on Dynamixel Protocol 1.0: SYNC_READ (0x82) and
SYNC_WRITE (0x83) with one-byte lengths, byte for byte on the virtual bus."""
import math

import pytest

from test_ax import (BY_NAME, NOT_AN_INT, PLAIN, PLAIN_RW, RADIANS, RADIANS_RW, RANGE_TEXT,
                     READ_EXAMPLES, TIMED_OUT, V1, WRITE_EXAMPLES, ax, bus3, names)  # noqa: F401
from virtual_bus.protocol import SYNC_READ, SYNC_WRITE, hexstr

TOO_LONG = "packet too long: {} parameter bytes, the protocol allows 253"


def sync_read_frame(addr, length, ids):
    return hexstr(V1.instruction(0xFE, SYNC_READ, bytes([addr, length, *ids])))


def sync_write_frame(addr, length, rows):
    """rows: (id, data) pairs."""
    body = b"".join(bytes([i]) + data for i, data in rows)
    return hexstr(V1.instruction(0xFE, SYNC_WRITE, bytes([addr, length]) + body))


# Per servo, bytes that differ in every position and have the top bit set.
DATA = {1: bytes.fromhex("F1 E2"), 2: bytes.fromhex("83 94"), 3: bytes.fromhex("07 A5")}


# ---- sync reads -----------------------------------------------------------------------------

@pytest.mark.parametrize("reg", PLAIN, ids=names(PLAIN))
def test_sync_read_plain_register(bus3, ax, reg):
    for i, data in DATA.items():
        bus3.set(i, reg.addr, data[:reg.size])
    values = getattr(ax, f"sync_read_{reg.name}")([3, 1, 2])
    assert bus3.frames() == [sync_read_frame(reg.addr, reg.size, [3, 1, 2])]
    assert values == [int.from_bytes(DATA[i][:reg.size], "little") for i in (3, 1, 2)]
    assert all(type(v) is int for v in values)


@pytest.mark.parametrize("reg", RADIANS, ids=names(RADIANS))
def test_sync_read_position_register_and_raw_twin(bus3, ax, reg):
    for i, raw in ((1, 0), (2, 512), (3, 1024)):
        bus3.set(i, reg.addr, raw.to_bytes(2, "little"))
    angles = getattr(ax, f"sync_read_{reg.name}")([1, 2, 3])
    raws = getattr(ax, f"sync_read_raw_{reg.name}")(ids=[1, 2, 3])
    assert bus3.frames() == [sync_read_frame(reg.addr, 2, [1, 2, 3])] * 2
    assert angles == [-2.6179938779914944, 0.0, 2.6179938779914944]
    assert all(type(a) is float for a in angles)
    assert raws == [0, 512, 1024]


def test_sync_read_conversion_matches_single_read_bit_for_bit(bus1, ax):
    ids = list(range(1, len(READ_EXAMPLES) + 1))
    bus1.reset(ids=ids)
    for i, (raw, _) in zip(ids, READ_EXAMPLES):
        bus1.set(i, 30, raw.to_bytes(2, "little"))
    angles = ax.sync_read_goal_position(ids)
    assert [a.hex() for a in angles] == [angle.hex() for _, angle in READ_EXAMPLES]
    assert [ax.read_goal_position(i)[0].hex() for i in ids] == [a.hex() for a in angles]
    assert ax.sync_read_raw_goal_position(ids) == [raw for raw, _ in READ_EXAMPLES]


@pytest.mark.parametrize("method, ids, replies, request_hex, values", [
    ("sync_read_id", [1, 2], {1: "01", 2: "02"}, "FF FF FE 06 82 03 01 01 02 72", [1, 2]),
    ("sync_read_punch", [1, 2], {1: "00 01", 2: "FF 00"}, "FF FF FE 06 82 30 02 01 02 44",
     [256, 255]),
    ("sync_read_present_voltage", [1, 2], {1: "7A", 2: "79"}, "FF FF FE 06 82 2A 01 01 02 4B",
     [122, 121]),
    ("sync_read_present_speed", [3], {3: "00 02"}, "FF FF FE 05 82 26 02 03 4F", [512]),
    ("sync_read_present_load", [1], {1: "00 04"}, sync_read_frame(40, 2, [1]), [1024]),
    ("sync_read_max_torque", [2], {2: "FF FF"}, sync_read_frame(14, 2, [2]), [65535]),
    ("sync_read_torque_enable", [1], {1: "01"}, sync_read_frame(24, 1, [1]), [1]),
])
def test_sync_read_exact_bytes(bus3, ax, method, ids, replies, request_hex, values):
    reg = BY_NAME[method[len("sync_read_"):]]
    for i, data in replies.items():
        bus3.set(i, reg.addr, bytes.fromhex(data))
    assert getattr(ax, method)(ids) == values
    assert bus3.frames() == [request_hex]


@pytest.mark.parametrize("method, ids, replies, request_hex, values", [
    ("sync_read_present_voltage", [1, 2], {1: "FF FF 01 03 00 7A 81", 2: "FF FF 02 03 00 79 81"},
     "FF FF FE 06 82 2A 01 01 02 4B", [122, 121]),
    ("sync_read_id", [1, 2], {1: "FF FF 01 03 00 01 FA", 2: "FF FF 02 03 00 02 F8"},
     "FF FF FE 06 82 03 01 01 02 72", [1, 2]),
    ("sync_read_present_speed", [3], {3: "FF FF 03 04 00 00 02 F6"},
     "FF FF FE 05 82 26 02 03 4F", [512]),
])
def test_sync_read_replies_exact_bytes(bus3, ax, method, ids, replies, request_hex, values):
    for i, reply in replies.items():
        bus3.fault("raw", id=i, data=bytes.fromhex(reply))
    assert getattr(ax, method)(ids) == values
    assert bus3.frames() == [request_hex]


@pytest.mark.parametrize("method, request_hex", [
    ("sync_read_id", "FF FF FE 04 82 03 01 77"),
    ("sync_read_model_number", "FF FF FE 04 82 00 02 79"),
    ("sync_read_goal_position", sync_read_frame(30, 2, [])),
    ("sync_read_raw_present_position", sync_read_frame(36, 2, [])),
    ("sync_read_raw_data", sync_read_frame(24, 5, [])),
])
def test_sync_read_of_no_ids_sends_the_instruction_and_returns_empty(bus1, ax, method, request_hex):
    args = ([], 24, 5) if method == "sync_read_raw_data" else ([],)
    assert getattr(ax, method)(*args) == []
    assert bus1.frames() == [request_hex]


def test_sync_read_keeps_duplicates_and_takes_list_subclasses(bus3, ax):
    class Ids(list):
        pass

    bus3.set(1, 25, b"\x01")
    bus3.set(2, 25, b"\x00")
    assert ax.sync_read_led(Ids([1, 1, True, 2])) == [1, 1, 1, 0]
    assert bus3.frames() == [sync_read_frame(25, 1, [1, 1, 1, 2])]


def test_sync_read_raw_data(bus3, ax):
    for i, data in DATA.items():
        bus3.set(i, 19, data)
    result = ax.sync_read_raw_data([2, 3], 19, 2)
    assert result == [DATA[2], DATA[3]] and all(type(r) is bytes for r in result)
    assert bus3.frames() == [sync_read_frame(19, 2, [2, 3])]


def test_sync_read_raw_data_returns_replies_as_they_came(bus3, ax):
    bus3.fault("param_count", id=2, params=b"\x09\x08\x07")
    assert ax.sync_read_raw_data([1, 2], 0, 1) == [b"\x00", b"\x09\x08\x07"]


@pytest.fixture
def bus251(bus1):
    ids = list(range(251))
    bus1.reset(ids=ids)
    for i in ids:
        bus1.set(i, 3, bytes([i]))
    return bus1


def test_sync_read_of_251_ids_fills_the_packet(bus251, ax):
    ids = list(range(251))
    assert ax.sync_read_id(ids) == ids
    frames = bus251.frames()
    assert frames == [sync_read_frame(3, 1, ids)] and frames[0].startswith("FF FF FE FF 82 03 01")


@pytest.mark.parametrize("call", [
    lambda ax: ax.sync_read_id(list(range(252))),
    lambda ax: ax.sync_read_goal_position([1] * 252),
    lambda ax: ax.sync_read_raw_data([1] * 252, 0, 1),
])
def test_sync_read_beyond_the_packet_limit_is_refused_before_sending(bus1, ax, call):
    with pytest.raises(ValueError) as err:
        call(ax)
    assert str(err.value) == TOO_LONG.format(254)
    assert bus1.frames() == []


@pytest.mark.parametrize("call", [
    lambda ax: ax.sync_read_led([1, 2, 3]),
    lambda ax: ax.sync_read_goal_position([1, 2, 3]),
    lambda ax: ax.sync_read_raw_present_position([1, 2, 3]),
    lambda ax: ax.sync_read_raw_data([1, 2, 3], 25, 1),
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
        bus3, ax, capfd, call, faults, text):
    for fault in faults:
        bus3.fault(**fault)
    with pytest.raises(RuntimeError) as err:
        call(ax)
    assert str(err.value) == text
    assert len(bus3.frames()) == 1
    # What is left of the replies is drained by the next exchange, which works.
    bus3.set(3, 25, b"\x01")
    assert ax.sync_read_led([1, 2, 3]) == [0, 0, 1]
    capfd.readouterr()


@pytest.mark.parametrize("ids, text", [
    ([1, 2, 7], TIMED_OUT),
    ([1, 7, 2], "Parsing error"),   # servo 2's status stands where servo 7's belongs
    ([1, 255], TIMED_OUT),          # 255 goes out as it is and its status is awaited
])
def test_missing_servo_in_a_sync_read(bus3, ax, ids, text):
    with pytest.raises(RuntimeError) as err:
        ax.sync_read_led(ids)
    assert str(err.value) == text
    assert bus3.frames() == [sync_read_frame(25, 1, ids)]
    assert ax.sync_read_led([3]) == [0]


@pytest.mark.parametrize("method, params, text", [
    ("sync_read_led", b"", "reply has 0 bytes, expected 1"),
    ("sync_read_punch", b"\x01", "reply has 1 bytes, expected 2"),
    ("sync_read_goal_position", b"\x01\x02\x03", "reply has 3 bytes, expected 2"),
    ("sync_read_raw_cw_angle_limit", b"", "reply has 0 bytes, expected 2"),
])
def test_sync_read_reply_of_another_width_is_refused(bus3, ax, method, params, text):
    bus3.fault("param_count", id=2, params=params)
    with pytest.raises(RuntimeError) as err:
        getattr(ax, method)([1, 2, 3])
    assert str(err.value) == text
    assert ax.sync_read_led([1, 2, 3]) == [0, 0, 0]


def test_sync_read_with_device_error_bits_yields_values(bus3, ax):
    bus3.set(2, 27, b"\x20")
    bus3.fault("error_byte", id=2, value=0x01)
    assert ax.sync_read_ccw_compliance_margin([1, 2]) == [0, 32]


@pytest.mark.parametrize("call, exc, text", [
    (lambda ax: ax.sync_read_id((1, 2)), TypeError,
     "argument 'ids': 'tuple' object is not an instance of 'list'"),
    (lambda ax: ax.sync_read_id(None), TypeError,
     "argument 'ids': 'None' is not an instance of 'list'"),
    (lambda ax: ax.sync_read_goal_position(b"\x01"), TypeError,
     "argument 'ids': 'bytes' object is not an instance of 'list'"),
    (lambda ax: ax.sync_read_id([1, 300]), OverflowError, RANGE_TEXT),
    (lambda ax: ax.sync_read_id([-1]), OverflowError, RANGE_TEXT),
    (lambda ax: ax.sync_read_id([1.0]), TypeError, NOT_AN_INT),
    (lambda ax: ax.sync_read_raw_goal_position([1 << 70]), OverflowError,
     "Python int too large to convert to C long"),
    (lambda ax: ax.sync_read_id(), TypeError,
     "AxPyController.sync_read_id() missing 1 required positional argument: 'ids'"),
    (lambda ax: ax.sync_read_id([1], ids=[1]), TypeError,
     "AxPyController.sync_read_id() got multiple values for argument 'ids'"),
    # list items are converted last: the bad address is reported first
    (lambda ax: ax.sync_read_raw_data(["x"], 300, 1), OverflowError, RANGE_TEXT),
    (lambda ax: ax.sync_read_raw_data((1,), 0, 1), TypeError,
     "argument 'ids': 'tuple' object is not an instance of 'list'"),
])
def test_sync_read_argument_errors_send_nothing(bus1, ax, call, exc, text):
    with pytest.raises(exc) as err:
        call(ax)
    assert type(err.value) is exc and str(err.value) == text
    assert bus1.frames() == []


# ---- sync writes ----------------------------------------------------------------------------

@pytest.mark.parametrize("reg", PLAIN_RW, ids=names(PLAIN_RW))
def test_sync_write_plain_register(bus3, ax, reg):
    rows = [(3, DATA[3][:reg.size]), (1, DATA[1][:reg.size])]
    values = [int.from_bytes(data, "little") for _, data in rows]
    assert getattr(ax, f"sync_write_{reg.name}")([3, 1], values) is None
    assert bus3.frames() == [sync_write_frame(reg.addr, reg.size, rows)]
    assert [bus3.get(i, reg.addr, reg.size) for i in (1, 2, 3)] == [
        DATA[1][:reg.size], bytes(reg.size), DATA[3][:reg.size]]


@pytest.mark.parametrize("reg", PLAIN_RW, ids=names(PLAIN_RW))
def test_sync_write_plain_register_range(bus1, ax, reg):
    write = getattr(ax, f"sync_write_{reg.name}")
    write([1, 2], [0, reg.top])
    for bad in (reg.top + 1, -1):
        with pytest.raises(OverflowError) as err:
            write([1, 2], [0, bad])
        assert str(err.value) == RANGE_TEXT
    assert bus1.frames() == [sync_write_frame(reg.addr, reg.size,
                                              [(1, bytes(reg.size)), (2, b"\xff" * reg.size)])]


@pytest.mark.parametrize("method, ids, values, request_hex", [
    ("sync_write_punch", [1, 2], [256, 513], "FF FF FE 0A 83 30 02 01 00 01 02 01 02 3B"),
    ("sync_write_led", [1, 2], [1, 0], "FF FF FE 08 83 19 01 01 01 02 00 58"),
    ("sync_write_torque_enable", [1, 2, 3], [1, 1, 1], "FF FF FE 0A 83 18 01 01 01 02 01 03 01 52"),
    ("sync_write_torque_enable", [1, 2, 3], [10, 20, 30],
     hexstr(V1.instruction(0xFE, SYNC_WRITE, bytes([24, 1, 1, 10, 2, 20, 3, 30])))),
    ("sync_write_moving_speed", [1, 2], [512, 1023], "FF FF FE 0A 83 20 02 01 00 02 02 FF 03 4B"),
    ("sync_write_cw_compliance_margin", [1], [True], sync_write_frame(26, 1, [(1, b"\x01")])),
    ("sync_write_ccw_compliance_margin", [1], [False], sync_write_frame(27, 1, [(1, b"\x00")])),
    # the broadcast and the highest id are sent as they are
    ("sync_write_id", [254, 255], [3, 4], sync_write_frame(3, 1, [(254, b"\x03"), (255, b"\x04")])),
])
def test_sync_write_exact_bytes(bus1, ax, method, ids, values, request_hex):
    assert getattr(ax, method)(ids, values) is None
    assert bus1.frames() == [request_hex]


def test_sync_write_reads_no_status_and_ignores_absent_servos(bus1, ax):
    assert ax.sync_write_id([7, 8], [3, 4]) is None
    assert bus1.frames() == [sync_write_frame(3, 1, [(7, b"\x03"), (8, b"\x04")])]


def test_sync_write_takes_keywords_and_list_subclasses(bus1, ax):
    class Values(list):
        pass

    assert ax.sync_write_lock(values=Values([1]), ids=[1]) is None
    assert bus1.get(1, 47, 1) == b"\x01"


@pytest.mark.parametrize("reg", RADIANS_RW, ids=names(RADIANS_RW))
def test_sync_write_position_register_and_raw_twin(bus3, ax, reg):
    assert getattr(ax, f"sync_write_{reg.name}")([1, 2, 3], [0.0, 1, -1.0]) is None
    assert getattr(ax, f"sync_write_raw_{reg.name}")(ids=[2, 3], values=[2000, 65535]) is None
    assert bus3.frames() == [
        sync_write_frame(reg.addr, 2, [(1, b"\x00\x02"), (2, b"\xc3\x02"), (3, b"\x3c\x01")]),
        sync_write_frame(reg.addr, 2, [(2, b"\xd0\x07"), (3, b"\xff\xff")]),
    ]
    assert [bus3.get(i, reg.addr, 2) for i in (1, 2, 3)] == [b"\x00\x02", b"\xd0\x07", b"\xff\xff"]


def test_sync_write_conversion_matches_the_reference_values(bus1, ax):
    ids = list(range(1, len(WRITE_EXAMPLES) + 1))
    assert ax.sync_write_goal_position(ids, [angle for angle, _ in WRITE_EXAMPLES]) is None
    rows = [(i, raw.to_bytes(2, "little")) for i, (_, raw) in zip(ids, WRITE_EXAMPLES)]
    assert bus1.frames() == [sync_write_frame(30, 2, rows)]


@pytest.mark.parametrize("reg", RADIANS_RW, ids=names(RADIANS_RW))
@pytest.mark.parametrize("ids, values", [
    ([1], [math.nan]),
    ([1, 2, 3], [0.0, math.nan, 1.0]),
    ([1, 2], [0.0, 1.0, math.nan]),       # a surplus value is checked too
], ids=["only", "middle", "surplus"])
def test_sync_write_nan_angle_is_refused_before_sending(bus1, ax, reg, ids, values):
    with pytest.raises(RuntimeError) as err:
        getattr(ax, f"sync_write_{reg.name}")(ids, values)
    assert str(err.value) == f"{reg.name} value NaN is not a number"
    assert bus1.frames() == []


def test_surplus_values_are_converted_but_not_sent(bus1, ax):
    assert ax.sync_write_torque_enable([1, 2, 3], [1, 1, 1, 0]) is None
    assert ax.sync_write_goal_position([1], [0.0, -math.inf]) is None
    assert bus1.frames() == ["FF FF FE 0A 83 18 01 01 01 02 01 03 01 52",
                             sync_write_frame(30, 2, [(1, b"\x00\x02")])]
    with pytest.raises(OverflowError) as err:
        ax.sync_write_torque_enable([1], [1, 256])
    assert str(err.value) == RANGE_TEXT
    with pytest.raises(TypeError) as err:
        ax.sync_write_raw_goal_position([1], [1, 1.5])
    assert str(err.value) == NOT_AN_INT
    assert bus1.frames() == []


@pytest.mark.parametrize("method, value", [
    ("sync_write_led", 1),
    ("sync_write_punch", 1),
    ("sync_write_goal_position", 0.0),
    ("sync_write_raw_goal_position", 1),
])
@pytest.mark.parametrize("ids, count, text", [
    ([], 0, "sync write needs at least one id"),
    ([], 2, "sync write needs at least one id"),
    ([1, 2], 0, "sync write has 2 ids but only 0 values"),
    ([1, 2, 3], 2, "sync write has 3 ids but only 2 values"),
], ids=["nothing", "no-ids", "no-values", "short"])
def test_sync_write_that_cannot_pair_every_id_is_refused(bus1, ax, method, value, ids, count, text):
    with pytest.raises(ValueError) as err:
        getattr(ax, method)(ids, [value] * count)
    assert str(err.value) == text
    assert bus1.frames() == []


@pytest.mark.parametrize("method, fits", [
    ("sync_write_led", 125),
    ("sync_write_punch", 83),
    ("sync_write_goal_position", 83),
    ("sync_write_raw_ccw_angle_limit", 83),
])
def test_sync_write_up_to_the_packet_limit(bus1, ax, method, fits):
    reg = BY_NAME[method.rsplit("_write_", 1)[1].removeprefix("raw_")]
    value = 0.0 if method == "sync_write_goal_position" else 1
    getattr(ax, method)(list(range(fits)), [value] * fits)
    [frame] = bus1.frames()
    assert len(frame.split()) == 6 + 2 + fits * (1 + reg.size)
    with pytest.raises(ValueError) as err:
        getattr(ax, method)(list(range(fits + 1)), [value] * (fits + 1))
    assert str(err.value) == TOO_LONG.format(2 + (fits + 1) * (1 + reg.size))
    assert bus1.frames() == []


@pytest.mark.parametrize("call, exc, text", [
    (lambda ax: ax.sync_write_led((1,), [1]), TypeError,
     "argument 'ids': 'tuple' object is not an instance of 'list'"),
    (lambda ax: ax.sync_write_led([1], (1,)), TypeError,
     "argument 'values': 'tuple' object is not an instance of 'list'"),
    (lambda ax: ax.sync_write_led([1], None), TypeError,
     "argument 'values': 'None' is not an instance of 'list'"),
    (lambda ax: ax.sync_write_led(range(1), [1]), TypeError,
     "argument 'ids': 'range' object is not an instance of 'list'"),
    # both lists are checked to be lists before any element is looked at
    (lambda ax: ax.sync_write_led((1,), ["bad"]), TypeError,
     "argument 'ids': 'tuple' object is not an instance of 'list'"),
    (lambda ax: ax.sync_write_led([1.0], ("x",)), TypeError,
     "argument 'values': 'tuple' object is not an instance of 'list'"),
    # a bad id is reported before a bad value
    (lambda ax: ax.sync_write_led([256], [256]), OverflowError, RANGE_TEXT),
    (lambda ax: ax.sync_write_led([1, "2"], [1.0, 1]), TypeError,
     "'str' object cannot be interpreted as an integer"),
    (lambda ax: ax.sync_write_led([1], [300]), OverflowError, RANGE_TEXT),
    (lambda ax: ax.sync_write_led([1], [1.0]), TypeError, NOT_AN_INT),
    (lambda ax: ax.sync_write_punch([1], [65536]), OverflowError, RANGE_TEXT),
    (lambda ax: ax.sync_write_goal_position([1], ["0"]), TypeError,
     "must be real number, not str"),
    (lambda ax: ax.sync_write_raw_goal_position([1], [-1]), OverflowError, RANGE_TEXT),
    (lambda ax: ax.sync_write_led([1]), TypeError,
     "AxPyController.sync_write_led() missing 1 required positional argument: 'values'"),
    (lambda ax: ax.sync_write_led([1], [1], [1]), TypeError,
     "AxPyController.sync_write_led() takes 2 positional arguments but 3 were given"),
])
def test_sync_write_argument_errors_send_nothing(bus1, ax, call, exc, text):
    with pytest.raises(exc) as err:
        call(ax)
    assert type(err.value) is exc and str(err.value) == text
    assert bus1.frames() == []


@pytest.mark.parametrize("call", [
    lambda ax: ax.sync_write_led([1], [1]),
    lambda ax: ax.sync_write_goal_position([1], [0.0]),
    lambda ax: ax.sync_write_raw_data([1], 25, [b"\x01"]),
])
def test_sync_write_that_cannot_be_sent_raises(bus1, ax, call):
    bus1.hangup()
    with pytest.raises(RuntimeError) as err:
        call(ax)
    assert str(err.value) == "I/O error"


# ---- raw sync write -------------------------------------------------------------------------

def test_sync_write_raw_data(bus3, ax):
    data = [b"\x01\x02", bytearray(b"\x03\x04"), [5, 6], (7, 8)]
    assert ax.sync_write_raw_data([1, 2, 3], 19, data) is None
    assert bus3.frames() == [sync_write_frame(
        19, 2, [(1, b"\x01\x02"), (2, b"\x03\x04"), (3, b"\x05\x06")])]
    assert [bus3.get(i, 19, 2) for i in (1, 2, 3)] == [b"\x01\x02", b"\x03\x04", b"\x05\x06"]


def test_sync_write_raw_data_up_to_the_packet_limit(bus1, ax):
    assert ax.sync_write_raw_data([1], 0, [bytes(250)]) is None
    assert len(bus1.frames()[0].split()) == 6 + 253
    with pytest.raises(ValueError) as err:
        ax.sync_write_raw_data([1], 0, [bytes(251)])
    assert str(err.value) == TOO_LONG.format(254)
    assert bus1.frames() == []


@pytest.mark.parametrize("ids, data, exc, text", [
    ([], [], ValueError, "sync write needs at least one id"),
    ([], [b"\x01"], ValueError, "sync write needs at least one id"),
    ([1, 2], [b"\x01"], ValueError, "sync write has 2 ids but only 1 values"),
    ([1, 2], [b"\x01", b"\x01\x02"], ValueError, "sync write values must all have the same length"),
    ([1, 2], [b"", b"\x01"], ValueError, "sync write values must all have the same length"),
    ([1], [b"\x01", "x"], TypeError, "'str' object cannot be converted to a list of bytes"),
    ([1], ["x"], TypeError, "'str' object cannot be converted to a list of bytes"),
    ([1], [5], TypeError, "'int' object is not an instance of 'Sequence'"),
    ([1], [[256]], OverflowError, RANGE_TEXT),
    ([1], (b"\x01",), TypeError, "argument 'data': 'tuple' object is not an instance of 'list'"),
    ([300], [b"\x01"], OverflowError, RANGE_TEXT),
])
def test_sync_write_raw_data_refusals_send_nothing(bus1, ax, ids, data, exc, text):
    with pytest.raises(exc) as err:
        ax.sync_write_raw_data(ids, 24, data)
    assert type(err.value) is exc and str(err.value) == text
    assert bus1.frames() == []
