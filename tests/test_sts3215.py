"""Sts3215PyController on the Feetech protocol: core methods, single-servo accessors, the
method table and the stub, checked byte for byte on the virtual bus.

The STS3215 control table below is the reference test_sts3215_sync.py imports too.
"""
import ast
import contextlib
import gc
import io
import inspect
import math
from pathlib import Path

import pytest

import kestrix
from conftest import hold_controller
from registers import row
from virtual_bus.protocol import CODECS, READ, WRITE, hexstr

FT = CODECS["feetech"]
RANGE_TEXT = "out of range integral type conversion attempted"
PI = 3.141592653589793
TWO_PI = 6.283185307179586


_r = row


STS3215 = [
    _r("model", 3, 2, "u16", "R"),
    _r("id", 5, 1, "u8", "RW"),
    _r("baudrate", 6, 1, "u8", "RW"),
    _r("return_delay_time", 7, 1, "u8", "RW"),
    _r("response_status_level", 8, 1, "u8", "RW"),
    _r("min_angle_limit", 9, 2, "u16", "RW", "SignBit11"),
    _r("max_angle_limit", 11, 2, "u16", "RW", "SignBit11"),
    _r("max_temperature_limit", 13, 1, "u8", "RW"),
    _r("max_voltage_limit", 14, 1, "u8", "RW"),
    _r("min_voltage_limit", 15, 1, "u8", "RW"),
    _r("max_torque_limit", 16, 2, "u16", "RW"),
    _r("phase", 18, 1, "u8", "RW"),
    _r("unloading_condition", 19, 1, "u8", "RW"),
    _r("led_alarm_condition", 20, 1, "u8", "RW"),
    _r("p_coefficient", 21, 1, "u8", "RW"),
    _r("d_coefficient", 22, 1, "u8", "RW"),
    _r("i_coefficient", 23, 1, "u8", "RW"),
    _r("minimum_startup_force", 24, 2, "u16", "RW"),
    _r("cw_dead_zone", 26, 1, "u8", "RW"),
    _r("ccw_dead_zone", 27, 1, "u8", "RW"),
    _r("protection_current", 28, 2, "u16", "RW"),
    _r("angular_resolution", 30, 1, "u8", "RW"),
    _r("offset", 31, 2, "u16", "RW", "SignBit11"),
    _r("mode", 33, 1, "u8", "RW"),
    _r("protective_torque", 34, 1, "u8", "RW"),
    _r("protection_time", 35, 1, "u8", "RW"),
    _r("overload_torque", 36, 1, "u8", "RW"),
    _r("speed_closed_loop_p_coefficient", 37, 1, "u8", "RW"),
    _r("over_current_protection_time", 38, 1, "u8", "RW"),
    _r("velocity_closed_loop_i_coefficient", 39, 1, "u8", "RW"),
    _r("torque_enable", 40, 1, "u8", "RW", "Flag"),
    _r("acceleration", 41, 1, "u8", "RW"),
    _r("goal_position", 42, 2, "i16", "RW", "Radians"),
    _r("goal_time", 44, 2, "u16", "RW"),
    _r("goal_speed", 46, 2, "u16", "RW", "SignMagnitude"),
    _r("torque_limit", 48, 2, "u16", "RW"),
    _r("lock", 55, 1, "u8", "RW", "Flag"),
    _r("present_position", 56, 2, "u16", "R", "Mask12"),
    _r("present_speed", 58, 2, "u16", "R", "SignMagnitude"),
    _r("present_load", 60, 2, "u16", "R", "SignMagnitude"),
    _r("present_voltage", 62, 1, "u8", "R"),
    _r("present_temperature", 63, 1, "u8", "R"),
    _r("status", 65, 1, "u8", "R"),
    _r("moving", 66, 1, "u8", "R", "Flag"),
    _r("present_current", 69, 2, "u16", "R"),
    _r("maximum_acceleration", 85, 2, "u16", "RW"),
]
BY_NAME = {reg.name: reg for reg in STS3215}
PLAIN = [reg for reg in STS3215 if not reg.conversion]
PLAIN_RW = [reg for reg in PLAIN if reg.writable]
CONVERTED = [reg for reg in STS3215 if reg.conversion]
CONVERTED_RW = [reg for reg in CONVERTED if reg.writable]
SIGN_BIT11 = [reg.name for reg in STS3215 if reg.conversion == "SignBit11"]
# The Python type of a converted register's value.
VALUE_TYPE = {"goal_position": "float", "goal_speed": "float", "torque_enable": "bool",
              "lock": "bool", "moving": "bool"}


