"""Vantor2dZoldePyController on Dynamixel Protocol 1.0: the two-motor zolde board, whose
per-motor values read as dicts {"motor_a", "motor_b"} and are written from attributes, with its
own opaque Pid class, byte for byte on the virtual bus.

The record machinery itself is exercised at length on the 3d zolde board; this module checks
what the 2d board's table makes of it, the board's documented exchanges, and the behaviour every
controller class shares, on this class.
"""
import math
import types
from collections import namedtuple

import pytest

import kestrix
from conftest import open_controller
from registers import row
from test_module import REGISTRATION_ORDER
from test_vantor2d_foc import (NARROWING, RANGE_TEXT, TIMED_OUT, V1, free_bus1,  # noqa: F401
                              read_frame, write_frame)
from test_vantor2d_foc_sync import TOO_LONG, sync_read_frame, sync_write_frame
from test_vantor3d_zolde import foc  # noqa: F401
from virtual_bus import VirtualBus
from zolde import (ELEMENT, check_bus_failure, check_failing_sync_read, check_field_refusal,
                   check_read_register, check_refusal, check_reply_of_another_width,
                   check_sync_read_register, hold_zolde, read_pids, same)

Controller = kestrix.Vantor2dZoldePyController

# name, register number, bytes, type word, access: the board's table, in number order.
VANTOR2D_ZOLDE = [row(*r) for r in [
    ("model_number", 0, 2, "u16", "R"),
    ("firmware_version", 6, 1, "u8", "R"),
    ("id", 7, 1, "u8", "RW"),
    ("velocity_limit", 10, 8, "MotorValue::<f32>", "RW"),
    ("velocity_limit_max", 12, 8, "MotorValue::<f32>", "RW"),
    ("torque_flux_limit", 14, 8, "MotorValue::<f32>", "RW"),
    ("torque_flux_limit_max", 16, 8, "MotorValue::<f32>", "RW"),
    ("uq_ud_limit", 18, 4, "MotorValue::<i16>", "RW"),
    ("flux_pid", 20, 8, "MotorValue::<Pid>", "RW"),
    ("torque_pid", 24, 8, "MotorValue::<Pid>", "RW"),
    ("velocity_pid", 28, 8, "MotorValue::<Pid>", "RW"),
    ("position_pid", 32, 8, "MotorValue::<Pid>", "RW"),
    ("torque_enable", 40, 2, "MotorValue::<bool>", "RW"),
    ("current_position", 50, 8, "MotorValue::<f32>", "R"),
    ("current_velocity", 51, 8, "MotorValue::<f32>", "R"),
    ("current_torque", 52, 8, "MotorValue::<f32>", "R"),
    ("board_state", 80, 1, "u8", "RW"),
    ("axis_sensor", 90, 8, "MotorValue::<f32>", "R"),
    ("full_state", 100, 8, "MotorPositionSpeedLoad", "R"),
]]
BY_NAME = {reg.name: reg for reg in VANTOR2D_ZOLDE}
WIDTHS = {reg.addr: reg.size for reg in VANTOR2D_ZOLDE}
WRITABLE = [reg for reg in VANTOR2D_ZOLDE if reg.writable]
PER_MOTOR_WRITES = [reg for reg in WRITABLE if reg.wire in ELEMENT]
PIDS = [reg.name for reg in VANTOR2D_ZOLDE if reg.wire == "MotorValue::<Pid>"]
MOTORS = ("motor_a", "motor_b")
Motors = namedtuple("Motors", MOTORS)
# Eight register bytes whose every slice differs, and whose f32 reading holds a signalling NaN
# and a negative NaN with a payload.
ODD = bytes.fromhex("01 00 80 7F" "45 23 C1 FF")
# Two values of each kind written, and the bytes they make.
WRITTEN = {
    "f32": ((0.1, -0.0), "CD CC CC 3D 00 00 00 80"),
    "i16": ((-32768, 300), "00 80 2C 01"),
    "bool": ((False, True), "00 01"),
}


def names(regs):
    return [reg.name for reg in regs]


