"""Xl430PyController on Dynamixel Protocol 2.0, checked byte for byte on the virtual bus.

The XL430 control table below is written from the device documentation: every accessor,
its packet, its decoding, its docstring and its stub are derived from it, and the frames
the documentation prints are given as it prints them. The class's method table, its
argument errors and its kestrix.pyi entry are checked here too.
"""
import ast
import collections
import pathlib
import struct
import weakref

import pytest

import kestrix
from conftest import hold_controller
from frames import V2, frame, read_frame, sync_read_frame, sync_write_frame, write_frame
from registers import CORE, row
from virtual_bus.protocol import BROADCAST, FACTORY_RESET, PING, REBOOT, SYNC_READ, SYNC_WRITE

Controller = kestrix.Xl430PyController
RANGE_TEXT = "out of range integral type conversion attempted"
TIMED_OUT = "Operation timed out"

_r = row

# Plain integers throughout: no converted row, so no raw twins. `buad_rate` is the
# device table's own spelling, and `homing_offset` its only signed register.
XL430 = [
    _r("model_number", 0, 2, "u16", "R"),
    _r("model_information", 2, 4, "u32", "R"),
    _r("firmware_version", 6, 1, "u8", "R"),
    _r("id", 7, 1, "u8", "RW"),
    _r("buad_rate", 8, 1, "u8", "RW"),
    _r("return_delay_time", 9, 1, "u8", "RW"),
    _r("drive_mode", 10, 1, "u8", "RW"),
    _r("operating_mode", 11, 1, "u8", "RW"),
    _r("secondary_id", 12, 1, "u8", "RW"),
    _r("protocol_type", 13, 1, "u8", "RW"),
    _r("homing_offset", 20, 4, "i32", "RW"),
    _r("moving_threshold", 24, 4, "u32", "RW"),
    _r("temperature_limit", 31, 1, "u8", "RW"),
    _r("max_voltage_limit", 32, 2, "u16", "RW"),
    _r("min_voltage_limit", 34, 2, "u16", "RW"),
    _r("pwm_limit", 36, 2, "u16", "RW"),
    _r("current_limit", 38, 2, "u16", "RW"),
    _r("velocity_limit", 44, 4, "u32", "RW"),
    _r("max_position_limit", 48, 4, "u32", "RW"),
    _r("min_position_limit", 52, 4, "u32", "RW"),
    _r("startup_configuration", 60, 1, "u8", "RW"),
    _r("shutdown", 63, 1, "u8", "RW"),
    _r("torque_enable", 64, 1, "u8", "RW"),
    _r("led", 65, 1, "u8", "RW"),
    _r("status_return_level", 68, 1, "u8", "RW"),
    _r("registered_instruction", 69, 1, "u8", "R"),
    _r("hardware_error_status", 70, 1, "u8", "R"),
    _r("velocity_i_gain", 76, 2, "u16", "RW"),
    _r("velocity_p_gain", 78, 2, "u16", "RW"),
    _r("position_d_gain", 80, 2, "u16", "RW"),
    _r("position_i_gain", 82, 2, "u16", "RW"),
    _r("position_p_gain", 84, 2, "u16", "RW"),
    _r("feedforward_2nd_gain", 88, 2, "u16", "RW"),
    _r("feedforward_1st_gain", 90, 2, "u16", "RW"),
    _r("bus_watchdog", 98, 1, "u8", "RW"),
    _r("goal_pwm", 100, 2, "u16", "RW"),
    _r("goal_current", 102, 2, "u16", "RW"),
    _r("goal_velocity", 104, 4, "u32", "RW"),
    _r("profile_acceleration", 108, 4, "u32", "RW"),
    _r("profile_velocity", 112, 4, "u32", "RW"),
    _r("goal_position", 116, 4, "u32", "RW"),
    _r("realtime_tick", 120, 2, "u16", "R"),
    _r("moving", 122, 1, "u8", "R"),
    _r("moving_status", 123, 1, "u8", "R"),
    _r("present_pwm", 124, 2, "u16", "R"),
    _r("present_current", 126, 2, "u16", "R"),
    _r("present_velocity", 128, 4, "u32", "R"),
    _r("present_position", 132, 4, "u32", "R"),
    _r("velocity_trajectory", 136, 4, "u32", "R"),
    _r("position_trajectory", 140, 4, "u32", "R"),
    _r("present_input_voltage", 144, 2, "u16", "R"),
    _r("present_temperature", 146, 1, "u8", "R"),
    _r("backup_ready", 147, 1, "u8", "R"),
    *[_r(f"indirect_address_{k}", 168 + 2 * (k - 1), 2, "u16", "RW") for k in range(1, 7)],
    *[_r(f"indirect_data_{k}", 224 + (k - 1), 1, "u8", "RW") for k in range(1, 7)],
]
BY_NAME = {reg.name: reg for reg in XL430}
WRITABLE = [reg for reg in XL430 if reg.writable]
# One register of each wire type, for the range checks.
BY_WIRE = {"u8": "led", "u16": "goal_current", "u32": "goal_velocity", "i32": "homing_offset"}