def names(regs):
    return [reg.name for reg in regs]


def read_frame(dev_id, reg):
    return hexstr(FT.instruction(dev_id, READ, bytes([reg.addr, reg.size])))


def write_frame(dev_id, reg, data: bytes):
    return hexstr(FT.instruction(dev_id, WRITE, bytes([reg.addr]) + data))


def refused(bus, call, error, text):
    """The call raises `error` with exactly `text`, and nothing reaches the bus."""
    with pytest.raises(error) as info:
        call()
    assert str(info.value) == text
    assert bus.frames() == []


def settle(bus):
    """Wait until every reply the bus has sent lies in the client's input queue.

    After a failed status read the rest of the replies may still be on their way through
    the pty; the filler queued behind them arrives last, so once it is there they are too,
    and the next request's drain discards them all.
    """
    bus.stale(bytes(16))


@pytest.fixture
def ctl(bus_feetech):
    yield from hold_controller(kestrix.Sts3215PyController, bus_feetech)


@pytest.fixture
def bus3(bus_feetech):
    bus_feetech.reset(ids=(1, 2, 3))
    return bus_feetech


# ---- core methods -------------------------------------------------------------------------

def test_constructor_takes_keywords_and_an_integer_timeout(bus_feetech):
    controller = kestrix.Sts3215PyController(timeout=1, baudrate=1000000,
                                             serial_port=bus_feetech.port)
    assert controller.ping(1) is True
    del controller
    gc.collect()
    assert bus_feetech.frames() == ["FF FF 01 02 01 FB"]


def test_constructor_on_a_missing_device_raises_oserror():
    with pytest.raises(OSError) as info:
        kestrix.Sts3215PyController("/dev/kestrix-no-such-device", 1000000, 0.1)
    assert info.value.args == ("No such file or directory",)


@pytest.mark.parametrize("method, code", [("ping", "01"), ("reboot", "08")])
def test_ping_and_reboot_exact_bytes(bus_feetech, ctl, method, code):
    assert getattr(ctl, method)(1) is True
    assert bus_feetech.frames() == [hexstr(FT.instruction(1, int(code, 16)))]
    assert bus_feetech.info(1)["reboots"] == (1 if method == "reboot" else 0)


def test_ping_exact_bytes_and_a_device_error_byte_still_answers(bus_feetech, ctl):
    bus_feetech.fault("error_byte", id=1, value=0x20)
    assert ctl.ping(1) is True
    assert bus_feetech.frames() == ["FF FF 01 02 01 FB"]


@pytest.mark.parametrize("fault", [{"kind": "silence"}, {"kind": "bad_header"},
                                   {"kind": "wrong_id", "reply_id": 2}])
def test_ping_without_a_valid_reply_is_false(bus_feetech, ctl, fault):
    bus_feetech.fault(id=1, **fault)
    assert ctl.ping(1) is False
    settle(bus_feetech)
    assert ctl.ping(1) is True   # whatever was left on the line is drained first
    assert bus_feetech.frames() == ["FF FF 01 02 01 FB"] * 2


@pytest.mark.parametrize("args, kwargs", [
    ((1,), {}),
    ((1, False), {}),
    ((1, True, False), {}),
    ((1,), {"conserve_id_only": False}),
    ((1,), {"conserve_id_and_baudrate": False}),
])
def test_factory_reset_keeping_anything_is_refused_without_sending(bus_feetech, ctl, args,
                                                                   kwargs):
    refused(bus_feetech, lambda: ctl.factory_reset(*args, **kwargs), RuntimeError,
            "Operation not supported")
    assert bus_feetech.info(1)["factory_resets"] == []


def test_factory_reset_keeping_nothing_sends_no_parameter(bus_feetech, ctl):
    assert ctl.factory_reset(1, False, False) is None
    assert bus_feetech.frames() == ["FF FF 01 02 06 F6"]
    assert bus_feetech.info(1)["factory_resets"] == [""]


def test_factory_reset_flags_must_be_bools(bus_feetech, ctl):
    refused(bus_feetech, lambda: ctl.factory_reset(1, 0, 0), TypeError,
            "argument 'conserve_id_only': 'int' object is not an instance of 'bool'")