@pytest.fixture
def zolde(bus1):
    """A controller on the 1.0 bus whose boards 1 to 3 resolve this board's register numbers."""
    yield from hold_zolde(Controller, bus1, WIDTHS)


def per_motor_value(bus, zolde, reg):
    """Two values for a per-motor register, as an object with the fields, and their bytes."""
    if ELEMENT[reg.wire] == "Pid":
        return types.SimpleNamespace(**read_pids(bus, zolde, ODD)), ODD
    values, data = WRITTEN[ELEMENT[reg.wire]]
    return Motors(*values), bytes.fromhex(data)


# ---- the class and what every controller class shares ---------------------------------------

def test_class_identity_and_its_place_among_the_classes():
    assert Controller.__module__ == "kestrix"
    assert Controller.__name__ == Controller.__qualname__ == "Vantor2dZoldePyController"
    assert Controller.__doc__ == ""
    assert Controller.__text_signature__ == "(serial_port, baudrate, timeout)"
    assert Controller.__mro__ == (Controller, object)
    # The tenth class of the full order: after whichever of the first nine are built, before
    # the 2d FOC board.
    at = kestrix.__all__.index("Vantor2dZoldePyController")
    assert kestrix.__all__[at + 1] == "Vantor2dFocPyController"
    assert all(REGISTRATION_ORDER.index(n) < 9 for n in kestrix.__all__[:at])


def test_class_cannot_be_subclassed_and_instances_take_nothing(zolde):
    with pytest.raises(TypeError) as err:
        type("Sub", (Controller,), {})
    assert str(err.value) == ("type 'kestrix.Vantor2dZoldePyController' is not an acceptable "
                              "base type")
    assert not hasattr(zolde, "__dict__")
    with pytest.raises(AttributeError):
        zolde.motors = 2


@pytest.mark.parametrize("args, exc, text", [
    ((1000000, -1.0), ValueError, "cannot convert float seconds to Duration: value is negative"),
    ((1000000, math.inf), ValueError,
     "cannot convert float seconds to Duration: value is either too big or NaN"),
    ((2**32, 0.1), OverflowError, RANGE_TEXT),
    ((1000000, "x"), TypeError, "argument 'timeout': must be real number, not str"),
    ((1000000,), TypeError,
     "Vantor2dZoldePyController.__new__() missing 1 required positional argument: 'timeout'"),
])
def test_constructor_refusals_leave_the_port_closed(free_bus1, args, exc, text):
    with pytest.raises(exc) as err:
        Controller(free_bus1.port, *args)
    assert type(err.value) is exc and str(err.value) == text
    assert type(Controller(free_bus1.port, 1000000, -0.0)) is Controller


def test_the_port_is_held_until_the_object_goes(free_bus1):
    first = Controller(free_bus1.port, 1000000, 0.1)
    with pytest.raises(OSError) as err:
        Controller(free_bus1.port, 1000000, 0.1)
    assert str(err.value) == "Unable to acquire exclusive lock on serial port"
    del first, err
    assert Controller(free_bus1.port, 1000000, 0.1).ping(1) is True
    with pytest.raises(OSError) as err:
        Controller("/dev/kestrix-no-such-device", 1000000, 0.1)
    assert str(err.value) == "No such file or directory"


@pytest.mark.parametrize("call, request_hex, reply_hex, result", [
    (lambda c: c.ping(1), "FF FF 01 02 01 FB", None, True),
    (lambda c: c.reboot(id=2), "FF FF 02 02 08 F3", None, True),
    (lambda c: c.factory_reset(1, False, False), "FF FF 01 02 06 F6", None, None),
    (lambda c: c.read_raw_data(1, 0, 4), "FF FF 01 04 02 00 04 F4", "FF FF 01 04 00 34 12 B4",
     [0x34, 0x12]),
    (lambda c: c.write_raw_data(2, 40, [1, 0]), "FF FF 02 05 03 28 01 00 CC", None, None),
    (lambda c: c.sync_read_raw_data([], 0, 2), "FF FF FE 04 82 00 02 79", None, []),
    (lambda c: c.sync_write_raw_data([1, 2], 10, [b"\x01\x02", (3, 4)]),
     "FF FF FE 0A 83 0A 02 01 01 02 02 03 04 5B", None, None),
])
def test_core_methods(bus1, zolde, call, request_hex, reply_hex, result):
    if reply_hex:
        bus1.fault("raw", data=bytes.fromhex(reply_hex))
    assert call(zolde) == result
    assert bus1.frames() == [request_hex]