def names(regs):
    return [reg.name for reg in regs]


def params_of(text):
    """The parameter bytes of one logged 2.0 instruction frame, as the documentation lists them."""
    return list(V2.parse_instruction(bytes.fromhex(text)).params)


@pytest.fixture
def ctl(bus):
    yield from hold_controller(Controller, bus)


@pytest.fixture
def bus3(bus):
    bus.reset(ids=(1, 2, 3))
    return bus


def refused(bus, call, error, text):
    with pytest.raises(error) as info:
        call()
    assert type(info.value) is error
    assert str(info.value) == text
    assert bus.frames() == []


def test_the_table_has_the_documented_shape():
    # Guards the table above against a slip in copying it.
    assert len(XL430) == 65 and len(WRITABLE) == 48
    assert collections.Counter(reg.wire for reg in XL430) == {"u8": 27, "u16": 24, "u32": 13, "i32": 1}
    assert all(a.addr + a.size <= b.addr for a, b in zip(XL430, XL430[1:]))
    assert XL430[-1].addr + XL430[-1].size == 230


# ---- the class and its methods ------------------------------------------------------------

def _stub_signature(params, result):
    parts = ["self"] + [f"{p[0]}: {p[1]}" + (f" = {p[2]}" if len(p) > 2 else "") for p in params]
    return f"({', '.join(parts)}) -> {result}"


def _expected():
    """name -> (text signature, docstring, stub signature) of every method."""
    out = {name: (f"($self, {params})", None, _stub_signature(stub, result))
           for name, (params, stub, result) in CORE.items()}
    for reg in XL430:
        out[f"read_{reg.name}"] = ("($self, id)", None, "(self, id: int) -> typing.Any")
        out[f"sync_read_{reg.name}"] = ("($self, ids)", None, "(self, ids: list) -> typing.Any")
        if reg.writable:
            where = f"register *{reg.name}* (addr: {reg.addr}, type: {reg.wire})"
            out[f"write_{reg.name}"] = ("($self, id, value)", f"Write {where}",
                                        "(self, id: int, value: int) -> None")
            out[f"sync_write_{reg.name}"] = ("($self, ids, values)", f"Sync write {where}",
                                             "(self, ids: list, values: list) -> None")
    return out


EXPECTED = _expected()


def own_methods():
    return [name for name, value in vars(Controller).items()
            if not name.startswith("__") and callable(value)]


def test_the_class_has_exactly_the_233_documented_methods():
    assert len(EXPECTED) == 233
    assert sorted(own_methods()) == sorted(EXPECTED)
    assert "__new__" in vars(Controller)


def test_every_text_signature_and_docstring():
    wrong = {name: (getattr(Controller, name).__text_signature__, getattr(Controller, name).__doc__)
             for name, (sig, doc, _) in EXPECTED.items()
             if (getattr(Controller, name).__text_signature__, getattr(Controller, name).__doc__)
             != (sig, doc)}
    assert wrong == {}


def test_docstrings_spelled_out():
    # Written out once, so that a slip in the expectation builder cannot hide one in the module.
    C = Controller
    assert C.write_id.__doc__ == "Write register *id* (addr: 7, type: u8)"
    assert C.sync_write_homing_offset.__doc__ == "Sync write register *homing_offset* (addr: 20, type: i32)"
    assert C.write_buad_rate.__doc__ == "Write register *buad_rate* (addr: 8, type: u8)"
    assert C.sync_write_goal_current.__doc__ == "Sync write register *goal_current* (addr: 102, type: u16)"
    assert C.write_goal_position.__doc__ == "Write register *goal_position* (addr: 116, type: u32)"
    assert C.write_indirect_data_6.__doc__ == "Write register *indirect_data_6* (addr: 229, type: u8)"
    assert C.read_id.__doc__ is None and C.sync_read_id.__doc__ is None and C.ping.__doc__ is None
    assert C.ping.__text_signature__ == "($self, id)"
    assert C.factory_reset.__text_signature__ == \
        "($self, id, conserve_id_only=True, conserve_id_and_baudrate=True)"