def test_factory_reset_of_a_silent_servo_raises(bus_feetech, ctl):
    bus_feetech.fault("silence", id=1)
    with pytest.raises(RuntimeError) as info:
        ctl.factory_reset(1, False, False)
    assert str(info.value) == "Operation timed out"
    assert bus_feetech.frames() == ["FF FF 01 02 06 F6"]


def test_read_raw_data_exact_bytes(bus_feetech, ctl):
    bus_feetech.set(1, 56, b"\x00\x08")
    assert ctl.read_raw_data(1, 56, 2) == [0, 8]
    assert bus_feetech.frames() == ["FF FF 01 04 02 38 02 BE"]


def test_read_raw_data_returns_the_reply_whatever_its_length(bus_feetech, ctl):
    bus_feetech.fault("param_count", id=1, params=b"\x01\x02\x03")
    assert ctl.read_raw_data(1, 56, 0) == [1, 2, 3]
    assert bus_feetech.frames() == ["FF FF 01 04 02 38 00 C0"]


class ListSubclass(list):
    pass


@pytest.mark.parametrize("data", [[0, 8], [False, 8], ListSubclass([0, 8])])
def test_write_raw_data_exact_bytes(bus_feetech, ctl, data):
    assert ctl.write_raw_data(1, 42, data) is None
    assert bus_feetech.frames() == ["FF FF 01 05 03 2A 00 08 C4"]
    assert bus_feetech.get(1, 42, 2) == b"\x00\x08"


def test_write_raw_data_with_no_data_sends_the_address_alone(bus_feetech, ctl):
    # The servo answers with an error byte set: still a success.
    assert ctl.write_raw_data(1, 42, []) is None
    assert bus_feetech.frames() == ["FF FF 01 03 03 2A CE"]


@pytest.mark.parametrize("call, error, text", [
    (lambda c: c.write_raw_data(1, 42, [256]), OverflowError, RANGE_TEXT),
    (lambda c: c.write_raw_data(1, 42, (0, 8)), TypeError,
     "argument 'data': 'tuple' object is not an instance of 'list'"),
    (lambda c: c.read_raw_data(1, 256, 2), OverflowError, RANGE_TEXT),
    (lambda c: c.sync_read_raw_data(1, 999, 2), TypeError,
     "argument 'ids': 'int' object is not an instance of 'list'"),
    (lambda c: c.sync_read_raw_data([300], 999, 2), OverflowError, RANGE_TEXT),
    (lambda c: c.sync_write_raw_data([1], 42, ["ab"]), TypeError,
     "'str' object cannot be converted to a list of bytes"),
    # Requests that can never be sent.
    (lambda c: c.write_raw_data(1, 0, [0] * 253), ValueError,
     "packet too long: 254 parameter bytes, the protocol allows 253"),
    (lambda c: c.sync_read_raw_data([1] * 252, 0, 1), ValueError,
     "packet too long: 254 parameter bytes, the protocol allows 253"),
    (lambda c: c.sync_write_raw_data([1] * 84, 0, [[0, 0]] * 84), ValueError,
     "packet too long: 254 parameter bytes, the protocol allows 253"),
    (lambda c: c.sync_write_raw_data([], 42, [[1]]), ValueError,
     "sync write needs at least one id"),
    (lambda c: c.sync_write_raw_data([1, 2], 42, [[1]]), ValueError,
     "sync write has 2 ids but only 1 values"),
    (lambda c: c.sync_write_raw_data([1, 2], 42, [[1, 2], [3]]), ValueError,
     "sync write values must all have the same length"),
    (lambda c: c.sync_write_raw_data([1], 42, [[1, 2], "x"]), TypeError,
     "'str' object cannot be converted to a list of bytes"),
], ids=["data-byte", "data-tuple", "addr", "ids-not-list", "addr-before-ids", "str-row",
        "write-too-long", "sync-read-too-long", "sync-write-too-long", "no-ids", "short-values",
        "unequal-rows", "bad-surplus-row"])
def test_raw_data_methods_refuse_without_sending(bus_feetech, ctl, call, error, text):
    refused(bus_feetech, lambda: call(ctl), error, text)


