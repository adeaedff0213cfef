"""AxPyController on Dynamixel Protocol 1.0: core methods and single-servo accessors,
checked byte for byte on the virtual bus; its table is model_tables/ctl.py.
"""
import io
import math
import sys

import pytest

import kestrix
from conftest import open_controller
from expect import RANGE_TEXT
from models import AX

MODEL = AX
WIRE = AX.wire

SPAN = 5.235987755982989        # 300 degrees in radians, the double nearest to 5π/3
HALF_SPAN = 2.6179938779914944  # exactly SPAN / 2


BY_NAME = AX.by_name
PLAIN = [reg for reg in AX.table if not reg.radians]
PLAIN_RW = [reg for reg in PLAIN if reg.writable]
RADIANS = [reg for reg in AX.table if reg.radians]
RADIANS_RW = [reg for reg in RADIANS if reg.writable]

# The position conversion's reference values: raw steps -> radians, bit for bit.
READ_EXAMPLES = [
    (512, 0.0),
    (0, -2.6179938779914944),
    (1, -2.6128806086985423),
    (61, -2.3060844511214142),
    (513, 0.005113269292952083),
    (1023, 2.6128806086985423),
    (1024, 2.6179938779914944),
    (65535, 332.48010923562686),
]
# Radians -> raw steps: truncated, saturated at the register's 16 bits, never refused.
WRITE_EXAMPLES = [
    (0.0, 512),
    (-0.0, 512),
    (1.0, 707),
    (-1.0, 316),
    (1.5707963267948966, 819),
    (-1.5707963267948966, 204),
    (2.6179938779914944, 1024),
    (math.pi, 1126),
    (-2.6128806086985423, 0),
    (-2.6179938779914944, 0),
    (-10.0, 0),
    (-math.inf, 0),
    (332.48010923562686, 65535),
    (1000.0, 65535),
    (math.inf, 65535),
]


# ---- core methods ---------------------------------------------------------------------------

def test_ping_answered(bus, ctl):
    assert ctl.ping(1) is True
    assert bus.frames() == ["FF FF 01 02 01 FB"]


def test_reboot(bus, ctl):
    assert ctl.reboot(1) is True
    assert bus.frames() == ["FF FF 01 02 08 F4"]
    assert bus.info(1)["reboots"] == 1
    assert ctl.reboot(9) is False


def test_factory_reset_without_keeping_anything(bus, ctl):
    assert ctl.factory_reset(1, False, False) is None
    assert ctl.factory_reset(id=1, conserve_id_and_baudrate=False, conserve_id_only=False) is None
    assert bus.frames() == ["FF FF 01 02 06 F6"] * 2
    assert bus.info(1)["factory_resets"] == ["", ""]


def test_read_raw_data(bus, ctl):
    bus.set(1, 19, bytes.fromhex("0A 0B 0C"))
    assert ctl.read_raw_data(1, 19, 3) == [10, 11, 12]
    assert ctl.read_raw_data(id=1, addr=19, length=0) == []
    assert bus.frames() == [WIRE.read(1, 19, 3), WIRE.read(1, 19, 0)]


def test_write_raw_data(bus, ctl):
    assert ctl.write_raw_data(1, 48, [0x20, 0x01]) is None
    assert bus.frames() == ["FF FF 01 05 03 30 20 01 A5"]
    assert bus.get(1, 48, 2) == b"\x20\x01"


def test_write_raw_data_up_to_the_packet_limit(bus, ctl):
    data = bytes(range(252))
    assert ctl.write_raw_data(1, 0, list(data)) is None
    frames = bus.frames()
    assert frames == [WIRE.write(1, 0, data)] and frames[0].startswith("FF FF 01 FF 03 00 00 01")
    assert bus.get(1, 0, 252) == data


# ---- single-servo reads of plain registers --------------------------------------------------

# Every byte differs and the top bit is set, so byte order and signedness both show.
PATTERN = bytes.fromhex("F1 E2")