@pytest.mark.parametrize("name", [
    "write_present_position", "sync_write_present_position", "write_firmware_version",
    "write_registered_instruction", "sync_write_hardware_error_status", "read_baud_rate",
    "write_baud_rate", "sync_read_baud_rate", "sync_write_baud_rate", "read_raw_goal_position",
    "write_raw_goal_position", "sync_read_raw_present_position", "sync_write_raw_homing_offset",
])
def test_methods_the_table_does_not_give(ctl, name):
    with pytest.raises(AttributeError):
        getattr(Controller, name)
    assert not hasattr(ctl, name)


def test_class_identity(ctl):
    assert (Controller.__module__, Controller.__name__, Controller.__qualname__) == \
        ("kestrix", "Xl430PyController", "Xl430PyController")
    assert Controller.__text_signature__ == "(serial_port, baudrate, timeout)"
    assert Controller.__mro__ == (Controller, object)
    assert Controller.write_led.__qualname__ == "Xl430PyController.write_led"
    with pytest.raises(TypeError, match=r"is not an acceptable base type$"):
        type("Sub", (Controller,), {})
    assert not hasattr(ctl, "__dict__")
    with pytest.raises(TypeError, match=r"^cannot create weak reference"):
        weakref.ref(ctl)


def _blocks():
    """The method blocks of the class, each in its own order."""
    blocks = [["read_raw_data", "write_raw_data", "sync_read_raw_data", "sync_write_raw_data",
               "ping", "reboot", "factory_reset"]]
    for reg in XL430:
        blocks += [[f"read_{reg.name}"], [f"sync_read_{reg.name}"]]
        if reg.writable:
            blocks.append([f"sync_write_{reg.name}", f"write_{reg.name}"])
    return blocks


STUB = pathlib.Path(kestrix.__file__).with_name("kestrix.pyi")


@pytest.fixture(scope="module")
def stub_defs():
    tree = ast.parse(STUB.read_text(), filename=str(STUB))
    classes = [node for node in tree.body
               if isinstance(node, ast.ClassDef) and node.name == "Xl430PyController"]
    assert len(classes) == 1
    defs = [node for node in classes[0].body if isinstance(node, ast.FunctionDef)]
    assert len(defs) == len(classes[0].body), "the class body holds only method stubs"
    return defs


@pytest.mark.parametrize("where", ["class", "stub"])
def test_each_block_stays_together_and_in_its_order(stub_defs, where):
    order = own_methods() if where == "class" else [d.name for d in stub_defs if d.name != "__new__"]
    blocks = _blocks()
    assert len(blocks) == 179 and sum(map(len, blocks)) == len(order) == 233
    for block in blocks:
        start = order.index(block[0])
        assert order[start:start + len(block)] == block


def _signature(node):
    args = node.args
    defaults = [None] * (len(args.args) - len(args.defaults)) + list(args.defaults)
    parts = [arg.arg + (f": {ast.unparse(arg.annotation)}" if arg.annotation else "")
             + (f" = {ast.unparse(default)}" if default is not None else "")
             for arg, default in zip(args.args, defaults)]
    return f"({', '.join(parts)}) -> {ast.unparse(node.returns)}"


def test_stub_declares_every_method_as_documented(stub_defs):
    found = {node.name: _signature(node) for node in stub_defs}
    assert len(found) == len(stub_defs) == 234
    assert found.pop("__new__") == \
        "(cls, serial_port: str, baudrate: int, timeout: float) -> Xl430PyController"
    assert found == {name: stub for name, (_, _, stub) in EXPECTED.items()}
    assert found["factory_reset"] == \
        "(self, id: int, conserve_id_only: bool = True, conserve_id_and_baudrate: bool = True) -> None"
    assert found["write_homing_offset"] == "(self, id: int, value: int) -> None"


# ---- argument errors: raised before the lock, nothing sent ------------------------------------

CLS = "Xl430PyController"