def test_raw_data_methods_at_the_packet_limit_are_sent(bus_feetech, ctl):
    assert ctl.write_raw_data(1, 0, [7] * 252) is None
    assert bus_feetech.get(1, 251, 1) == b"\x07"
    assert ctl.sync_read_raw_data([1] * 251, 5, 1) == [b"\x07"] * 251
    assert ctl.sync_write_raw_data([1], 5, [[9] * 250]) is None
    assert [len(bytes.fromhex(f)) for f in bus_feetech.frames()] == [259, 259, 259]
    assert bus_feetech.get(1, 254, 2) == b"\x09\x00"


def test_sync_read_raw_data_exact_bytes(bus3, ctl):
    bus3.set(1, 56, b"\x00\x08")
    bus3.set(2, 56, b"\x10\x04")
    result = ctl.sync_read_raw_data([1, 2], 56, 2)
    assert result == [b"\x00\x08", b"\x10\x04"]
    assert all(type(r) is bytes for r in result)
    assert bus3.frames() == ["FF FF FE 06 82 38 02 01 02 3C"]


def test_sync_read_raw_data_of_no_ids_sends_and_reads_nothing(bus_feetech, ctl):
    assert ctl.sync_read_raw_data([], 56, 2) == []
    assert bus_feetech.frames() == ["FF FF FE 04 82 38 02 41"]


@pytest.mark.parametrize("faults, text", [
    # Servo 3 answers in its turn, where the reply of servo 2 is expected.
    ([{"kind": "silence", "id": 2}], "Parsing error"),
    ([{"kind": "silence", "id": 2}, {"kind": "silence", "id": 3}], "Operation timed out"),
    ([{"kind": "wrong_id", "id": 2, "reply_id": 3}], "Parsing error"),
    ([{"kind": "bad_checksum", "id": 2}], "Checksum error"),
])
def test_sync_read_raw_data_fails_on_a_bad_reply_in_the_middle(bus3, ctl, faults, text):
    for fault in faults:
        bus3.fault(**fault)
    with pytest.raises(RuntimeError) as info:
        ctl.sync_read_raw_data([1, 2, 3], 5, 1)
    assert str(info.value) == text
    settle(bus3)
    assert ctl.sync_read_raw_data([3, 1], 5, 1) == [b"\x00", b"\x00"]
    assert bus3.frames() == ["FF FF FE 07 82 05 01 01 02 03 6C", "FF FF FE 06 82 05 01 03 01 6F"]


@pytest.mark.parametrize("data", [[[0, 8], [0, 4]], [b"\x00\x08", b"\x00\x04"], [(0, 8), (0, 4)],
                                  [bytearray(b"\x00\x08"), [0, 4]]])
def test_sync_write_raw_data_exact_bytes(bus3, ctl, data):
    assert ctl.sync_write_raw_data([1, 2], 42, data) is None
    assert bus3.frames() == ["FF FF FE 0A 83 2A 02 01 00 08 02 00 04 39"]
    assert bus3.get(1, 42, 2) == b"\x00\x08" and bus3.get(2, 42, 2) == b"\x00\x04"


def test_sync_write_raw_data_sends_only_the_rows_paired_with_ids(bus3, ctl):
    assert ctl.sync_write_raw_data([1], 42, [[0, 8], [9, 9], [1, 2, 3]]) is None
    assert bus3.frames() == ["FF FF FE 07 83 2A 02 01 00 08 42"]


# ---- plain registers ----------------------------------------------------------------------

# Every byte distinct and the top bit set: byte order shows in the value.
PATTERN = bytes.fromhex("F1 E2")


@pytest.mark.parametrize("reg", PLAIN, ids=names(PLAIN))
def test_read_plain_register(bus_feetech, ctl, reg):
    bus_feetech.set(1, reg.addr, PATTERN[:reg.size])
    value = getattr(ctl, f"read_{reg.name}")(1)
    assert bus_feetech.frames() == [read_frame(1, reg)]
    assert value == [reg.decode(PATTERN[:reg.size])]
    assert type(value) is list and type(value[0]) is int