@pytest.mark.parametrize("call, exc, text", [
    (lambda c: c.factory_reset(1), RuntimeError, "Operation not supported"),
    (lambda c: c.factory_reset(1, conserve_id_only=False), RuntimeError,
     "Operation not supported"),
    (lambda c: c.factory_reset(1, True, False), RuntimeError, "Operation not supported"),
    (lambda c: c.factory_reset(1, 0, 0), TypeError,
     "argument 'conserve_id_only': 'int' object is not an instance of 'bool'"),
    (lambda c: c.write_raw_data(1, 10, b"\x01\x02"), TypeError,
     "argument 'data': 'bytes' object is not an instance of 'list'"),
    (lambda c: c.write_raw_data(1, 10, [1, "x"]), TypeError,
     "'str' object cannot be interpreted as an integer"),
    (lambda c: c.write_raw_data(1, 10, [1, 256]), OverflowError, RANGE_TEXT),
    (lambda c: c.sync_write_raw_data([1], 10, ["ab"]), TypeError,
     "'str' object cannot be converted to a list of bytes"),
    (lambda c: c.sync_read_raw_data((1, 2), 0, 2), TypeError,
     "argument 'ids': 'tuple' object is not an instance of 'list'"),
    (lambda c: c.sync_read_raw_data([1, "2"], 300, 2), OverflowError, RANGE_TEXT),
    (lambda c: c.ping(256), OverflowError, RANGE_TEXT),
    (lambda c: c.reboot(-1), OverflowError, RANGE_TEXT),
    (lambda c: c.ping(), TypeError,
     "Vantor2dZoldePyController.ping() missing 1 required positional argument: 'id'"),
])
def test_core_refusals_send_nothing(bus1, zolde, call, exc, text):
    check_refusal(bus1, zolde, call, exc, text)


def test_methods_check_their_receiver(bus1, zolde):
    with pytest.raises(TypeError) as err:
        Controller.read_velocity_limit(kestrix.Vantor3dZoldePyController, 1)
    assert str(err.value) == ("descriptor 'read_velocity_limit' for "
                              "'kestrix.Vantor2dZoldePyController' objects doesn't apply to a "
                              "'type' object")
    assert bus1.frames() == []


# ---- single reads ---------------------------------------------------------------------------

@pytest.mark.parametrize("reg", VANTOR2D_ZOLDE, ids=names(VANTOR2D_ZOLDE))
def test_read_register(bus1, zolde, reg):
    check_read_register(bus1, zolde, reg, MOTORS)


@pytest.mark.parametrize("method, request_hex, reply_hex, value", [
    ("read_velocity_limit", "FF FF 01 04 02 0A 08 E6",
     "FF FF 01 0A 00 00 00 C0 3F 00 00 00 C0 35", {"motor_a": 1.5, "motor_b": -2.0}),
    ("read_torque_enable", "FF FF 01 04 02 28 02 CE", "FF FF 01 04 00 00 05 F5",
     {"motor_a": False, "motor_b": True}),
    ("read_torque_enable", "FF FF 01 04 02 28 02 CE", "FF FF 01 04 00 02 00 F8",
     {"motor_a": True, "motor_b": False}),
    ("read_uq_ud_limit", "FF FF 01 04 02 12 04 E2", "FF FF 01 06 00 FF FF 01 00 F9",
     {"motor_a": -1, "motor_b": 1}),
    ("read_model_number", "FF FF 01 04 02 00 02 F6", "FF FF 01 04 00 34 12 B4", 4660),
    ("read_full_state", "FF FF 01 04 02 64 08 8C",
     "FF FF 01 0A 00 00 00 C0 3F 00 00 00 C0 35", {"position": {"motor_a": 1.5,
                                                                "motor_b": -2.0}}),
])
def test_read_exact_bytes(bus1, zolde, method, request_hex, reply_hex, value):
    bus1.fault("raw", data=bytes.fromhex(reply_hex))
    assert same([value], getattr(zolde, method)(1))
    assert bus1.frames() == [request_hex]


