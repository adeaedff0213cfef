"""Sts3215PyController on the Feetech protocol: core methods and single-servo accessors,
checked byte for byte on the virtual bus; its table is model_tables/sts3215.py.

The STS3025-BL and the SM40-BL have the same rows and conversions (with two firmware version
bytes in front), so every case here runs on their classes too.
"""
import contextlib
import io
import math

import pytest

from expect import refused, settle
from models import STS3215, STS_FAMILY, methods

MODEL = STS3215
WIRE = STS3215.wire


@pytest.fixture(params=STS_FAMILY, ids=str)
def model(request):
    """Each case runs on every class of the STS family: one table of rows and conversions."""
    return request.param
TWO_PI = 6.283185307179586


BY_NAME = STS3215.by_name
PLAIN = [reg for reg in STS3215.table if not reg.conversion]
PLAIN_RW = [reg for reg in PLAIN if reg.writable]
CONVERTED = [reg for reg in STS3215.table if reg.conversion]
CONVERTED_RW = [reg for reg in CONVERTED if reg.writable]
SIGN_BIT11 = [reg.name for reg in STS3215.table if reg.conversion == "SignBit11"]
# The Python type of a converted register's value.
VALUE_TYPE = {"goal_position": "float", "goal_speed": "float", "torque_enable": "bool",
              "lock": "bool", "moving": "bool"}


# ---- core methods -------------------------------------------------------------------------

def test_ping_exact_bytes_and_a_device_error_byte_still_answers(bus, ctl):
    bus.fault("error_byte", id=1, value=0x20)
    assert ctl.ping(1) is True
    assert bus.frames() == ["FF FF 01 02 01 FB"]


def test_factory_reset_keeping_nothing_sends_no_parameter(bus, ctl):
    assert ctl.factory_reset(1, False, False) is None
    assert bus.frames() == ["FF FF 01 02 06 F6"]
    assert bus.info(1)["factory_resets"] == [""]


def test_read_raw_data_exact_bytes(bus, ctl):
    bus.set(1, 56, b"\x00\x08")
    assert ctl.read_raw_data(1, 56, 2) == [0, 8]
    assert bus.frames() == ["FF FF 01 04 02 38 02 BE"]


def test_read_raw_data_returns_the_reply_whatever_its_length(bus, ctl):
    bus.fault("param_count", id=1, params=b"\x01\x02\x03")
    assert ctl.read_raw_data(1, 56, 0) == [1, 2, 3]
    assert bus.frames() == ["FF FF 01 04 02 38 00 C0"]


class ListSubclass(list):
    pass


@pytest.mark.parametrize("data", [[0, 8], [False, 8], ListSubclass([0, 8])])
def test_write_raw_data_exact_bytes(bus, ctl, data):
    assert ctl.write_raw_data(1, 42, data) is None
    assert bus.frames() == ["FF FF 01 05 03 2A 00 08 C4"]
    assert bus.get(1, 42, 2) == b"\x00\x08"


def test_write_raw_data_with_no_data_sends_the_address_alone(bus, ctl):
    # The servo answers with an error byte set: still a success.
    assert ctl.write_raw_data(1, 42, []) is None
    assert bus.frames() == ["FF FF 01 03 03 2A CE"]


def test_raw_data_methods_at_the_packet_limit_are_sent(bus, ctl):
    assert ctl.write_raw_data(1, 0, [7] * 252) is None
    assert bus.get(1, 251, 1) == b"\x07"
    assert ctl.sync_read_raw_data([1] * 251, 5, 1) == [b"\x07"] * 251
    assert ctl.sync_write_raw_data([1], 5, [[9] * 250]) is None
    assert [len(bytes.fromhex(f)) for f in bus.frames()] == [259, 259, 259]
    assert bus.get(1, 254, 2) == b"\x09\x00"


def test_sync_read_raw_data_exact_bytes(three_servos, ctl):
    three_servos.set(1, 56, b"\x00\x08")
    three_servos.set(2, 56, b"\x10\x04")
    result = ctl.sync_read_raw_data([1, 2], 56, 2)
    assert result == [b"\x00\x08", b"\x10\x04"]
    assert all(type(r) is bytes for r in result)
    assert three_servos.frames() == ["FF FF FE 06 82 38 02 01 02 3C"]