@pytest.mark.parametrize("method, dev_id, data, value, frame", [
    ("read_model", 1, "09 03", 777, "FF FF 01 04 02 03 02 F3"),
    ("read_id", 1, "01", 1, "FF FF 01 04 02 05 01 F2"),
    ("read_present_current", 3, "E8 03", 1000, "FF FF 03 04 02 45 02 AF"),
    ("read_goal_time", 2, "FF FF", 65535, "FF FF 02 04 02 2C 02 C9"),
    ("read_status", 1, "FF", 255, "FF FF 01 04 02 41 01 B6"),
])
def test_read_exact_bytes(bus3, ctl, method, dev_id, data, value, frame):
    bus3.set(dev_id, int(frame.split()[5], 16), bytes.fromhex(data))
    assert getattr(ctl, method)(dev_id) == [value]
    assert bus3.frames() == [frame]


def test_read_by_keyword_and_with_a_device_error_byte(bus_feetech, ctl):
    bus_feetech.set(1, 5, b"\x01")
    bus_feetech.fault("error_byte", id=1, value=0x20)
    assert ctl.read_id(id=1) == [1]
    assert bus_feetech.frames() == ["FF FF 01 04 02 05 01 F2"]


@pytest.mark.parametrize("reg", PLAIN_RW, ids=names(PLAIN_RW))
def test_write_plain_register(bus_feetech, ctl, reg):
    value = {"u8": 0xA5, "u16": 0xBEEF}[reg.wire]
    assert getattr(ctl, f"write_{reg.name}")(1, value) is None
    assert bus_feetech.frames() == [write_frame(1, reg, reg.encode(value))]
    assert bus_feetech.get(1, reg.addr, reg.size) == reg.encode(value)


@pytest.mark.parametrize("method, dev_id, value, frame", [
    ("write_torque_limit", 1, 500, "FF FF 01 05 03 30 F4 01 D1"),
    ("write_maximum_acceleration", 3, 258, "FF FF 03 05 03 55 02 01 9C"),
    ("write_id", 1, 2, "FF FF 01 04 03 05 02 F0"),
    ("write_goal_time", 1, 65535, "FF FF 01 05 03 2C FF FF CC"),
    ("write_mode", 2, 0, "FF FF 02 04 03 21 00 D5"),
])
def test_write_exact_bytes(bus3, ctl, method, dev_id, value, frame):
    assert getattr(ctl, method)(dev_id, value) is None
    assert bus3.frames() == [frame]


@pytest.mark.parametrize("call, error, text", [
    (lambda c: c.write_goal_time(1, 65536), OverflowError, RANGE_TEXT),
    (lambda c: c.write_mode(1, 256), OverflowError, RANGE_TEXT),
    (lambda c: c.write_mode(1, -1), OverflowError, RANGE_TEXT),
    (lambda c: c.write_mode(256, 0), OverflowError, RANGE_TEXT),
    (lambda c: c.write_mode(-1, "x"), OverflowError, RANGE_TEXT),
    (lambda c: c.write_mode("1", 0), TypeError,
     "argument 'id': 'str' object cannot be interpreted as an integer"),
    (lambda c: c.write_mode(1, 1.0), TypeError,
     "argument 'value': 'float' object cannot be interpreted as an integer"),
    (lambda c: c.read_id(256), OverflowError, RANGE_TEXT),
    (lambda c: c.read_id(), TypeError,
     "Sts3215PyController.read_id() missing 1 required positional argument: 'id'"),
    (lambda c: c.write_mode(1), TypeError,
     "Sts3215PyController.write_mode() missing 1 required positional argument: 'value'"),
    (lambda c: c.write_mode(1, 2, 3), TypeError,
     "Sts3215PyController.write_mode() takes 2 positional arguments but 3 were given"),
    (lambda c: c.write_mode(1, value=2, ids=3), TypeError,
     "Sts3215PyController.write_mode() got an unexpected keyword argument 'ids'"),
    (lambda c: c.ping(1, id=1), TypeError,
     "Sts3215PyController.ping() got multiple values for argument 'id'"),
], ids=["u16-high", "u8-high", "u8-low", "id-high", "id-first", "id-str", "value-float",
        "read-id-high", "read-no-id", "no-value", "too-many", "bad-keyword", "twice"])
def test_bad_arguments_are_refused_without_sending(bus_feetech, ctl, call, error, text):
    refused(bus_feetech, lambda: call(ctl), error, text)


@pytest.mark.parametrize("call", [lambda c: c.write_mode(254, 3),
                                  lambda c: c.write_goal_position(254, 0.0),
                                  lambda c: c.write_raw_data(254, 33, [3])])