@pytest.mark.parametrize("call, error, text", [
    (lambda c: c.read_id(), TypeError, f"{CLS}.read_id() missing 1 required positional argument: 'id'"),
    (lambda c: c.read_id(1, 2), TypeError,
     f"{CLS}.read_id() takes 1 positional arguments but 2 were given"),
    (lambda c: c.write_led(3), TypeError,
     f"{CLS}.write_led() missing 1 required positional argument: 'value'"),
    (lambda c: c.write_led(), TypeError,
     f"{CLS}.write_led() missing 2 required positional arguments: 'id' and 'value'"),
    (lambda c: c.sync_write_id([1]), TypeError,
     f"{CLS}.sync_write_id() missing 1 required positional argument: 'values'"),
    (lambda c: c.read_raw_data(), TypeError,
     f"{CLS}.read_raw_data() missing 3 required positional arguments: 'id', 'addr', and 'length'"),
    (lambda c: c.factory_reset(1, True, True, True), TypeError,
     f"{CLS}.factory_reset() takes from 1 to 3 positional arguments but 4 were given"),
    (lambda c: c.ping(1, x=1), TypeError, f"{CLS}.ping() got an unexpected keyword argument 'x'"),
    (lambda c: c.write_led(1, id=1), TypeError, f"{CLS}.write_led() got multiple values for argument 'id'"),
    (lambda c: c.read_id("3"), TypeError, "argument 'id': 'str' object cannot be interpreted as an integer"),
    (lambda c: c.read_id(1.0), TypeError, "argument 'id': 'float' object cannot be interpreted as an integer"),
    (lambda c: c.read_id(256), OverflowError, RANGE_TEXT),
    (lambda c: c.read_id(-1), OverflowError, RANGE_TEXT),
    (lambda c: c.write_led(1, "1"), TypeError,
     "argument 'value': 'str' object cannot be interpreted as an integer"),
    (lambda c: c.write_led(1, None), TypeError,
     "argument 'value': 'NoneType' object cannot be interpreted as an integer"),
    # the id is looked at first
    (lambda c: c.write_led(256, "x"), OverflowError, RANGE_TEXT),
    (lambda c: c.factory_reset(1, None), TypeError,
     "argument 'conserve_id_only': 'None' is not an instance of 'bool'"),
    (lambda c: c.factory_reset(1, 1), TypeError,
     "argument 'conserve_id_only': 'int' object is not an instance of 'bool'"),
    (lambda c: c.write_raw_data(1, 64, (1,)), TypeError,
     "argument 'data': 'tuple' object is not an instance of 'list'"),
    (lambda c: c.write_raw_data(1, 64, [256]), OverflowError, RANGE_TEXT),
    (lambda c: c.sync_write_raw_data([1], 116, ["abcd"]), TypeError,
     "'str' object cannot be converted to a list of bytes"),
    (lambda c: c.sync_read_id((1, 2)), TypeError, "argument 'ids': 'tuple' object is not an instance of 'list'"),
    (lambda c: c.sync_read_present_position([1, 300]), OverflowError, RANGE_TEXT),
    # both list checks come before any element
    (lambda c: c.sync_write_led([300], (1,)), TypeError,
     "argument 'values': 'tuple' object is not an instance of 'list'"),
    # every value is converted, also one no id pairs with
    (lambda c: c.sync_write_led([1], [1, 300]), OverflowError, RANGE_TEXT),
    (lambda c: c.sync_write_led([1], ["1"]), TypeError, "'str' object cannot be interpreted as an integer"),
])
def test_argument_errors_send_nothing(bus, ctl, call, error, text):
    refused(bus, lambda: call(ctl), error, text)


@pytest.mark.parametrize("receiver", [object(), 1])
def test_methods_check_their_receiver(bus, ctl, receiver):
    with pytest.raises(TypeError, match=r"^descriptor 'sync_write_led' for 'kestrix\.Xl430PyController' "):
        Controller.sync_write_led(receiver, [1], [1])
    with pytest.raises(TypeError, match=r"^descriptor 'ping' for 'kestrix\.Xl430PyController' "):
        Controller.ping(receiver, 1)
    assert bus.frames() == []


# Each wire type takes exactly its own range, one servo or several: goal_current and
# goal_velocity are unsigned here, so a negative value is refused.
@pytest.mark.parametrize("wire", list(BY_WIRE))
def test_both_ends_of_each_wire_range_and_no_further(bus, ctl, wire):
    reg = BY_NAME[BY_WIRE[wire]]
    low, high = reg.bounds
    for method, value in [("write_", low - 1), ("write_", high + 1), ("sync_write_", low - 1),
                          ("sync_write_", high + 1)]:
        args = (1, value) if method == "write_" else ([1], [value])
        refused(bus, lambda: getattr(ctl, method + reg.name)(*args), OverflowError, RANGE_TEXT)
    getattr(ctl, f"write_{reg.name}")(1, low)
    getattr(ctl, f"sync_write_{reg.name}")([1], [high])
    assert bus.frames() == [write_frame(1, reg, reg.encode(low)),
                            sync_write_frame(reg, [(1, reg.encode(high))])]
    assert getattr(ctl, f"read_{reg.name}")(1) == [high]


# ---- single-servo reads and writes ---------------------------------------------------------------

# Every byte distinct and the top bit set: signedness and byte order both show.
PATTERN = bytes.fromhex("F1 E2 D3 C4")