@pytest.mark.parametrize("reg", PLAIN, ids=str)
def test_read_plain_register(bus, ctl, reg):
    data = PATTERN[:reg.size]
    bus.set(1, reg.addr, data)
    value = getattr(ctl, f"read_{reg.name}")(1)
    assert bus.frames() == [WIRE.read(1, reg.addr, reg.size)]
    assert value == [int.from_bytes(data, "little")]
    assert type(value[0]) is int


@pytest.mark.parametrize("method, request_hex, reply_params, value", [
    ("read_id", "FF FF 01 04 02 03 01 F4", "01", 1),
    ("read_model_number", "FF FF 01 04 02 00 02 F6", "34 12", 4660),
    ("read_punch", "FF FF 01 04 02 30 02 C6", "FF 03", 1023),
    ("read_present_voltage", "FF FF 01 04 02 2A 01 CD", "7A", 122),
    # no bit of a word is a direction or a sign
    ("read_present_load", "FF FF 01 04 02 28 02 CE", "00 04", 1024),
    ("read_present_speed", "FF FF 01 04 02 26 02 D0", "FF 07", 2047),
    ("read_moving_speed", "FF FF 01 04 02 20 02 D6", "FF FF", 65535),
])
def test_read_exact_bytes(bus, ctl, method, request_hex, reply_params, value):
    reg = BY_NAME[method[len("read_"):]]
    bus.set(1, reg.addr, bytes.fromhex(reply_params))
    assert getattr(ctl, method)(1) == [value]
    assert bus.frames() == [request_hex]


@pytest.mark.parametrize("call, reply_hex, request_hex, result", [
    (lambda ctl: ctl.read_id(id=1), "FF FF 01 03 00 01 FA", "FF FF 01 04 02 03 01 F4", [1]),
    (lambda ctl: ctl.read_present_voltage(1), "FF FF 01 03 00 7A 81", "FF FF 01 04 02 2A 01 CD",
     [122]),
    (lambda ctl: ctl.write_torque_enable(1, 1), "FF FF 01 02 00 FC", "FF FF 01 04 03 18 01 DE",
     None),
])
def test_reply_exact_bytes(bus, ctl, call, reply_hex, request_hex, result):
    bus.fault("raw", data=bytes.fromhex(reply_hex))
    assert call(ctl) == result
    assert bus.frames() == [request_hex]


def test_torque_enable_is_a_plain_integer(bus, ctl):
    bus.set(1, 24, b"\x02")
    assert ctl.read_torque_enable(1) == [2]
    assert ctl.write_torque_enable(1, 1) is None
    assert ctl.write_torque_enable(1, True) is None
    assert bus.frames() == [WIRE.read(1, 24, 1), "FF FF 01 04 03 18 01 DE",
                             "FF FF 01 04 03 18 01 DE"]


@pytest.mark.parametrize("dev_id", [0, 253])
def test_any_unicast_id_is_sent_as_given(bus, dev_id):
    bus.reset(ids=(dev_id,))
    ctl = open_controller(kestrix.AxPyController, bus)
    bus.set(dev_id, 25, b"\x01")
    assert ctl.read_led(dev_id) == [1]
    assert bus.frames() == [WIRE.read(dev_id, 25, 1)]


# ---- single-servo writes of plain registers -------------------------------------------------

@pytest.mark.parametrize("reg", PLAIN_RW, ids=str)
def test_write_plain_register(bus, ctl, reg):
    data = bytes.fromhex("5A A5")[:reg.size]
    value = int.from_bytes(data, "little")
    assert getattr(ctl, f"write_{reg.name}")(1, value) is None
    assert bus.frames() == [WIRE.write(1, reg.addr, data)]
    assert bus.get(1, reg.addr, reg.size) == data


@pytest.mark.parametrize("reg", PLAIN_RW, ids=str)
def test_write_plain_register_range(bus, ctl, reg):
    write = getattr(ctl, f"write_{reg.name}")
    write(1, 0)
    write(id=1, value=reg.top)
    for bad in (reg.top + 1, -1):
        with pytest.raises(OverflowError) as err:
            write(1, bad)
        assert str(err.value) == RANGE_TEXT
    assert bus.frames() == [WIRE.write(1, reg.addr, bytes(reg.size)),
                             WIRE.write(1, reg.addr, b"\xff" * reg.size)]