def test_write_to_broadcast_reads_no_status(bus3, ctl, call):
    bus3.set(2, 5, b"\x02")
    assert call(ctl) is None
    frames = bus3.frames()
    assert len(frames) == 1 and frames[0].startswith("FF FF FE")
    # Nothing answered, and nothing is left over to disturb the next exchange.
    assert ctl.read_id(2) == [2]


def test_write_to_a_silent_servo_times_out_and_the_next_write_works(bus_feetech, ctl):
    bus_feetech.fault("silence", id=1)
    with pytest.raises(RuntimeError) as info:
        ctl.write_mode(1, 1)
    assert str(info.value) == "Operation timed out"
    assert ctl.write_mode(1, 0) is None
    assert bus_feetech.frames() == ["FF FF 01 04 03 21 01 D5", "FF FF 01 04 03 21 00 D6"]


def test_checksum_mismatch_prints_one_line_on_stdout(bus_feetech, ctl, capfd):
    bus_feetech.set(1, 5, b"\x01")
    bus_feetech.fault("bad_checksum", id=1)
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
    assert bus_feetech.frames() == ["FF FF 01 04 02 05 01 F2"]


@pytest.mark.parametrize("fault, text", [
    ({"kind": "wrong_id", "reply_id": 2}, "Parsing error"),
    ({"kind": "bad_header"}, "Parsing error"),
    ({"kind": "raw", "data": bytes.fromhex("FF FF 01 01 FD")}, "Parsing error"),
    ({"kind": "truncated", "n": 1}, "Operation timed out"),
    ({"kind": "param_count", "params": b"\x01"}, "reply has 1 bytes, expected 2"),
    ({"kind": "param_count", "params": b"\x01\x02\x03"}, "reply has 3 bytes, expected 2"),
])
def test_bad_replies_raise_and_the_next_call_works(bus_feetech, ctl, fault, text):
    bus_feetech.fault(id=1, **fault)
    with pytest.raises(RuntimeError) as info:
        ctl.read_goal_time(1)
    assert str(info.value) == text
    settle(bus_feetech)
    bus_feetech.set(1, 44, b"\x10\x00")
    assert ctl.read_goal_time(1) == [16]
    assert bus_feetech.frames() == ["FF FF 01 04 02 2C 02 CA"] * 2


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
def test_converted_read_and_its_raw_twin(bus_feetech, ctl, name, raw, value):
    reg = BY_NAME[name]
    bus_feetech.set(1, reg.addr, reg.encode(raw))
    converted = getattr(ctl, f"read_{name}")(1)
    raw_value = getattr(ctl, f"read_raw_{name}")(1)
    assert converted == [value]
    assert type(converted[0]).__name__ == VALUE_TYPE.get(name, "int")
    if isinstance(value, float):
        assert math.copysign(1.0, converted[0]) == math.copysign(1.0, value)
    assert raw_value == [raw] and type(raw_value[0]) is int
    assert bus_feetech.frames() == [read_frame(1, reg)] * 2


@pytest.mark.parametrize("method, dev_id, value, frame", [
    ("write_goal_position", 1, 0.0, "FF FF 01 05 03 2A 00 08 C4"),
    ("write_goal_speed", 1, -1.0, "FF FF 01 05 03 2E 8B 82 BB"),
    ("write_torque_enable", 1, True, "FF FF 01 04 03 28 01 CE"),
    ("write_offset", 2, -3000, "FF FF 02 05 03 1F B8 1B 03"),
])
def test_converted_write_exact_bytes(bus3, ctl, method, dev_id, value, frame):
    assert getattr(ctl, method)(dev_id, value) is None
    assert bus3.frames() == [frame]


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
def test_converted_write_and_its_raw_twin_send_the_same_bytes(bus_feetech, ctl, name, value,
                                                              raw):
    reg = BY_NAME[name]
    assert getattr(ctl, f"write_{name}")(1, value) is None
    assert getattr(ctl, f"write_raw_{name}")(1, raw) is None
    assert bus_feetech.frames() == [write_frame(1, reg, reg.encode(raw))] * 2
    assert bus_feetech.get(1, reg.addr, reg.size) == reg.encode(raw)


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
def test_converted_write_refuses_a_value_without_sending(bus_feetech, ctl, name, value, text):
    refused(bus_feetech, lambda: getattr(ctl, f"write_{name}")(1, value), RuntimeError, text)
    # The controller is usable at once.
    assert getattr(ctl, f"write_{name}")(1, 0) is None
    assert len(bus_feetech.frames()) == 1