def test_sync_read_raw_data_of_no_ids_sends_and_reads_nothing(bus, ctl):
    assert ctl.sync_read_raw_data([], 56, 2) == []
    assert bus.frames() == ["FF FF FE 04 82 38 02 41"]


@pytest.mark.parametrize("faults, text", [
    # Servo 3 answers in its turn, where the reply of servo 2 is expected.
    ([{"kind": "silence", "id": 2}], "Parsing error"),
    ([{"kind": "silence", "id": 2}, {"kind": "silence", "id": 3}], "Operation timed out"),
    ([{"kind": "wrong_id", "id": 2, "reply_id": 3}], "Parsing error"),
    ([{"kind": "bad_checksum", "id": 2}], "Checksum error"),
])
def test_sync_read_raw_data_fails_on_a_bad_reply_in_the_middle(three_servos, ctl, faults, text):
    for fault in faults:
        three_servos.fault(**fault)
    with pytest.raises(RuntimeError) as info:
        ctl.sync_read_raw_data([1, 2, 3], 5, 1)
    assert str(info.value) == text
    settle(three_servos)
    assert ctl.sync_read_raw_data([3, 1], 5, 1) == [b"\x00", b"\x00"]
    assert three_servos.frames() == ["FF FF FE 07 82 05 01 01 02 03 6C", "FF FF FE 06 82 05 01 03 01 6F"]


@pytest.mark.parametrize("data", [[[0, 8], [0, 4]], [b"\x00\x08", b"\x00\x04"], [(0, 8), (0, 4)],
                                  [bytearray(b"\x00\x08"), [0, 4]]])
def test_sync_write_raw_data_exact_bytes(three_servos, ctl, data):
    assert ctl.sync_write_raw_data([1, 2], 42, data) is None
    assert three_servos.frames() == ["FF FF FE 0A 83 2A 02 01 00 08 02 00 04 39"]
    assert three_servos.get(1, 42, 2) == b"\x00\x08" and three_servos.get(2, 42, 2) == b"\x00\x04"


def test_sync_write_raw_data_sends_only_the_rows_paired_with_ids(three_servos, ctl):
    assert ctl.sync_write_raw_data([1], 42, [[0, 8], [9, 9], [1, 2, 3]]) is None
    assert three_servos.frames() == ["FF FF FE 07 83 2A 02 01 00 08 42"]


# ---- plain registers ----------------------------------------------------------------------

# Every byte distinct and the top bit set: byte order shows in the value.
PATTERN = bytes.fromhex("F1 E2")


@pytest.mark.parametrize("reg", PLAIN, ids=str)
def test_read_plain_register(bus, ctl, reg):
    bus.set(1, reg.addr, PATTERN[:reg.size])
    value = getattr(ctl, f"read_{reg.name}")(1)
    assert bus.frames() == [WIRE.read(1, reg.addr, reg.size)]
    assert value == [reg.decode(PATTERN[:reg.size])]
    assert type(value) is list and type(value[0]) is int


@pytest.mark.parametrize("method, dev_id, data, value, frame", [
    ("read_model", 1, "09 03", 777, "FF FF 01 04 02 03 02 F3"),
    ("read_id", 1, "01", 1, "FF FF 01 04 02 05 01 F2"),
    ("read_present_current", 3, "E8 03", 1000, "FF FF 03 04 02 45 02 AF"),
    ("read_goal_time", 2, "FF FF", 65535, "FF FF 02 04 02 2C 02 C9"),
    ("read_status", 1, "FF", 255, "FF FF 01 04 02 41 01 B6"),
])
def test_read_exact_bytes(three_servos, ctl, method, dev_id, data, value, frame):
    three_servos.set(dev_id, int(frame.split()[5], 16), bytes.fromhex(data))
    assert getattr(ctl, method)(dev_id) == [value]
    assert three_servos.frames() == [frame]


def test_read_by_keyword_and_with_a_device_error_byte(bus, ctl):
    bus.set(1, 5, b"\x01")
    bus.fault("error_byte", id=1, value=0x20)
    assert ctl.read_id(id=1) == [1]
    assert bus.frames() == ["FF FF 01 04 02 05 01 F2"]