@pytest.mark.parametrize("method, args, request_hex", [
    ("write_punch", (1, 288), "FF FF 01 05 03 30 20 01 A5"),
    ("write_torque_enable", (1, 1), "FF FF 01 04 03 18 01 DE"),
    ("write_cw_compliance_slope", (1, 0), WIRE.write(1, 28, b"\x00")),
    ("write_cw_compliance_slope", (1, 255), WIRE.write(1, 28, b"\xff")),
    ("write_led", (1, False), WIRE.write(1, 25, b"\x00")),
])
def test_write_exact_bytes(bus, ctl, method, args, request_hex):
    assert getattr(ctl, method)(*args) is None
    assert bus.frames() == [request_hex]


# ---- position registers ---------------------------------------------------------------------

@pytest.mark.parametrize("reg", RADIANS, ids=str)
def test_converting_read_and_raw_twin_send_the_same_read(bus, ctl, reg):
    bus.set(1, reg.addr, (768).to_bytes(2, "little"))
    angle = getattr(ctl, f"read_{reg.name}")(1)
    raw = getattr(ctl, f"read_raw_{reg.name}")(1)
    assert bus.frames() == [WIRE.read(1, reg.addr, 2)] * 2
    # scaled first, offset last: (768 - 512) * SPAN / 1024 would end in ...472
    assert angle == [1.308996938995747] and type(angle[0]) is float
    assert raw == [768] and type(raw[0]) is int


@pytest.mark.parametrize("method, request_hex", [
    ("read_goal_position", "FF FF 01 04 02 1E 02 D8"),
    ("read_cw_angle_limit", "FF FF 01 04 02 06 02 F0"),
])
def test_converting_read_exact_bytes(bus, ctl, method, request_hex):
    bus.set(1, BY_NAME[method[len("read_"):]].addr, b"\x00\x02")
    assert getattr(ctl, method)(1) == [0.0]
    assert bus.frames() == [request_hex]


@pytest.mark.parametrize("raw, angle", READ_EXAMPLES, ids=[str(r) for r, _ in READ_EXAMPLES])
def test_position_read_conversion_is_bit_exact(bus, ctl, raw, angle):
    bus.set(1, 36, raw.to_bytes(2, "little"))
    [value] = ctl.read_present_position(1)
    assert value.hex() == angle.hex()


@pytest.mark.parametrize("angle, raw", WRITE_EXAMPLES, ids=[repr(a) for a, _ in WRITE_EXAMPLES])
def test_position_write_conversion_truncates_and_saturates(bus, ctl, angle, raw):
    assert ctl.write_goal_position(1, angle) is None
    assert bus.frames() == [WIRE.write(1, 30, raw.to_bytes(2, "little"))]


@pytest.mark.parametrize("reg", RADIANS_RW, ids=str)
def test_converting_write_and_raw_twin(bus, ctl, reg):
    assert getattr(ctl, f"write_{reg.name}")(1, 1) is None         # an int is an angle too
    assert getattr(ctl, f"write_raw_{reg.name}")(1, 2000) is None
    assert getattr(ctl, f"write_raw_{reg.name}")(id=1, value=65535) is None
    assert bus.frames() == [WIRE.write(1, reg.addr, bytes.fromhex("C3 02")),
                             WIRE.write(1, reg.addr, bytes.fromhex("D0 07")),
                             WIRE.write(1, reg.addr, bytes.fromhex("FF FF"))]
    assert bus.get(1, reg.addr, 2) == b"\xff\xff"


@pytest.mark.parametrize("reg", RADIANS_RW, ids=str)
def test_nan_angle_is_refused_before_sending(bus, ctl, reg):
    with pytest.raises(RuntimeError) as err:
        getattr(ctl, f"write_{reg.name}")(1, math.nan)
    assert str(err.value) == f"{reg.name} value NaN is not a number"
    assert bus.frames() == []
    assert bus.get(1, reg.addr, 2) == b"\x00\x00"