@pytest.mark.parametrize("call, error, text", [
    (lambda c: c.write_torque_enable(1, 1), TypeError,
     "argument 'value': 'int' object is not an instance of 'bool'"),
    (lambda c: c.write_lock(1, None), TypeError,
     "argument 'value': 'None' is not an instance of 'bool'"),
    (lambda c: c.write_offset(1, 2**31), OverflowError, RANGE_TEXT),
    (lambda c: c.write_offset(1, 1.0), TypeError,
     "argument 'value': 'float' object cannot be interpreted as an integer"),
    (lambda c: c.write_goal_speed(1, "1"), TypeError,
     "argument 'value': must be real number, not str"),
    (lambda c: c.write_raw_goal_position(1, 40000), OverflowError, RANGE_TEXT),
    (lambda c: c.write_raw_goal_position(1, -32769), OverflowError, RANGE_TEXT),
    (lambda c: c.write_raw_goal_speed(1, 65536), OverflowError, RANGE_TEXT),
    (lambda c: c.write_raw_offset(1, -1), OverflowError, RANGE_TEXT),
    (lambda c: c.write_raw_lock(1, 256), OverflowError, RANGE_TEXT),
])
def test_converted_write_refuses_a_bad_argument_without_sending(bus_feetech, ctl, call, error,
                                                                text):
    refused(bus_feetech, lambda: call(ctl), error, text)


@pytest.mark.parametrize("write, raw, read, value", [
    ("write_raw_torque_enable", 2, "read_torque_enable", True),
    ("write_raw_offset", 0x2000, "read_offset", 0),
    ("write_raw_goal_speed", 0x8000, "read_goal_speed", -0.0),
    ("write_raw_goal_position", -1, "read_raw_goal_position", -1),
])
def test_raw_write_is_sent_unchanged_and_reads_back_converted(bus_feetech, ctl, write, raw, read,
                                                              value):
    getattr(ctl, write)(1, raw)
    result = getattr(ctl, read)(1)
    assert result == [value]
    assert str(result[0]) == str(value)   # -0.0 keeps its sign


def test_written_speed_reads_back_truncated(bus_feetech, ctl):
    ctl.write_goal_speed(1, 1.0)
    assert ctl.read_goal_speed(1) == [651 * TWO_PI / 4095.0]


def test_read_only_and_plain_registers_have_no_extra_accessors(ctl):
    for name in ("model", "present_voltage", "present_temperature", "status", "present_current",
                 "present_position", "present_speed", "present_load", "moving"):
        for prefix in ("write_", "write_raw_", "sync_write_", "sync_write_raw_"):
            assert not hasattr(ctl, prefix + name)
    for name in ("id", "goal_time"):
        for prefix in ("read_raw_", "write_raw_", "sync_read_raw_", "sync_write_raw_"):
            assert not hasattr(ctl, prefix + name)


# ---- method table and stub ----------------------------------------------------------------

CORE = [
    ("read_raw_data", "($self, id, addr, length)", [("id", "int"), ("addr", "int"), ("length", "int")],
     "typing.Any"),
    ("write_raw_data", "($self, id, addr, data)", [("id", "int"), ("addr", "int"), ("data", "list")],
     "None"),
    ("sync_read_raw_data", "($self, ids, addr, length)",
     [("ids", "list"), ("addr", "int"), ("length", "int")], "typing.Any"),
    ("sync_write_raw_data", "($self, ids, addr, data)",
     [("ids", "list"), ("addr", "int"), ("data", "list")], "None"),
    ("ping", "($self, id)", [("id", "int")], "bool"),
    ("reboot", "($self, id)", [("id", "int")], "bool"),
    ("factory_reset", "($self, id, conserve_id_only=True, conserve_id_and_baudrate=True)",
     [("id", "int"), ("conserve_id_only", "bool"), ("conserve_id_and_baudrate", "bool")], "None"),
]
PHRASE = {"read": "Read register", "read_raw": "Read raw register",
          "sync_read": "Sync read register", "sync_read_raw": "Sync read raw register",
          "write": "Write register", "write_raw": "Write raw register",
          "sync_write": "Sync write register", "sync_write_raw": "Sync write raw register"}