def test_every_register_sends_its_own_number(bus1, zolde):
    for name in ("current_position", "current_velocity", "current_torque", "velocity_limit",
                 "velocity_limit_max", "torque_flux_limit", "torque_flux_limit_max", *PIDS):
        getattr(zolde, f"read_{name}")(1)
    assert [bytes.fromhex(f)[5:7] for f in bus1.frames()] == [
        bytes([n, 8]) for n in (50, 51, 52, 10, 12, 14, 16, 20, 24, 28, 32)]


def test_nan_patterns_and_negative_zero_come_through(bus1, zolde):
    bus1.set(1, 90, ODD)
    bus1.set(1, 100, bytes.fromhex("00 00 00 80 00 00 80 FF"))
    [axis], [state] = zolde.read_axis_sensor(1), zolde.read_full_state(1)
    assert math.isnan(axis["motor_a"]) and math.isnan(axis["motor_b"])
    assert math.copysign(1, axis["motor_b"]) == -1
    assert same(state, {"position": {"motor_a": -0.0, "motor_b": -math.inf}})


# ---- single writes --------------------------------------------------------------------------

@pytest.mark.parametrize("method, value, request_hex", [
    ("write_velocity_limit", types.SimpleNamespace(motor_a=1.5, motor_b=-2.0),
     "FF FF 01 0B 03 0A 00 00 C0 3F 00 00 00 C0 27"),
    ("write_torque_enable", Motors(True, False), "FF FF 01 05 03 28 01 00 CD"),
    ("write_uq_ud_limit", Motors(-1, 300), "FF FF 01 07 03 12 FF FF 2C 01 B7"),
    ("write_id", 5, "FF FF 01 04 03 07 05 EB"),
    ("write_board_state", 2, "FF FF 01 04 03 50 02 A5"),
])
def test_write_exact_bytes(bus1, zolde, method, value, request_hex):
    bus1.fault("raw", data=bytes.fromhex("FF FF 01 02 00 FC"))
    assert getattr(zolde, method)(1, value) is None
    assert bus1.frames() == [request_hex]


@pytest.mark.parametrize("reg", PER_MOTOR_WRITES, ids=names(PER_MOTOR_WRITES))
def test_write_per_motor_register(bus1, zolde, reg):
    value, data = per_motor_value(bus1, zolde, reg)
    assert getattr(zolde, f"write_{reg.name}")(value=value, id=3) is None
    assert bus1.frames() == [write_frame(3, reg.addr, data)]
    assert bus1.get(3, reg.addr, reg.size) == data


@pytest.mark.parametrize("value, data", NARROWING + [
    (2, "00 00 00 40"), (1e39, "00 00 80 7F"), (-1e40, "00 00 80 FF"), (math.nan, "00 00 C0 7F"),
    (-5.0, "00 00 A0 C0"),
])
def test_f32_fields_narrow_to_the_nearest_single_and_meet_no_limit(bus1, zolde, value, data):
    zolde.write_velocity_limit(1, Motors(value, 0.0))
    assert bus1.get(1, 10, 8) == bytes.fromhex(data) + bytes(4)


def test_written_value_reads_back_as_the_single_it_became(bus1, zolde):
    zolde.write_torque_flux_limit(2, Motors(0.1, 3))
    assert zolde.read_torque_flux_limit(2) == [{"motor_a": 0.10000000149011612, "motor_b": 3.0}]