def test_reading_and_writing_back_never_climbs(bus, ctl):
    came_back_lower = []
    for raw in range(1024):
        bus.set(1, 30, raw.to_bytes(2, "little"))
        [angle] = ctl.read_goal_position(1)
        ctl.write_goal_position(1, angle)
        back = int.from_bytes(bus.get(1, 30, 2), "little")
        assert back in (raw, raw - 1)
        if back != raw:
            came_back_lower.append(raw)
    bus.frames()
    assert len(came_back_lower) == 139
    assert came_back_lower[:8] == [1, 2, 3, 4, 9, 10, 11, 12]
    assert not {0, 511, 512, 513, 1023} & set(came_back_lower)


# ---- the broadcast id -----------------------------------------------------------------------

@pytest.mark.parametrize("call, addr, data", [
    (lambda ctl: ctl.write_led(254, 1), 25, b"\x01"),
    (lambda ctl: ctl.write_punch(254, 0x1234), 48, b"\x34\x12"),
    (lambda ctl: ctl.write_goal_position(254, 0.0), 30, b"\x00\x02"),
    (lambda ctl: ctl.write_raw_cw_angle_limit(254, 1023), 6, b"\xff\x03"),
    (lambda ctl: ctl.write_raw_data(254, 19, [7, 8]), 19, b"\x07\x08"),
])
def test_write_to_broadcast_id_reads_no_status(three_servos, ctl, call, addr, data):
    # Nobody answers a broadcast: waiting for a status would always end in a time-out.
    assert call(ctl) is None
    assert three_servos.frames() == [WIRE.write(254, addr, data)]
    assert [three_servos.get(i, addr, len(data)) for i in (1, 2, 3)] == [data] * 3


# ---- replies that fail ----------------------------------------------------------------------

def test_checksum_mismatch_prints_one_line_on_standard_output(bus, ctl, capfd):
    bus.fault("raw", data=bytes.fromhex("FF FF 01 02 00 FA"))
    with pytest.raises(RuntimeError) as err:
        ctl.write_led(1, 1)
    assert str(err.value) == "Checksum error"
    assert capfd.readouterr().out == "read crc: 250, computed crc: 252 data: [255, 255, 1, 2, 0, 250]\n"


def test_checksum_mismatch_line_bypasses_python_sys_stdout(bus, ctl, capfd, monkeypatch):
    # The line is written to file descriptor 1 itself: a program that redirects
    # sys.stdout still sees it on the process's standard output.
    python_stdout = io.StringIO()
    monkeypatch.setattr(sys, "stdout", python_stdout)
    bus.fault("bad_checksum")
    with pytest.raises(RuntimeError) as err:
        ctl.read_led(1)
    assert str(err.value) == "Checksum error"
    assert python_stdout.getvalue() == ""
    assert capfd.readouterr().out == "read crc: 252, computed crc: 251 data: [255, 255, 1, 3, 0, 0, 252]\n"


def test_checksum_mismatch_line_shows_every_byte_of_a_read_reply(bus, ctl, capfd):
    bus.set(1, 30, b"\x00\x02")
    bus.fault("bad_checksum")
    assert ctl.ping(1) is False
    assert capfd.readouterr().out == "read crc: 253, computed crc: 252 data: [255, 255, 1, 2, 0, 253]\n"
    bus.fault("bad_checksum")
    with pytest.raises(RuntimeError):
        ctl.read_goal_position(1)
    assert capfd.readouterr().out == (
        "read crc: 249, computed crc: 248 data: [255, 255, 1, 4, 0, 0, 2, 249]\n")


def test_device_error_bits_are_no_failure(bus, ctl):
    bus.set(1, 36, b"\x00\x04")
    bus.fault("error_byte", value=0x7F, count=3)
    assert ctl.read_present_position(1) == [HALF_SPAN]
    assert ctl.write_led(1, 1) is None
    assert ctl.write_goal_position(1, 0.0) is None
    assert bus.get(1, 30, 2) == b"\x00\x02"


def test_stale_input_is_drained_before_sending(bus, ctl):
    bus.stale(bytes.fromhex("FF FF 01 03 00 09 F2"))
    bus.set(1, 25, b"\x01")
    assert ctl.read_led(1) == [1]
    assert bus.frames() == [WIRE.read(1, 25, 1)]