@pytest.mark.parametrize("reg", XL430, ids=names(XL430))
def test_read_every_register(bus, ctl, reg):
    bus.set(1, reg.addr, PATTERN[:reg.size])
    value = getattr(ctl, f"read_{reg.name}")(1)
    assert bus.frames() == [read_frame(1, reg)]
    assert value == [reg.decode(PATTERN[:reg.size])]
    assert type(value) is list and type(value[0]) is int


# A value per wire type that uses every byte of the register.
SAMPLE = {"u8": 0xA5, "u16": 0xBEEF, "u32": 0xDEADBEEF, "i32": -123456789}


@pytest.mark.parametrize("reg", WRITABLE, ids=names(WRITABLE))
def test_write_every_writable_register(bus, ctl, reg):
    value = SAMPLE[reg.wire]
    assert getattr(ctl, f"write_{reg.name}")(1, value) is None
    assert bus.frames() == [write_frame(1, reg, reg.encode(value))]
    assert bus.get(1, reg.addr, reg.size) == reg.encode(value)


@pytest.mark.parametrize("name, data, value", [
    ("homing_offset", "FF FF FF FF", -1),
    ("homing_offset", "00 00 00 80", -2**31),
    ("goal_position", "FF FF FF FF", 2**32 - 1),
    ("present_position", "FF FF FF FF", 2**32 - 1),
    ("present_velocity", "FF FF FF FF", 2**32 - 1),
    ("goal_position", "00 00 00 80", 2**31),
    ("present_position", "00 08 00 00", 2048),
    ("present_current", "FF FF", 65535),
    ("model_number", "34 12", 4660),
    ("torque_enable", "01", 1),
])
def test_read_examples_of_the_documentation(bus, ctl, name, data, value):
    bus.set(1, BY_NAME[name].addr, bytes.fromhex(data))
    result = getattr(ctl, f"read_{name}")(1)
    assert result == [value] and type(result[0]) is int


@pytest.mark.parametrize("call, params", [
    (lambda c: c.read_homing_offset(1), [20, 0, 4, 0]),
    (lambda c: c.read_model_number(1), [0, 0, 2, 0]),
    (lambda c: c.read_indirect_data_6(1), [229, 0, 1, 0]),
    (lambda c: c.write_goal_position(1, 1000), [116, 0, 232, 3, 0, 0]),
    (lambda c: c.write_goal_position(1, 2048), [116, 0, 0x00, 0x08, 0x00, 0x00]),
    (lambda c: c.write_homing_offset(1, -1), [20, 0, 255, 255, 255, 255]),
    (lambda c: c.write_homing_offset(1, -2**31), [20, 0, 0x00, 0x00, 0x00, 0x80]),
    (lambda c: c.write_goal_position(1, 4294967295), [116, 0, 255, 255, 255, 255]),
    (lambda c: c.write_led(1, 255), [65, 0, 255]),
    (lambda c: c.write_pwm_limit(1, 65535), [36, 0, 255, 255]),
    # a plain u8: no flag conversion either way
    (lambda c: c.write_torque_enable(1, True), [64, 0, 1]),
    (lambda c: c.write_torque_enable(1, 2), [64, 0, 2]),
    (lambda c: c.write_led(value=1, id=1), [65, 0, 1]),
])
def test_parameters_as_documented(bus, ctl, call, params):
    call(ctl)
    [sent] = bus.frames()
    assert params_of(sent) == params


@pytest.mark.parametrize("call, sent, result", [
    (lambda c: c.read_present_position(1), "FF FF FD 00 01 07 00 02 84 00 04 00 1D 15", [2048]),
    (lambda c: c.write_led(1, 1), "FF FF FD 00 01 06 00 03 41 00 01 CC E6", None),
    (lambda c: c.write_goal_position(1, 2048), "FF FF FD 00 01 09 00 03 74 00 00 08 00 00 42 89", None),
    (lambda c: c.write_homing_offset(1, -1), "FF FF FD 00 01 09 00 03 14 00 FF FF FF FF AE 89", None),
], ids=["read_present_position", "write_led", "write_goal_position", "write_homing_offset"])
def test_single_servo_frames_as_documented(bus, ctl, call, sent, result):
    bus.set(1, 132, bytes.fromhex("00 08 00 00"))
    assert call(ctl) == result
    assert bus.frames() == [sent]


def test_write_to_broadcast_reads_no_status(bus, ctl):
    # No servo answers an instruction to 254; the write returns once it is sent.
    bus.reset(ids=(1, 2))
    assert ctl.write_id(254, 5) is None
    assert bus.frames() == [write_frame(254, BY_NAME["id"], b"\x05")]
    assert bus.get(1, 7, 1) == bus.get(2, 7, 1) == b"\x05"
    bus.set(2, 65, b"\x07")
    assert ctl.read_led(2) == [7]