def test_write_to_broadcast_id_reads_no_status(bus1, zolde):
    pids = read_pids(bus1, zolde, ODD)
    assert zolde.write_velocity_pid(254, types.SimpleNamespace(**pids)) is None
    assert zolde.write_torque_enable(254, Motors(True, True)) is None
    assert bus1.frames() == [write_frame(254, 28, ODD), write_frame(254, 40, b"\x01\x01")]
    assert [bus1.get(i, 28, 8) for i in (1, 2, 3)] == [ODD] * 3


# ---- Pid objects ----------------------------------------------------------------------------

@pytest.mark.parametrize("source, target", [(s, t) for s in PIDS for t in PIDS])
def test_pids_read_and_written_back_keep_every_byte(bus1, zolde, source, target):
    data = bytes.fromhex("02 01 04 03 06 05 08 07")
    pids = read_pids(bus1, zolde, data, source)
    assert getattr(zolde, f"write_{target}")(2, types.SimpleNamespace(**pids)) is None
    assert bus1.frames() == [write_frame(2, BY_NAME[target].addr, data)]
    swapped = Motors(pids["motor_b"], pids["motor_a"])
    zolde.sync_write_flux_pid([3], [swapped])
    assert bus1.get(3, 20, 8) == data[4:] + data[:4]


def test_pid_class_is_the_boards_own(bus1, zolde):
    first, second = read_pids(bus1, zolde, ODD), read_pids(bus1, zolde, ODD)
    cls = type(first["motor_a"])
    assert (cls.__name__, cls.__module__, cls.__doc__) == ("Pid", "kestrix",
                                                           "Wrapper for PID gains.")
    assert type(second["motor_b"]) is cls and not hasattr(kestrix, "Pid")
    assert all(first[m] is not second[m] and first[m] != second[m] for m in MOTORS)
    with pytest.raises(TypeError) as err:
        cls()
    assert str(err.value) == "cannot create 'kestrix.Pid' instances"
    assert not hasattr(first["motor_a"], "gain_1")


@pytest.fixture(scope="module")
def three():
    """The 3d zolde board on a bus of its own, and a dict of its Pid objects."""
    with VirtualBus("1") as bus:
        bus.reset(registers={20: 12})
        controller = kestrix.Vantor3dZoldePyController(bus.port, 1_000_000, 0.25)
        [pids] = controller.read_flux_pid(1)
        yield controller, pids
        del controller


def test_each_board_refuses_the_other_boards_pids(bus1, zolde, three, foc):
    own = Motors(**read_pids(bus1, zolde, ODD))
    (three_controller, three_pids), (foc_controller, foc_pid) = three, foc
    assert len({type(own.motor_a), type(three_pids["top"]), type(foc_pid)}) == 3
    refusals = [
        (lambda: zolde.write_flux_pid(1, Motors(three_pids["top"], own.motor_b)),
         "argument 'value': failed to extract field MotorValue.motor_a"),
        (lambda: zolde.sync_write_torque_pid([1], [Motors(own.motor_a, foc_pid)]),
         "failed to extract field MotorValue.motor_b"),
        (lambda: three_controller.write_flux_pid(1, types.SimpleNamespace(
            top=own.motor_a, middle=None, bottom=None)),
         "argument 'value': failed to extract field MotorValue.top"),
    ]
    for call, text in refusals:
        with pytest.raises(TypeError) as err:
            call()
        assert str(err.value) == text
        assert str(err.value.__cause__) == "'Pid' object is not an instance of 'Pid'"
    with pytest.raises(TypeError) as err:
        foc_controller.write_angle_pid(1, own.motor_a)
    assert str(err.value) == "argument 'value': 'Pid' object is not an instance of 'Pid'"
    assert bus1.frames() == []


# ---- refusals of a per-motor value ----------------------------------------------------------