@pytest.mark.parametrize("reg", PLAIN_RW, ids=str)
def test_write_plain_register(bus, ctl, reg):
    value = {"u8": 0xA5, "u16": 0xBEEF}[reg.wire]
    assert getattr(ctl, f"write_{reg.name}")(1, value) is None
    assert bus.frames() == [WIRE.write(1, reg.addr, reg.encode(value))]
    assert bus.get(1, reg.addr, reg.size) == reg.encode(value)


@pytest.mark.parametrize("method, dev_id, value, frame", [
    ("write_torque_limit", 1, 500, "FF FF 01 05 03 30 F4 01 D1"),
    ("write_maximum_acceleration", 3, 258, "FF FF 03 05 03 55 02 01 9C"),
    ("write_id", 1, 2, "FF FF 01 04 03 05 02 F0"),
    ("write_goal_time", 1, 65535, "FF FF 01 05 03 2C FF FF CC"),
    ("write_mode", 2, 0, "FF FF 02 04 03 21 00 D5"),
])
def test_write_exact_bytes(three_servos, ctl, method, dev_id, value, frame):
    assert getattr(ctl, method)(dev_id, value) is None
    assert three_servos.frames() == [frame]


def test_write_to_a_silent_servo_times_out_and_the_next_write_works(bus, ctl):
    bus.fault("silence", id=1)
    with pytest.raises(RuntimeError) as info:
        ctl.write_mode(1, 1)
    assert str(info.value) == "Operation timed out"
    assert ctl.write_mode(1, 0) is None
    assert bus.frames() == ["FF FF 01 04 03 21 01 D5", "FF FF 01 04 03 21 00 D6"]


def test_checksum_mismatch_prints_one_line_on_stdout(bus, ctl, capfd):
    bus.set(1, 5, b"\x01")
    bus.fault("bad_checksum", id=1)
    capfd.readouterr()
    # The line goes to file descriptor 1 itself, not through Python's sys.stdout.
    python_stdout = io.StringIO()
    with contextlib.redirect_stdout(python_stdout), pytest.raises(RuntimeError) as info:
        ctl.read_id(1)
    assert str(info.value) == "Checksum error"
    assert python_stdout.getvalue() == ""
    # The reply FF FF 01 03 00 01 FA came back with FB as its checksum.
    assert capfd.readouterr().out == \
        "read crc: 251, computed crc: 250 data: [255, 255, 1, 3, 0, 1, 251]\n"
    assert bus.frames() == ["FF FF 01 04 02 05 01 F2"]


@pytest.mark.parametrize("fault, text", [
    ({"kind": "wrong_id", "reply_id": 2}, "Parsing error"),
    ({"kind": "bad_header"}, "Parsing error"),
    ({"kind": "raw", "data": bytes.fromhex("FF FF 01 01 FD")}, "Parsing error"),
    ({"kind": "truncated", "n": 1}, "Operation timed out"),
    ({"kind": "param_count", "params": b"\x01"}, "reply has 1 bytes, expected 2"),
    ({"kind": "param_count", "params": b"\x01\x02\x03"}, "reply has 3 bytes, expected 2"),
])
def test_bad_replies_raise_and_the_next_call_works(bus, ctl, fault, text):
    bus.fault(id=1, **fault)
    with pytest.raises(RuntimeError) as info:
        ctl.read_goal_time(1)
    assert str(info.value) == text
    settle(bus)
    bus.set(1, 44, b"\x10\x00")
    assert ctl.read_goal_time(1) == [16]
    assert bus.frames() == ["FF FF 01 04 02 2C 02 CA"] * 2


# ---- converted registers ------------------------------------------------------------------