def test_a_stuffed_value_goes_out_stuffed_and_reads_back(bus, ctl):
    marked = int.from_bytes(bytes.fromhex("FF FF FD 00"), "little")
    ctl.write_goal_position(1, marked)
    [sent] = bus.frames()
    assert sent == write_frame(1, BY_NAME["goal_position"], bytes.fromhex("FF FF FD 00"))
    assert "74 00 FF FF FD FD 00" in sent
    assert ctl.read_goal_position(1) == [marked]


@pytest.mark.parametrize("call", [lambda c: c.read_led(1), lambda c: c.write_led(1, 1)],
                         ids=["read", "write"])
def test_a_silent_servo_times_out_and_the_next_call_works(bus, ctl, call):
    bus.fault("silence", id=1)
    with pytest.raises(RuntimeError, match=f"^{TIMED_OUT}$"):
        call(ctl)
    bus.frames()
    bus.set(1, 65, b"\x03")
    assert ctl.read_led(1) == [3]


@pytest.mark.parametrize("name, reply, text", [
    ("goal_position", "00 08", "reply has 2 bytes, expected 4"),
    ("goal_current", "01 02 03", "reply has 3 bytes, expected 2"),
    ("led", "", "reply has 0 bytes, expected 1"),
])
def test_a_reply_of_another_width_is_refused(bus, ctl, name, reply, text):
    bus.fault("param_count", id=1, params=bytes.fromhex(reply))
    with pytest.raises(RuntimeError) as info:
        getattr(ctl, f"read_{name}")(1)
    assert str(info.value) == text
    assert getattr(ctl, f"read_{name}")(1) == [0]


def test_device_error_bits_are_no_failure(bus, ctl):
    bus.set(1, 20, bytes.fromhex("FE FF FF FF"))
    bus.fault("error_byte", id=1, value=0x80, count=2)
    assert ctl.read_homing_offset(1) == [-2]
    assert ctl.write_led(1, 1) is None


# ---- core methods --------------------------------------------------------------------------------

@pytest.mark.parametrize("call, sent, result", [
    (lambda c: c.ping(1), "FF FF FD 00 01 03 00 01 19 4E", True),
    (lambda c: c.reboot(1), "FF FF FD 00 01 03 00 08 2F 4E", True),
    (lambda c: c.factory_reset(1), "FF FF FD 00 01 04 00 06 02 AB E6", None),
    (lambda c: c.read_raw_data(1, 132, 4), "FF FF FD 00 01 07 00 02 84 00 04 00 1D 15", [0, 8, 0, 0]),
    (lambda c: c.read_raw_data(length=4, addr=132, id=1), "FF FF FD 00 01 07 00 02 84 00 04 00 1D 15",
     [0, 8, 0, 0]),
    (lambda c: c.write_raw_data(1, 64, [1]), "FF FF FD 00 01 06 00 03 40 00 01 DB 66", None),
    (lambda c: c.sync_read_raw_data([1, 2], 132, 4), "FF FF FD 00 FE 09 00 82 84 00 04 00 01 02 CE FA",
     [b"\x00\x08\x00\x00", b"\x00\x00\x00\x00"]),
    (lambda c: c.sync_write_raw_data([1, 2], 116, [[0, 8, 0, 0], [0, 4, 0, 0]]),
     "FF FF FD 00 FE 11 00 83 74 00 04 00 01 00 08 00 00 02 00 04 00 00 98 4C", None),
], ids=["ping", "reboot", "factory_reset", "read_raw_data", "read_raw_data-keywords",
        "write_raw_data", "sync_read_raw_data", "sync_write_raw_data"])
def test_core_frames_as_documented(bus, ctl, call, sent, result):
    bus.reset(ids=(1, 2))
    bus.set(1, 132, bytes.fromhex("00 08 00 00"))
    assert call(ctl) == result
    assert bus.frames() == [sent]


@pytest.mark.parametrize("args, option", [
    ((), 0x02), ((False, True), 0x02), ((True, False), 0x01), ((False, False), 0xFF),
])
def test_factory_reset_sends_one_option_byte(bus, ctl, args, option):
    assert ctl.factory_reset(1, *args) is None
    assert bus.frames() == [frame(1, FACTORY_RESET, [option])]
    assert bus.info(1)["factory_resets"] == [f"{option:02X}"]


def test_ping_and_reboot_of_an_absent_servo_answer_false(bus, ctl):
    assert ctl.ping(9) is False
    assert ctl.reboot(9) is False
    assert bus.frames() == [frame(9, PING), frame(9, REBOOT)]