def expected_methods():
    """(name, text signature, docstring, stub params, stub return) in block order."""
    out = [(name, sig, "", params, ret) for name, sig, params, ret in CORE]

    def accessor(verb, reg):
        sync, write = verb.startswith("sync"), "write" in verb
        sig = ("($self, ids, values)" if write else "($self, ids)") if sync else \
              ("($self, id, value)" if write else "($self, id)")
        doc = "" if reg.conversion is None and not write else \
            f"{PHRASE[verb]} *{reg.name}* (addr: {reg.addr}, type: {reg.wire})"
        if sync:
            params = [("ids", "list"), ("values", "list")] if write else [("ids", "list")]
        elif write:
            kind = "int" if verb == "write_raw" or not reg.conversion else \
                VALUE_TYPE.get(reg.name, "int")
            params = [("id", "int"), ("value", kind)]
        else:
            params = [("id", "int")]
        return (f"{verb}_{reg.name}", sig, doc, params, "None" if write else "typing.Any")

    for reg in STS3215:
        if reg.conversion is None:
            out.append(accessor("read", reg))
            out.append(accessor("sync_read", reg))
            if reg.writable:
                out += [accessor("sync_write", reg), accessor("write", reg)]
        else:
            out += [accessor(v, reg) for v in ("sync_read_raw", "sync_read", "read_raw", "read")]
            if reg.writable:
                out += [accessor(v, reg)
                        for v in ("sync_write_raw", "sync_write", "write_raw", "write")]
    return out


EXPECTED = expected_methods()


def test_class_has_exactly_the_209_methods():
    own = {name for name, value in vars(kestrix.Sts3215PyController).items()
           if not name.startswith("__") and callable(value)}
    assert len(EXPECTED) == 209
    assert own == {m[0] for m in EXPECTED}


def test_class_identity():
    cls = kestrix.Sts3215PyController
    assert cls.__module__ == "kestrix"
    assert cls.__bases__ == (object,)
    assert cls.__text_signature__ == "(serial_port, baudrate, timeout)"
    assert "Sts3215PyController" in kestrix.__all__
    order = kestrix.__all__
    if "Xl330PyController" in order:
        assert order.index("Xl330PyController") < order.index("Sts3215PyController")


@pytest.mark.parametrize("name, sig, doc", [m[:3] for m in EXPECTED], ids=[m[0] for m in EXPECTED])
def test_docstring_and_text_signature(name, sig, doc):
    method = getattr(kestrix.Sts3215PyController, name)
    assert method.__text_signature__ == sig
    assert (method.__doc__ or "") == doc


def test_signatures_seen_by_inspect():
    cls = kestrix.Sts3215PyController
    # "$self" in a text signature makes self positional-only.
    assert str(inspect.signature(cls.ping)) == "(self, /, id)"
    assert str(inspect.signature(cls.factory_reset)) == \
        "(self, /, id, conserve_id_only=True, conserve_id_and_baudrate=True)"
    assert str(inspect.signature(cls.sync_write_goal_position)) == "(self, /, ids, values)"
    assert str(inspect.signature(cls)) == "(serial_port, baudrate, timeout)"


def test_stub_describes_the_class():
    stub = Path(kestrix.__file__).with_name("kestrix.pyi")
    tree = ast.parse(stub.read_text())
    classes = {node.name: node for node in tree.body if isinstance(node, ast.ClassDef)}
    methods = [node for node in classes["Sts3215PyController"].body
               if isinstance(node, ast.FunctionDef)]
    new = methods[0]
    assert new.name == "__new__"
    assert [(a.arg, ast.unparse(a.annotation) if a.annotation else None) for a in new.args.args] == \
        [("cls", None), ("serial_port", "str"), ("baudrate", "int"), ("timeout", "float")]
    assert ast.unparse(new.returns) == "Sts3215PyController"
    described = []
    for node in methods[1:]:
        args = node.args.args
        assert args[0].arg == "self"
        params = [(a.arg, ast.unparse(a.annotation)) for a in args[1:]]
        described.append((node.name, params, ast.unparse(node.returns)))
    assert described == [(name, params, ret) for name, _, _, params, ret in EXPECTED]
    reset = next(node for node in methods if node.name == "factory_reset")
    assert [ast.unparse(d) for d in reset.args.defaults] == ["True", "True"]
    assert any(isinstance(node, ast.Import) and node.names[0].name == "typing" for node in tree.body)