# method, value, the field named, the cause's type and text
EXTRACTION_ERRORS = [
    ("write_uq_ud_limit", Motors(32768, 0), "motor_a", OverflowError, RANGE_TEXT),
    ("write_uq_ud_limit", Motors(0, 1.0), "motor_b", TypeError,
     "'float' object cannot be interpreted as an integer"),
    ("write_torque_enable", Motors(1, True), "motor_a", TypeError,
     "'int' object is not an instance of 'bool'"),
    ("write_velocity_limit", Motors(1.0, "x"), "motor_b", TypeError,
     "must be real number, not str"),
    ("write_position_pid", Motors(None, None), "motor_a", TypeError,
     "'None' is not an instance of 'Pid'"),
    # motor_a fails first, so the missing motor_b is never looked up.
    ("write_velocity_limit_max", types.SimpleNamespace(motor_a=None), "motor_a", TypeError,
     "must be real number, not NoneType"),
]


@pytest.mark.parametrize("sync", [False, True], ids=["single", "sync"])
@pytest.mark.parametrize("method, value, field, cause, cause_text", EXTRACTION_ERRORS)
def test_a_field_that_does_not_convert_is_named_with_its_error_as_cause(
        bus1, zolde, sync, method, value, field, cause, cause_text):
    check_field_refusal(bus1, zolde, sync, method, value, field, cause, cause_text)


@pytest.mark.parametrize("sync", [False, True], ids=["single", "sync"])
@pytest.mark.parametrize("value, missing", [
    ({"motor_a": 1.5, "motor_b": -2.0}, "motor_a"),
    ([1.5, -2.0], "motor_a"),
    (types.SimpleNamespace(motor_a=1.5), "motor_b"),
], ids=["dict", "list", "half"])
def test_a_missing_field_is_the_lookups_own_error(bus1, zolde, sync, value, missing):
    with pytest.raises(AttributeError) as err:
        if sync:
            zolde.sync_write_velocity_limit([1], [value])
        else:
            zolde.write_velocity_limit(1, value)
    assert type(err.value) is AttributeError and err.value.name == missing
    assert err.value.__cause__ is None
    assert bus1.frames() == []


def test_the_dict_a_read_returns_cannot_be_written_back(bus1, zolde):
    [value] = zolde.read_velocity_limit(1)
    with pytest.raises(AttributeError) as err:
        zolde.write_velocity_limit(1, value)
    assert str(err.value) == "'dict' object has no attribute 'motor_a'"
    assert bus1.frames() == [read_frame(1, 10, 8)]


@pytest.mark.parametrize("call, exc, text", [
    (lambda c: c.read_id(256), OverflowError, RANGE_TEXT),
    (lambda c: c.read_id("1"), TypeError,
     "argument 'id': 'str' object cannot be interpreted as an integer"),
    (lambda c: c.write_id(1, -1), OverflowError, RANGE_TEXT),
    (lambda c: c.write_id(1, "5"), TypeError,
     "argument 'value': 'str' object cannot be interpreted as an integer"),
    # The id is converted first.
    (lambda c: c.write_uq_ud_limit(-1, Motors(40000, 0)), OverflowError, RANGE_TEXT),
    (lambda c: c.read_full_state(ids=1), TypeError,
     "Vantor2dZoldePyController.read_full_state() got an unexpected keyword argument 'ids'"),
    (lambda c: c.write_full_state, AttributeError,
     "'kestrix.Vantor2dZoldePyController' object has no attribute 'write_full_state'"),
])
def test_single_accessor_argument_errors_send_nothing(bus1, zolde, call, exc, text):
    check_refusal(bus1, zolde, call, exc, text)


# ---- failing replies ------------------------------------------------------------------------

@pytest.mark.parametrize("method, params, text", [
    ("read_flux_pid", bytes(12), "reply has 12 bytes, expected 8"),
    ("read_torque_enable", bytes(3), "reply has 3 bytes, expected 2"),
    ("read_uq_ud_limit", b"", "reply has 0 bytes, expected 4"),
])
def test_reply_of_another_width_is_refused(bus1, zolde, method, params, text):
    check_reply_of_another_width(bus1, zolde, method, params, text)