@pytest.mark.parametrize("params", ["01 02", ""])
def test_read_raw_data_returns_what_the_reply_carries(bus, ctl, params):
    bus.fault("param_count", id=1, params=bytes.fromhex(params))
    assert ctl.read_raw_data(1, 132, 4) == list(bytes.fromhex(params))


def test_sync_raw_data_edges_the_documentation_allows(bus, ctl):
    assert ctl.sync_read_raw_data([], 132, 4) == []
    assert ctl.sync_write_raw_data([1], 116, [b"\x00\x08\x00\x00", [1, 1, 1, 1]]) is None
    assert ctl.sync_write_raw_data([1], 116, [bytearray(b"\x00\x04\x00\x00")]) is None
    goal = BY_NAME["goal_position"]
    assert bus.frames() == [frame(BROADCAST, SYNC_READ, [132, 0, 4, 0]),
                            sync_write_frame(goal, [(1, b"\x00\x08\x00\x00")]),
                            sync_write_frame(goal, [(1, b"\x00\x04\x00\x00")])]
    assert bus.get(1, 116, 4) == b"\x00\x04\x00\x00"


# A sync write that cannot pair every id with a value of one length is never sent.
@pytest.mark.parametrize("call, text", [
    (lambda c: c.sync_write_raw_data([1, 2, 3], 116, [[0, 8, 0, 0]]), "sync write has 3 ids but only 1 values"),
    (lambda c: c.sync_write_raw_data([], 116, [[1, 2]]), "sync write needs at least one id"),
    (lambda c: c.sync_write_raw_data([1], 116, []), "sync write has 1 ids but only 0 values"),
    (lambda c: c.sync_write_raw_data([1, 2], 116, [[1], [1, 2]]), "sync write values must all have the same length"),
    (lambda c: c.sync_write_led([1, 2, 3], [1]), "sync write has 3 ids but only 1 values"),
    (lambda c: c.sync_write_id([], [5]), "sync write needs at least one id"),
    (lambda c: c.sync_write_homing_offset([1], []), "sync write has 1 ids but only 0 values"),
])
def test_sync_writes_that_cannot_be_sent_as_asked_are_refused(bus, ctl, call, text):
    refused(bus, lambda: call(ctl), ValueError, text)


# ---- sync reads -----------------------------------------------------------------------------------

DATA = {1: bytes.fromhex("F1 E2 D3 C4"), 2: bytes.fromhex("01 02 03 84"), 3: bytes.fromhex("7F 00 FF 00")}
ORDER = [3, 1, 2]


@pytest.mark.parametrize("reg", XL430, ids=names(XL430))
def test_sync_read_every_register(bus3, ctl, reg):
    for dev_id, data in DATA.items():
        bus3.set(dev_id, reg.addr, data[:reg.size])
    values = getattr(ctl, f"sync_read_{reg.name}")(ORDER)
    assert bus3.frames() == [sync_read_frame(reg, ORDER)]
    assert values == [reg.decode(DATA[i][:reg.size]) for i in ORDER]
    assert all(type(v) is int for v in values)


@pytest.mark.parametrize("name, data, value", [
    ("present_velocity", "FF FF FF FF", 2**32 - 1),
    ("goal_velocity", "FF FF FF FF", 2**32 - 1),
    ("model_information", "FF FF FF FF", 2**32 - 1),
    ("homing_offset", "FF FF FF FF", -1),
    ("model_number", "2C 01", 300),
    ("present_current", "FF FF", 65535),
])
def test_sync_read_examples_of_the_documentation(bus3, ctl, name, data, value):
    reg = BY_NAME[name]
    bus3.set(1, reg.addr, bytes(reg.size))
    bus3.set(2, reg.addr, bytes.fromhex(data))
    assert getattr(ctl, f"sync_read_{name}")([1, 2]) == [0, value]


@pytest.mark.parametrize("call, sent, result", [
    (lambda c: c.sync_read_id([]), frame(BROADCAST, SYNC_READ, [7, 0, 1, 0]), []),
    (lambda c: c.sync_read_present_position([1, 2]), "FF FF FD 00 FE 09 00 82 84 00 04 00 01 02 CE FA",
     [2048, 2**32 - 1]),
    (lambda c: c.sync_read_buad_rate([5]), frame(BROADCAST, SYNC_READ, [8, 0, 1, 0, 5]), [3]),
], ids=["no-ids", "present_position", "buad_rate"])
def test_sync_read_frames_as_documented(bus, ctl, call, sent, result):
    bus.reset(ids=(1, 2, 5))
    bus.set(1, 132, bytes.fromhex("00 08 00 00"))
    bus.set(2, 132, bytes.fromhex("FF FF FF FF"))
    bus.set(5, 8, b"\x03")
    assert call(ctl) == result
    assert bus.frames() == [sent]