CONVERTED_READS = [
    ("goal_position", 2048, 0.0),
    ("goal_position", 0, -3.141592653589793),
    ("goal_position", 4096, 3.141592653589793),
    ("goal_position", 84, -3.012738267407399),
    ("goal_position", 32767, 47.12235582305901),
    ("goal_position", -32768, -53.40707511102649),
    ("goal_position", -1, -3.143126634377679),
    ("goal_speed", 0x0FFF, 6.283185307179586),
    ("goal_speed", 11, 0.016877909250055053),
    ("goal_speed", 0xFFFF, -50.27622294514127),
    ("goal_speed", 0x8000, -0.0),
    ("goal_speed", 1, 0.0015343553863686413),
    ("present_speed", 0x8000, 0),
    ("present_speed", 0x8005, -5),
    ("present_speed", 0x7FFF, 32767),
    ("present_speed", 0xFFFF, -32767),
    ("present_load", 0x0400, 0),
    ("present_load", 0x0401, -1),
    ("present_load", 0x0805, 5),
    ("present_load", 0x07FF, -1023),
    ("present_load", 0xFFFF, -1023),
    ("present_load", 0xF800, 0),
    ("present_position", 0x1234, 0x234),
    ("present_position", 0xFFFF, 4095),
    ("torque_enable", 2, True),
    ("lock", 0, False),
    ("moving", 0xFF, True),
    *[(name, raw, value) for name in SIGN_BIT11 for raw, value in [
        (0x07FF, 2047), (0x0800, 0), (0x0801, -1), (0x0FFF, -2047), (0x1000, 2048),
        (0x17FF, 4095), (0x1800, -2048), (0x1FFF, -4095), (0x2000, 0), (0x2ABC, 2748),
        (0xFFFF, 4095)]],
]


@pytest.mark.parametrize("name, raw, value", CONVERTED_READS)
def test_converted_read_and_its_raw_twin(bus, ctl, name, raw, value):
    reg = BY_NAME[name]
    bus.set(1, reg.addr, reg.encode(raw))
    converted = getattr(ctl, f"read_{name}")(1)
    raw_value = getattr(ctl, f"read_raw_{name}")(1)
    assert converted == [value]
    assert type(converted[0]).__name__ == VALUE_TYPE.get(name, "int")
    if isinstance(value, float):
        assert math.copysign(1.0, converted[0]) == math.copysign(1.0, value)
    assert raw_value == [raw] and type(raw_value[0]) is int
    assert bus.frames() == [WIRE.read(1, reg.addr, reg.size)] * 2


@pytest.mark.parametrize("method, dev_id, value, frame", [
    ("write_goal_position", 1, 0.0, "FF FF 01 05 03 2A 00 08 C4"),
    ("write_goal_speed", 1, -1.0, "FF FF 01 05 03 2E 8B 82 BB"),
    ("write_torque_enable", 1, True, "FF FF 01 04 03 28 01 CE"),
    ("write_offset", 2, -3000, "FF FF 02 05 03 1F B8 1B 03"),
])
def test_converted_write_exact_bytes(three_servos, ctl, method, dev_id, value, frame):
    assert getattr(ctl, method)(dev_id, value) is None
    assert three_servos.frames() == [frame]


CONVERTED_WRITES = [
    ("goal_position", 0.0, 2048),
    ("goal_position", 3.141592653589793, 4096),
    ("goal_position", -3.141592653589793, 0),
    ("goal_position", 1.0, 2699),
    ("goal_position", 100.0, 32767),
    ("goal_position", -100.0, -32768),
    ("goal_position", math.inf, 32767),
    ("goal_position", -math.inf, -32768),
    ("goal_position", 0, 2048),
    ("goal_speed", 1.0, 651),
    ("goal_speed", -1.0, 0x828B),
    ("goal_speed", 3.141592653589793, 2047),
    ("goal_speed", -0.0, 0),
    ("goal_speed", -1e-9, 0x8000),
    ("goal_speed", 50.27622294514127, 32767),
    ("goal_speed", -50.0, 0xFF4A),
    ("torque_enable", True, 1),
    ("torque_enable", False, 0),
    ("lock", False, 0),
    ("lock", True, 1),
    *[(name, value, raw) for name in SIGN_BIT11 for value, raw in [
        (0, 0), (1, 1), (-1, 0x801), (-100, 0x864), (2047, 0x7FF), (-2047, 0xFFF),
        (2048, 0x1000), (-2048, 0x1800), (3000, 0x13B8), (-3000, 0x1BB8), (4095, 0x17FF),
        (-4095, 0x1FFF)]],
]


@pytest.mark.parametrize("name, value, raw", CONVERTED_WRITES)
def test_converted_write_and_its_raw_twin_send_the_same_bytes(bus, ctl, name, value,
                                                              raw):
    reg = BY_NAME[name]
    assert getattr(ctl, f"write_{name}")(1, value) is None
    assert getattr(ctl, f"write_raw_{name}")(1, raw) is None
    assert bus.frames() == [WIRE.write(1, reg.addr, reg.encode(raw))] * 2
    assert bus.get(1, reg.addr, reg.size) == reg.encode(raw)