@pytest.mark.parametrize("call, fault, text", [
    (lambda c: c.read_velocity_pid(1), {"kind": "silence"}, TIMED_OUT),
    (lambda c: c.read_full_state(1), {"kind": "wrong_id", "reply_id": 2}, "Parsing error"),
    (lambda c: c.write_torque_enable(1, Motors(True, False)), {"kind": "bad_checksum"},
     "Checksum error"),
], ids=["silence", "wrong_id", "bad_checksum"])
def test_bus_failures_raise_runtime_error_and_leave_the_controller_usable(
        bus1, zolde, capfd, call, fault, text):
    check_bus_failure(bus1, zolde, capfd, call, fault, text)


def test_a_device_error_byte_is_no_failure(bus1, zolde):
    bus1.fault("raw", data=V1.status(1, 0x20, bytes([0, 3])))
    assert zolde.read_torque_enable(1) == [{"motor_a": False, "motor_b": True}]


# ---- sync reads -----------------------------------------------------------------------------

@pytest.mark.parametrize("reg", VANTOR2D_ZOLDE, ids=names(VANTOR2D_ZOLDE))
def test_sync_read_register(bus1, zolde, reg):
    check_sync_read_register(bus1, zolde, reg, MOTORS)


@pytest.mark.parametrize("method, params, request_hex, value", [
    ("sync_read_velocity_limit", "CD CC CC 3D 00 00 20 C0", "FF FF FE 05 82 0A 08 05 63",
     {"motor_a": 0.10000000149011612, "motor_b": -2.5}),
    ("sync_read_uq_ud_limit", "FF FF 00 80", "FF FF FE 05 82 12 04 05 5F",
     {"motor_a": -1, "motor_b": -32768}),
    ("sync_read_torque_enable", "00 02", "FF FF FE 05 82 28 02 05 4B",
     {"motor_a": False, "motor_b": True}),
    ("sync_read_model_number", "34 12", "FF FF FE 05 82 00 02 05 73", 4660),
    ("sync_read_full_state", "00 00 C0 3F 00 00 00 C0", "FF FF FE 05 82 64 08 05 09",
     {"position": {"motor_a": 1.5, "motor_b": -2.0}}),
])
def test_sync_read_exact_bytes(bus1, zolde, method, params, request_hex, value):
    bus1.reset(ids=(5,), registers=WIDTHS)
    bus1.fault("raw", data=V1.status(5, 0, bytes.fromhex(params)))
    assert same([value], getattr(zolde, method)([5]))
    assert bus1.frames() == [request_hex]


def test_sync_read_of_no_board_sends_the_instruction_and_answers_nothing(bus1, zolde):
    assert zolde.sync_read_full_state([]) == []
    assert bus1.frames() == [sync_read_frame(100, 8, [])]


@pytest.mark.parametrize("method, ids, fault, text", [
    ("sync_read_axis_sensor", [1, 2, 3], {"kind": "silence", "id": 3}, TIMED_OUT),
    ("sync_read_flux_pid", [2, 1], {"kind": "wrong_id", "id": 2, "reply_id": 1}, "Parsing error"),
    ("sync_read_torque_enable", [1, 2], {"kind": "param_count", "id": 2, "params": bytes(1)},
     "reply has 1 bytes, expected 2"),
])
def test_a_failing_reply_fails_the_whole_sync_read(bus1, zolde, method, ids, fault, text):
    check_failing_sync_read(bus1, zolde, method, ids, fault, text)


# ---- sync writes ----------------------------------------------------------------------------

def test_sync_write_frames(bus1, zolde):
    pids = Motors(**read_pids(bus1, zolde, bytes.fromhex("02 01 04 03 06 05 08 07")))
    calls = [
        (zolde.sync_write_id, [1, 2], [3, 4]),
        (zolde.sync_write_board_state, [1, 2], [0, 5]),
        (zolde.sync_write_torque_enable, [1, 2], [Motors(True, False), Motors(False, True)]),
        (zolde.sync_write_velocity_limit, [1, 2], [Motors(0.5, 0.25), Motors(1.0, -1.0)]),
        (zolde.sync_write_uq_ud_limit, [5], [Motors(-1, 1)]),
        (zolde.sync_write_flux_pid, [1], [pids]),
    ]
    for method, ids, values in calls:
        assert method(ids, values) is None
    assert bus1.frames() == [
        "FF FF FE 08 83 07 01 01 03 02 04 64",
        "FF FF FE 08 83 50 01 01 00 02 05 1D",
        "FF FF FE 0A 83 28 02 01 01 00 02 00 01 45",
        "FF FF FE 16 83 0A 08 01 00 00 00 3F 00 00 80 3E 02 00 00 80 3F 00 00 80 BF 58",
        "FF FF FE 09 83 12 04 05 FF FF 01 00 5B",
        "FF FF FE 0D 83 14 08 01 02 01 04 03 06 05 08 07 30",
    ]