def test_sync_read_takes_a_list_subclass_and_repeated_ids(bus, ctl):
    class Ids(list):
        pass

    bus.set(1, 65, b"\x09")
    assert ctl.sync_read_led(Ids([1, 1])) == [9, 9]
    assert ctl.sync_read_led(ids=[True]) == [9]
    assert bus.frames() == [sync_read_frame(BY_NAME["led"], [1, 1]), sync_read_frame(BY_NAME["led"], [1])]


def test_sync_read_fails_when_the_second_servo_is_silent_and_the_next_call_works(bus3, ctl):
    for dev_id in (1, 2):
        bus3.set(dev_id, 20, struct.pack("<i", -dev_id))
    bus3.fault("silence", id=2)
    with pytest.raises(RuntimeError, match=f"^{TIMED_OUT}$"):
        ctl.sync_read_homing_offset([1, 2])
    assert ctl.sync_read_homing_offset([1, 2]) == [-1, -2]
    assert bus3.frames() == [sync_read_frame(BY_NAME["homing_offset"], [1, 2])] * 2


def test_sync_read_refuses_a_reply_of_another_width(bus3, ctl):
    bus3.fault("param_count", id=2, params=bytes.fromhex("00 08"))
    with pytest.raises(RuntimeError, match="^reply has 2 bytes, expected 4$"):
        ctl.sync_read_goal_velocity([1, 2])
    assert ctl.sync_read_goal_velocity([2, 1]) == [0, 0]


# ---- sync writes ----------------------------------------------------------------------------------

# Distinct values per servo that use every byte of the register.
SAMPLES = {"u8": [0xA5, 0, 0xFF], "u16": [0xBEEF, 1, 0xFFFF], "u32": [0xDEADBEEF, 2, 2**32 - 1],
           "i32": [-123456789, 2**31 - 1, -2**31]}


@pytest.mark.parametrize("reg", WRITABLE, ids=names(WRITABLE))
def test_sync_write_every_writable_register(bus3, ctl, reg):
    values = SAMPLES[reg.wire]
    assert getattr(ctl, f"sync_write_{reg.name}")(ORDER, values) is None
    assert bus3.frames() == [sync_write_frame(reg, [(i, reg.encode(v)) for i, v in zip(ORDER, values)])]
    for dev_id, value in zip(ORDER, values):
        assert bus3.get(dev_id, reg.addr, reg.size) == reg.encode(value)


@pytest.mark.parametrize("call, sent", [
    (lambda c: c.sync_write_goal_position([1, 2], [2048, 1024]),
     "FF FF FD 00 FE 11 00 83 74 00 04 00 01 00 08 00 00 02 00 04 00 00 98 4C"),
    (lambda c: c.sync_write_homing_offset([3], [-1]),
     "FF FF FD 00 FE 0C 00 83 14 00 04 00 03 FF FF FF FF 03 77"),
    (lambda c: c.sync_write_homing_offset([3], [-2**31]),
     frame(BROADCAST, SYNC_WRITE, bytes.fromhex("14 00 04 00 03 00 00 00 80"))),
    (lambda c: c.sync_write_profile_velocity([1], [4294967295]),
     frame(BROADCAST, SYNC_WRITE, bytes.fromhex("70 00 04 00 01 FF FF FF FF"))),
    (lambda c: c.sync_write_buad_rate([1], [3]), frame(BROADCAST, SYNC_WRITE, bytes.fromhex("08 00 01 00 01 03"))),
    # a value no id pairs with is checked, not sent
    (lambda c: c.sync_write_led([1], [1, 0]), frame(BROADCAST, SYNC_WRITE, bytes.fromhex("41 00 01 00 01 01"))),
    (lambda c: c.sync_write_led(ids=[9], values=[1]),
     frame(BROADCAST, SYNC_WRITE, bytes.fromhex("41 00 01 00 09 01"))),
], ids=["goal_position", "homing_offset", "homing_offset-min", "profile_velocity", "buad_rate",
        "surplus", "absent-servo"])
def test_sync_write_frames_as_documented(bus3, ctl, call, sent):
    assert call(ctl) is None
    assert bus3.frames() == [sent]


def test_sync_write_reads_no_reply(bus, ctl):
    assert ctl.sync_write_led([1], [4]) is None
    assert ctl.read_led(1) == [4]


def test_a_sync_write_too_long_for_the_length_field_is_refused(bus, ctl):
    refused(bus, lambda: ctl.sync_write_goal_position([1] * 13106, [0] * 13106), ValueError,
            "packet too long: 65534 parameter bytes, the protocol allows 65532")