@pytest.mark.parametrize("name, value, text", [
    ("goal_speed", 100.0, "goal_speed value 65173 out of range [-32767, 32767]"),
    ("goal_speed", -100.0, "goal_speed value 65173 out of range [-32767, 32767]"),
    ("goal_speed", 60.0, "goal_speed value 39104 out of range [-32767, 32767]"),
    ("goal_speed", math.nextafter(50.27622294514127, math.inf),
     "goal_speed value 32767 out of range [-32767, 32767]"),
    ("goal_speed", math.nan, "goal_speed value 0 out of range [-32767, 32767]"),
    ("goal_speed", math.inf, "goal_speed value 9223372036854775807 out of range [-32767, 32767]"),
    ("goal_speed", -math.inf, "goal_speed value 9223372036854775807 out of range [-32767, 32767]"),
    ("offset", 4096, "offset value 4096 out of range [-4095, 4095]"),
    ("offset", -4096, "offset value -4096 out of range [-4095, 4095]"),
    ("max_angle_limit", -5000, "offset value -5000 out of range [-4095, 4095]"),
    ("min_angle_limit", 2**31 - 1, "offset value 2147483647 out of range [-4095, 4095]"),
    ("goal_position", math.nan, "goal_position value NaN is not a number"),
])
def test_converted_write_refuses_a_value_without_sending(bus, ctl, name, value, text):
    refused(bus, lambda: getattr(ctl, f"write_{name}")(1, value), RuntimeError, text)
    # The controller is usable at once.
    assert getattr(ctl, f"write_{name}")(1, 0) is None
    assert len(bus.frames()) == 1


@pytest.mark.parametrize("write, raw, read, value", [
    ("write_raw_torque_enable", 2, "read_torque_enable", True),
    ("write_raw_offset", 0x2000, "read_offset", 0),
    ("write_raw_goal_speed", 0x8000, "read_goal_speed", -0.0),
    ("write_raw_goal_position", -1, "read_raw_goal_position", -1),
])
def test_raw_write_is_sent_unchanged_and_reads_back_converted(bus, ctl, write, raw, read,
                                                              value):
    getattr(ctl, write)(1, raw)
    result = getattr(ctl, read)(1)
    assert result == [value]
    assert str(result[0]) == str(value)   # -0.0 keeps its sign


def test_written_speed_reads_back_truncated(bus, ctl):
    ctl.write_goal_speed(1, 1.0)
    assert ctl.read_goal_speed(1) == [651 * TWO_PI / 4095.0]


def test_the_class_has_209_methods():
    assert len(methods(STS3215)) == 209


def test_the_bl_classes_add_two_firmware_bytes_and_have_214_methods(model):
    table = model.table
    if model is STS3215:
        assert len(table) == 46 and table[0].name == "model"
        return
    assert [(r.name, r.addr, r.size, r.wire, r.access) for r in table[:2]] == [
        ("firmware_main_version", 0, 1, "u8", "R"), ("firmware_sub_version", 1, 1, "u8", "R")]
    assert table[2:] == STS3215.table and len(table) == 48
    assert len(methods(model)) == 213    # and the constructor
    assert sum(r.conversion is not None for r in table) == 11


def test_the_firmware_versions_are_two_bytes_read_one_by_one(bus, ctl, model):
    names = ("firmware_main_version", "firmware_sub_version")
    if model is STS3215:
        assert not any(hasattr(ctl, prefix + name) for name in names
                       for prefix in ("read_", "sync_read_"))
        return
    bus.set(1, 0, b"\x03\x0a\x00\x09\x01")
    assert ctl.read_firmware_main_version(1) == [3]
    assert ctl.read_firmware_sub_version(1) == [10]
    assert ctl.read_raw_data(1, 0, 2) == [3, 10]
    assert ctl.read_model(1) == [265]
    assert ctl.sync_read_firmware_sub_version([1]) == [10]
    assert bus.frames() == [WIRE.read(1, 0, 1), WIRE.read(1, 1, 1), WIRE.read(1, 0, 2),
                            WIRE.read(1, 3, 2), WIRE.sync_read(1, 1, [1])]
    for name in names:
        assert not hasattr(ctl, "write_" + name) and not hasattr(ctl, "read_raw_" + name)