@pytest.mark.parametrize("reg", PER_MOTOR_WRITES, ids=names(PER_MOTOR_WRITES))
def test_sync_write_per_motor_register(bus1, zolde, reg):
    value, data = per_motor_value(bus1, zolde, reg)
    # A surplus value is converted but not sent.
    assert getattr(zolde, f"sync_write_{reg.name}")(ids=[3, 1], values=[value] * 3) is None
    assert bus1.frames() == [sync_write_frame(reg.addr, reg.size, [(3, data), (1, data)])]
    assert [bus1.get(i, reg.addr, reg.size) for i in (3, 1)] == [data, data]


@pytest.mark.parametrize("call, exc, text", [
    (lambda c: c.sync_write_id((1, 2), [3, 4]), TypeError,
     "argument 'ids': 'tuple' object is not an instance of 'list'"),
    (lambda c: c.sync_write_id([1, 300], (3, 4)), TypeError,
     "argument 'values': 'tuple' object is not an instance of 'list'"),
    (lambda c: c.sync_write_id([1, 300], [3, 4]), OverflowError, RANGE_TEXT),
    (lambda c: c.sync_write_velocity_limit([1], [{"motor_a": 1.0, "motor_b": 1.0}]),
     AttributeError, "'dict' object has no attribute 'motor_a'"),
    (lambda c: c.sync_write_torque_enable([1], [Motors(True, True), Motors(1, True)]),
     TypeError, "failed to extract field MotorValue.motor_a"),
    (lambda c: c.sync_write_id([], []), ValueError, "sync write needs at least one id"),
    (lambda c: c.sync_write_uq_ud_limit([1, 2], [Motors(0, 0)]), ValueError,
     "sync write has 2 ids but only 1 values"),
    (lambda c: c.sync_write_velocity_limit(list(range(28)), [Motors(1.0, 1.0)] * 28),
     ValueError, TOO_LONG.format(2 + 28 * 9)),
    (lambda c: c.sync_write_torque_enable(list(range(84)), [Motors(True, True)] * 84),
     ValueError, TOO_LONG.format(2 + 84 * 3)),
])
def test_sync_write_refusals_send_nothing(bus1, zolde, call, exc, text):
    check_refusal(bus1, zolde, call, exc, text)


@pytest.mark.parametrize("method, value, boards, params", [
    ("sync_write_velocity_limit", Motors(1.0, 2.0), 27, 245),
    ("sync_write_torque_enable", Motors(True, False), 83, 251),
    ("sync_write_uq_ud_limit", Motors(-1, 1), 50, 252),
    ("sync_write_board_state", 1, 125, 252),
])
def test_the_most_boards_that_fit_one_instruction(bus1, zolde, method, value, boards, params):
    assert getattr(zolde, method)(list(range(boards)), [value] * boards) is None
    [frame] = bus1.frames()
    assert len(bytes.fromhex(frame)) == 6 + params


def test_sync_write_reads_no_reply(bus1, zolde):
    # Boards that do not exist go unnoticed; a repeated id is sent again with its own value.
    assert zolde.sync_write_torque_enable([9, 9], [Motors(True, True), Motors(False, True)]) is None
    assert bus1.frames() == [sync_write_frame(40, 2, [(9, b"\x01\x01"), (9, b"\x00\x01")])]
    assert zolde.ping(1) is True
