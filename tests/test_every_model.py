"""What the templates give every controller class, checked on each model of models.py: the
class and its constructor, the method surface with its docstrings and stub records, argument
checks, sync-write pairing, packet limits, reply widths, broadcast writes and the bus failures
a call survives. Byte strings come from the protocol's own framing (models.Wire); the exact
frames of each model stay in its own test file."""
import ast
import gc
import inspect
import math
import os
import weakref
from pathlib import Path

import numpy as np
import pytest

import kestrix
from conftest import CONTROLLER_TIMEOUT, open_controller
from expect import C_LONG, NOT_AN_INT, RANGE_TEXT, TIMED_OUT, refused, settle, too_long
from models import MODELS, methods
from virtual_bus.protocol import FACTORY_RESET


@pytest.fixture(params=MODELS, ids=str)
def model(request):
    return request.param


def per_register(select):
    """(model, register) for every register of every model that `select` keeps."""
    cases = [(m, reg) for m in MODELS for reg in m.table if select(reg)]
    return pytest.mark.parametrize("model, reg", cases,
                                   ids=[f"{m}-{reg.name}" for m, reg in cases])


def sample_value(reg, ctl, bus):
    """A value the register's converting write takes."""
    kind = reg.value_type
    if kind in ("int", "float", "bool"):
        return {"int": 1, "float": 0.5, "bool": True}[kind]
    # A record: only a read makes one.
    [value] = getattr(ctl, f"read_{reg.name}")(1)
    bus.frames()
    return value


def written_bytes(ctl, bus, reg, value, suffix=None):
    """The bytes a write of `value` puts in the register, as servo 1 stores them."""
    getattr(ctl, f"write_{suffix or reg.name}")(1, value)
    bus.frames()
    data = bus.get(1, reg.addr, reg.size)
    bus.set(1, reg.addr, bytes(reg.size))
    return data


def writes(reg):
    """(accessor suffix, takes raw integers) for each write of a register."""
    return [(reg.name, False)] + ([(f"raw_{reg.name}", True)] if reg.conversion else [])


def reads(reg):
    return [reg.name] + ([f"raw_{reg.name}"] if reg.conversion else [])


def texts(model, *cases):
    """The cases with the class's name put into their texts."""
    return [(*case[:-1], case[-1].format(cls=model.class_name)) for case in cases]


# ---- the class ------------------------------------------------------------------------------

def test_the_registry_has_every_built_class_in_registration_order():
    assert [m.class_name for m in MODELS] == kestrix.__all__


def test_class_shape(model):
    cls, name = model.cls, model.class_name
    assert (cls.__module__, cls.__name__, cls.__qualname__) == ("kestrix", name, name)
    assert cls.__doc__ == ""
    assert cls.__text_signature__ == "(serial_port, baudrate, timeout)"
    assert str(inspect.signature(cls)) == "(serial_port, baudrate, timeout)"
    assert cls.__mro__ == (cls, object)
    assert getattr(kestrix, name) is cls
    with pytest.raises(TypeError) as err:
        type("Sub", (cls,), {})
    assert str(err.value) == f"type 'kestrix.{name}' is not an acceptable base type"


def test_instances_have_no_dict_and_take_no_weak_references(model, ctl):
    name = model.class_name
    assert type(ctl) is model.cls
    assert not any(isinstance(ctl, m.cls) for m in MODELS if m is not model)
    assert not hasattr(ctl, "__dict__")
    with pytest.raises(AttributeError) as err:
        ctl.speed = 1
    assert str(err.value).startswith(f"'kestrix.{name}' object has no attribute 'speed'")
    assert "__weakref__" not in dir(model.cls)
    with pytest.raises(TypeError) as err:
        weakref.ref(ctl)
    assert str(err.value) == f"cannot create weak reference to 'kestrix.{name}' object"


def test_methods_check_their_receiver(model, ctl, bus):
    # The interpreter's method descriptor refuses a foreign receiver before the call.
    for name in methods(model):
        for receiver, kind in ((object(), "object"), (5, "int"), (None, "NoneType"),
                               ("controller", "str")):
            with pytest.raises(TypeError) as err:
                getattr(model.cls, name)(receiver, 1, None)
            assert str(err.value) == (f"descriptor '{name}' for 'kestrix.{model.class_name}' "
                                      f"objects doesn't apply to a '{kind}' object")
    assert model.cls.ping(ctl, 1) is True
    assert bus.frames() == [model.wire.ping(1)]


# ---- the constructor ------------------------------------------------------------------------

def test_constructor_takes_keywords_and_sends_nothing(model, bus, free_port):
    first = model.cls(timeout=0, baudrate=57600, serial_port=free_port)
    assert type(first) is model.cls
    assert bus.frames() == []
    del first
    second = model.cls(serial_port=free_port, baudrate=1_000_000, timeout=1)
    assert second.ping(1) is True
    assert bus.frames() == [model.wire.ping(1)]


NEGATIVE = "cannot convert float seconds to Duration: value is negative"
TOO_BIG = "cannot convert float seconds to Duration: value is either too big or NaN"


@pytest.mark.parametrize("timeout, exc, text", [
    (-1.0, ValueError, NEGATIVE),
    (-0.5, ValueError, NEGATIVE),
    (-0.001, ValueError, NEGATIVE),
    (-1, ValueError, NEGATIVE),
    (-math.inf, ValueError, NEGATIVE),
    (math.nan, ValueError, TOO_BIG),
    (math.inf, ValueError, TOO_BIG),
    (1e20, ValueError, TOO_BIG),
    (1e39, ValueError, TOO_BIG),
    ("x", TypeError, "argument 'timeout': must be real number, not str"),
    (None, TypeError, "argument 'timeout': must be real number, not NoneType"),
])
def test_constructor_refuses_a_bad_timeout(model, bus, free_port, timeout, exc, text):
    refused(bus, lambda: model.cls(free_port, 1_000_000, timeout), exc, text)
    assert open_controller(model.cls, bus).ping(1) is True


@pytest.mark.parametrize("args, exc, text", [
    ((5, 1000000, 0.1), TypeError, "argument 'serial_port': 'int' object is not an instance of 'str'"),
    ((None, 1000000, 0.1), TypeError, "argument 'serial_port': 'None' is not an instance of 'str'"),
    (("/dev/null", -1, 0.1), OverflowError, RANGE_TEXT),
    (("/dev/null", 1 << 32, 0.1), OverflowError, RANGE_TEXT),
    (("/dev/null", 1.5, 0.1), TypeError, f"argument 'baudrate': {NOT_AN_INT}"),
    (("/dev/null", "9600", 0.1), TypeError,
     "argument 'baudrate': 'str' object cannot be interpreted as an integer"),
    (("/dev/null", 1000000, "x"), TypeError, "argument 'timeout': must be real number, not str"),
    ((), TypeError, "{cls}.__new__() missing 3 required positional arguments: "
                    "'serial_port', 'baudrate', and 'timeout'"),
    (("/dev/null", 1, 0.1, 4), TypeError,
     "{cls}.__new__() takes 3 positional arguments but 4 were given"),
])
def test_constructor_argument_errors(model, args, exc, text):
    with pytest.raises(exc) as err:
        model.cls(*args)
    assert type(err.value) is exc and str(err.value) == text.format(cls=model.class_name)


def test_constructor_on_a_missing_device_raises_oserror(model):
    with pytest.raises(OSError) as err:
        model.cls("/dev/kestrix-no-such-device", 1000000, 0.1)
    assert type(err.value) is OSError and err.value.args == ("No such file or directory",)


def test_second_controller_on_a_held_port_is_refused_until_the_first_is_released(model, bus):
    first = open_controller(model.cls, bus)
    with pytest.raises(OSError) as err:
        model.cls(bus.port, 1000000, CONTROLLER_TIMEOUT)
    # The terminal's exclusive mode stops an ordinary user; root passes it and meets the lock.
    held = ("Unable to acquire exclusive lock on serial port" if os.geteuid() == 0
            else "Device or resource busy")
    assert str(err.value) == held
    assert first.ping(1) is True
    del first, err
    gc.collect()
    second = model.cls(bus.port, 1000000, CONTROLLER_TIMEOUT)
    assert second.ping(1) is True


# ---- the method surface ---------------------------------------------------------------------

def test_the_class_has_exactly_the_generated_methods_in_their_order(model):
    own = {name: value for name, value in vars(model.cls).items()
           if not name.startswith("__") and callable(value)}
    assert list(own) == list(methods(model))
    assert "__new__" in vars(model.cls)
    assert {type(m).__name__ for m in own.values()} == {"method_descriptor"}
    assert {name for name, _ in inspect.getmembers(model.cls)
            if not name.startswith("__")} == set(own)


METHODS = [(m, name) for m in MODELS for name in methods(m)]


@pytest.mark.parametrize("model, name", METHODS, ids=[f"{m}-{n}" for m, n in METHODS])
def test_text_signature_docstring_and_qualname(model, name):
    method = getattr(model.cls, name)
    expected = methods(model)[name]
    assert method.__text_signature__ == expected.signature
    assert method.__doc__ == expected.doc
    assert method.__qualname__ == f"{model.class_name}.{name}"


def test_no_docstring_keeps_a_placeholder(model):
    for name in methods(model):
        doc = getattr(model.cls, name).__doc__ or ""
        assert "$" not in doc and "{" not in doc and "}" not in doc, name


def test_signatures_seen_by_inspect(model, ctl):
    cls = model.cls
    # "$self" in a text signature makes self positional-only.
    assert str(inspect.signature(cls.ping)) == "(self, /, id)"
    assert str(inspect.signature(cls.factory_reset)) == \
        "(self, /, id, conserve_id_only=True, conserve_id_and_baudrate=True)"
    bound = inspect.signature(ctl.factory_reset)
    assert str(bound) == "(id, conserve_id_only=True, conserve_id_and_baudrate=True)"
    assert bound.parameters["conserve_id_only"].default is True
    assert bound.parameters["conserve_id_and_baudrate"].default is True
    for reg in model.samples:
        assert str(inspect.signature(getattr(ctl, f"read_{reg.name}"))) == "(id)"
        assert str(inspect.signature(getattr(ctl, f"write_{reg.name}"))) == "(id, value)"
        assert str(inspect.signature(getattr(ctl, f"sync_write_{reg.name}"))) == "(ids, values)"
        assert str(inspect.signature(getattr(cls, f"sync_read_{reg.name}"))) == "(self, /, ids)"
        assert list(inspect.signature(getattr(cls, f"sync_write_{reg.name}")).parameters) == [
            "self", "ids", "values"]


# ---- the class in kestrix.pyi ---------------------------------------------------------------

@pytest.fixture(scope="module")
def stub():
    return ast.parse(Path(kestrix.__file__).with_name("kestrix.pyi").read_text())


def stub_params(fn: ast.FunctionDef):
    args = fn.args.args[1:]
    defaults = [None] * (len(args) - len(fn.args.defaults)) + [ast.unparse(d) for d in fn.args.defaults]
    return tuple((a.arg, ast.unparse(a.annotation)) + ((d,) if d is not None else ())
                 for a, d in zip(args, defaults))


def test_stub_class_record(model, stub):
    [cls] = [n for n in stub.body if isinstance(n, ast.ClassDef) and n.name == model.class_name]
    assert (cls.bases, cls.keywords, cls.decorator_list) == ([], [], [])
    functions = [n for n in cls.body if isinstance(n, ast.FunctionDef)]
    # Besides its methods a class declares only the record types its writes take.
    records = {reg.value_type for reg in model.table
               if reg.writable and reg.value_type not in ("int", "float", "bool")}
    assert sorted(n.name for n in cls.body if not isinstance(n, ast.FunctionDef)) == sorted(records)
    new = functions[0]
    assert (new.name, new.args.args[0].arg, new.args.args[0].annotation) == ("__new__", "cls", None)
    assert stub_params(new) == (("serial_port", "str"), ("baudrate", "int"), ("timeout", "float"))
    assert ast.unparse(new.returns) == model.class_name
    expected = methods(model)
    assert [fn.name for fn in functions[1:]] == list(expected)
    for fn in functions[1:]:
        method = expected[fn.name]
        assert fn.args.args[0].arg == "self" and fn.args.args[0].annotation is None
        assert (stub_params(fn), ast.unparse(fn.returns)) == (method.params, method.returns)
        # the stub's names are those of the text signature
        names = [p.split("=")[0] for p in method.signature.strip("()").split(", ")]
        assert names == ["$self"] + [p[0] for p in method.params], fn.name
        assert len(fn.body) == 1 and isinstance(fn.body[0], ast.Expr)
        assert fn.body[0].value.value is Ellipsis
        assert not fn.decorator_list


# ---- the methods every class has ------------------------------------------------------------

def test_ping_and_reboot(model, bus, ctl):
    assert ctl.ping(1) is True
    assert ctl.reboot(id=1) is True
    assert ctl.ping(9) is False
    assert ctl.reboot(9) is False
    wire = model.wire
    assert bus.frames() == [wire.ping(1), wire.reboot(1), wire.ping(9), wire.reboot(9)]
    assert bus.info(1)["reboots"] == 1


@pytest.mark.parametrize("method", ["ping", "reboot"])
@pytest.mark.parametrize("fault", [
    {"kind": "silence"},
    {"kind": "bad_header"},
    {"kind": "bad_checksum"},
    {"kind": "wrong_id", "reply_id": 2},
    {"kind": "truncated", "n": 1},
], ids=["silence", "bad_header", "bad_checksum", "wrong_id", "truncated"])
def test_ping_and_reboot_without_a_valid_reply_are_false(model, bus, ctl, capfd, method, fault):
    bus.fault(id=1, **fault)
    assert getattr(ctl, method)(1) is False
    settle(bus)
    assert getattr(ctl, method)(1) is True   # whatever was left on the line is drained first
    sent = getattr(model.wire, method)(1)
    assert bus.frames() == [sent, sent]
    capfd.readouterr()


def test_ping_and_reboot_with_device_error_bits_are_true(bus, ctl):
    bus.fault("error_byte", value=0x24, count=2)
    assert ctl.ping(1) is True
    assert ctl.reboot(1) is True


@pytest.mark.parametrize("call", [
    lambda c: c.ping(1), lambda c: c.reboot(1), lambda c: c.read_raw_data(1, 0, 1),
    lambda c: c.write_raw_data(1, 0, [1]), lambda c: c.sync_read_raw_data([1], 0, 1),
    lambda c: c.sync_write_raw_data([1], 0, [[1]]),
], ids=["ping", "reboot", "read_raw_data", "write_raw_data", "sync_read_raw_data",
        "sync_write_raw_data"])
def test_calls_raise_when_the_line_is_gone(bus, ctl, call):
    bus.hangup()
    with pytest.raises(RuntimeError) as err:
        call(ctl)
    assert str(err.value) == "I/O error"


KEEPS_NOTHING = [m for m in MODELS if not m.wire.keeps_on_reset]
KEEPS = [m for m in MODELS if m.wire.keeps_on_reset]


def reset_frame(wire, dev_id, option):
    # Only Dynamixel 2.0 says what to keep; the others' reset has no parameter.
    return wire.instruction(dev_id, FACTORY_RESET, [option] if wire.keeps_on_reset else [])


@pytest.mark.parametrize("model", KEEPS_NOTHING, ids=str)
@pytest.mark.parametrize("args, kwargs", [
    ((1,), {}),
    ((1, True), {}),
    ((1, False), {}),
    ((1, True, False), {}),
    ((1, False, True), {}),
    ((1,), {"conserve_id_only": False}),
    ((1,), {"conserve_id_and_baudrate": False}),
])
def test_factory_reset_keeping_anything_is_not_supported_and_sends_nothing(
        model, bus, ctl, args, kwargs):
    refused(bus, lambda: ctl.factory_reset(*args, **kwargs), RuntimeError,
            "Operation not supported")
    assert bus.info(1)["factory_resets"] == []


@pytest.mark.parametrize("model", KEEPS_NOTHING, ids=str)
def test_factory_reset_keeping_nothing_sends_no_parameter(model, bus, ctl):
    assert ctl.factory_reset(1, False, False) is None
    assert ctl.factory_reset(id=1, conserve_id_and_baudrate=False, conserve_id_only=False) is None
    assert bus.frames() == [reset_frame(model.wire, 1, 0xFF)] * 2
    assert bus.info(1)["factory_resets"] == ["", ""]


@pytest.mark.parametrize("model", KEEPS, ids=str)
@pytest.mark.parametrize("args, kwargs, option", [
    ((), {}, 0x02),
    ((True, True), {}, 0x02),
    ((False, True), {}, 0x02),
    ((True, False), {}, 0x01),
    ((False, False), {}, 0xFF),
    ((), {"conserve_id_and_baudrate": False}, 0x01),
    ((), {"conserve_id_only": False}, 0x02),
    ((), {"conserve_id_only": False, "conserve_id_and_baudrate": False}, 0xFF),
    ((False,), {"conserve_id_and_baudrate": False}, 0xFF),
])
def test_factory_reset_sends_one_option_byte(model, bus, ctl, args, kwargs, option):
    assert ctl.factory_reset(1, *args, **kwargs) is None
    assert bus.frames() == [reset_frame(model.wire, 1, option)]
    assert bus.info(1)["factory_resets"] == [f"{option:02X}"]


@pytest.mark.parametrize("args, kwargs, text", [
    ((1,), {}, "argument 'conserve_id_only': 'int' object is not an instance of 'bool'"),
    ((0, 0), {}, "argument 'conserve_id_only': 'int' object is not an instance of 'bool'"),
    ((False, None), {}, "argument 'conserve_id_and_baudrate': 'None' is not an instance of 'bool'"),
    ((None, 0), {}, "argument 'conserve_id_only': 'None' is not an instance of 'bool'"),
    ((True, 0), {}, "argument 'conserve_id_and_baudrate': 'int' object is not an instance of 'bool'"),
    ((), {"conserve_id_and_baudrate": 1.0},
     "argument 'conserve_id_and_baudrate': 'float' object is not an instance of 'bool'"),
    (("yes",), {}, "argument 'conserve_id_only': 'str' object is not an instance of 'bool'"),
    ((np.int64(0),), {}, "argument 'conserve_id_only': 'int64' object is not an instance of 'bool'"),
])
def test_factory_reset_flags_must_be_booleans(bus, ctl, args, kwargs, text):
    refused(bus, lambda: ctl.factory_reset(1, *args, **kwargs), TypeError, text)
    assert bus.info(1)["factory_resets"] == []


def test_factory_reset_takes_numpy_booleans(model, bus, ctl):
    assert ctl.factory_reset(1, np.False_, conserve_id_and_baudrate=np.False_) is None
    assert bus.frames() == [reset_frame(model.wire, 1, 0xFF)]


def test_factory_reset_needs_a_status(model, bus, ctl):
    bus.fault("silence", id=1)
    for dev_id in (1, 4):   # a silent servo, an absent one
        with pytest.raises(RuntimeError) as err:
            ctl.factory_reset(dev_id, False, False)
        assert str(err.value) == TIMED_OUT
    assert bus.frames() == [reset_frame(model.wire, 1, 0xFF), reset_frame(model.wire, 4, 0xFF)]


CORE_ARGUMENT_ERRORS = [
    (lambda c: c.read_raw_data(256, 0, 1), OverflowError, RANGE_TEXT),
    (lambda c: c.read_raw_data(1, -1, 1), OverflowError, RANGE_TEXT),
    (lambda c: c.read_raw_data(1, 256, 2), OverflowError, RANGE_TEXT),
    (lambda c: c.read_raw_data(1, 0, 256), OverflowError, RANGE_TEXT),
    (lambda c: c.read_raw_data(1, "0", 1), TypeError,
     "argument 'addr': 'str' object cannot be interpreted as an integer"),
    (lambda c: c.write_raw_data(1, 0, (1, 2)), TypeError,
     "argument 'data': 'tuple' object is not an instance of 'list'"),
    (lambda c: c.write_raw_data(1, 0, b"\x01"), TypeError,
     "argument 'data': 'bytes' object is not an instance of 'list'"),
    (lambda c: c.write_raw_data(1, 0, bytearray(b"\x01")), TypeError,
     "argument 'data': 'bytearray' object is not an instance of 'list'"),
    (lambda c: c.write_raw_data(1, 0, None), TypeError,
     "argument 'data': 'None' is not an instance of 'list'"),
    (lambda c: c.write_raw_data(1, 0, [1, 256]), OverflowError, RANGE_TEXT),
    (lambda c: c.write_raw_data(1, 0, [1, 2, -1]), OverflowError, RANGE_TEXT),
    (lambda c: c.write_raw_data(1, 0, [1, 2.0]), TypeError, NOT_AN_INT),
    (lambda c: c.write_raw_data(1, 0, ["a"]), TypeError,
     "'str' object cannot be interpreted as an integer"),
    # list items come last: the bad address is reported before the bad item
    (lambda c: c.write_raw_data(1, 300, ["x"]), OverflowError, RANGE_TEXT),
    (lambda c: c.sync_read_raw_data(1, 999, 2), TypeError,
     "argument 'ids': 'int' object is not an instance of 'list'"),
    (lambda c: c.sync_read_raw_data((1, 2), 0, 2), TypeError,
     "argument 'ids': 'tuple' object is not an instance of 'list'"),
    (lambda c: c.sync_read_raw_data(b"\x01", 0, 2), TypeError,
     "argument 'ids': 'bytes' object is not an instance of 'list'"),
    (lambda c: c.sync_read_raw_data([1, 256], 0, 2), OverflowError, RANGE_TEXT),
    (lambda c: c.sync_read_raw_data([-1], 0, 2), OverflowError, RANGE_TEXT),
    (lambda c: c.sync_read_raw_data([1, "2"], 0, 2), TypeError,
     "'str' object cannot be interpreted as an integer"),
    (lambda c: c.sync_read_raw_data([300], 999, 2), OverflowError, RANGE_TEXT),
    (lambda c: c.sync_read_raw_data(["x"], 300, 4), OverflowError, RANGE_TEXT),
    (lambda c: c.ping(-1), OverflowError, RANGE_TEXT),
    (lambda c: c.reboot(1.0), TypeError, f"argument 'id': {NOT_AN_INT}"),
    (lambda c: c.ping(), TypeError, "{cls}.ping() missing 1 required positional argument: 'id'"),
    (lambda c: c.reboot(), TypeError,
     "{cls}.reboot() missing 1 required positional argument: 'id'"),
    (lambda c: c.factory_reset(conserve_id_only=True), TypeError,
     "{cls}.factory_reset() missing 1 required positional argument: 'id'"),
    (lambda c: c.read_raw_data(), TypeError, "{cls}.read_raw_data() missing 3 required "
                                             "positional arguments: 'id', 'addr', and 'length'"),
    (lambda c: c.read_raw_data(1), TypeError, "{cls}.read_raw_data() missing 2 required "
                                              "positional arguments: 'addr' and 'length'"),
    (lambda c: c.write_raw_data(1, 0), TypeError,
     "{cls}.write_raw_data() missing 1 required positional argument: 'data'"),
    (lambda c: c.sync_read_raw_data(length=2), TypeError, "{cls}.sync_read_raw_data() missing "
                                                          "2 required positional arguments: "
                                                          "'ids' and 'addr'"),
    (lambda c: c.sync_write_raw_data(), TypeError, "{cls}.sync_write_raw_data() missing 3 "
                                                   "required positional arguments: 'ids', "
                                                   "'addr', and 'data'"),
    (lambda c: c.ping(1, 2), TypeError,
     "{cls}.ping() takes 1 positional arguments but 2 were given"),
    (lambda c: c.reboot(1, 2), TypeError,
     "{cls}.reboot() takes 1 positional arguments but 2 were given"),
    (lambda c: c.factory_reset(1, False, False, 4), TypeError,
     "{cls}.factory_reset() takes from 1 to 3 positional arguments but 4 were given"),
    (lambda c: c.read_raw_data(1, 0, 2, 3), TypeError,
     "{cls}.read_raw_data() takes 3 positional arguments but 4 were given"),
    (lambda c: c.sync_write_raw_data([1], 0, [[1]], None), TypeError,
     "{cls}.sync_write_raw_data() takes 3 positional arguments but 4 were given"),
    (lambda c: c.ping(x=1), TypeError, "{cls}.ping() got an unexpected keyword argument 'x'"),
    (lambda c: c.ping(1, **{"\ud800": 1}), TypeError,
     "{cls}.ping() got an unexpected keyword argument '\ud800'"),
    (lambda c: c.factory_reset(1, conserve_baudrate=True), TypeError,
     "{cls}.factory_reset() got an unexpected keyword argument 'conserve_baudrate'"),
    (lambda c: c.read_raw_data(1, addr=0, size=1), TypeError,
     "{cls}.read_raw_data() got an unexpected keyword argument 'size'"),
    (lambda c: c.ping(1, id=1), TypeError,
     "{cls}.ping() got multiple values for argument 'id'"),
    (lambda c: c.write_raw_data(1, 0, [], id=1), TypeError,
     "{cls}.write_raw_data() got multiple values for argument 'id'"),
    (lambda c: c.read_raw_data(1, 0, 2, length=2), TypeError,
     "{cls}.read_raw_data() got multiple values for argument 'length'"),
    (lambda c: c.factory_reset(1, True, conserve_id_only=True), TypeError,
     "{cls}.factory_reset() got multiple values for argument 'conserve_id_only'"),
]


@pytest.mark.parametrize("case", range(len(CORE_ARGUMENT_ERRORS)))
def test_core_argument_errors_send_nothing(model, bus, ctl, case):
    call, exc, text = texts(model, CORE_ARGUMENT_ERRORS[case])[0]
    refused(bus, lambda: call(ctl), exc, text)


ID_CALLS = {
    "ping": lambda c, i: c.ping(i),
    "reboot": lambda c, i: c.reboot(i),
    "factory_reset": lambda c, i: c.factory_reset(i, False, False),
    "read_raw_data": lambda c, i: c.read_raw_data(i, 0, 2),
    "write_raw_data": lambda c, i: c.write_raw_data(i, 10, [1]),
}


@pytest.mark.parametrize("name", ID_CALLS)
@pytest.mark.parametrize("bad_id, error, text", [
    (256, OverflowError, RANGE_TEXT),
    (-1, OverflowError, RANGE_TEXT),
    (2**70, OverflowError, C_LONG),
    ("1", TypeError, "argument 'id': 'str' object cannot be interpreted as an integer"),
    (1.0, TypeError, "argument 'id': 'float' object cannot be interpreted as an integer"),
    (None, TypeError, "argument 'id': 'NoneType' object cannot be interpreted as an integer"),
])
def test_refused_ids_send_nothing(bus, ctl, name, bad_id, error, text):
    refused(bus, lambda: ID_CALLS[name](ctl, bad_id), error, text)


class Index:
    """An integer-like object that is no int."""
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class IndexRaising:
    def __init__(self, error):
        self.error = error

    def __index__(self):
        raise self.error


class NotAnIndex(TypeError):
    pass


def type_error_with_cause():
    try:
        raise TypeError("no index today") from KeyError("why")
    except TypeError as e:
        return e


@pytest.mark.parametrize("as_id", [True, Index(1)], ids=["True", "__index__"])
def test_integer_like_ids(model, bus, ctl, as_id):
    bus.set(1, 0, b"\x12\x34")
    assert ctl.ping(as_id) is True
    assert ctl.read_raw_data(as_id, 0, 2) == [0x12, 0x34]
    assert bus.frames() == [model.wire.ping(1), model.wire.read(1, 0, 2)]


def test_an_index_object_out_of_range_is_refused(bus, ctl):
    refused(bus, lambda: ctl.ping(Index(300)), OverflowError, RANGE_TEXT)


def test_a_type_error_of_the_conversion_is_renamed_and_keeps_its_cause(bus, ctl):
    error = type_error_with_cause()
    text = refused(bus, lambda: ctl.ping(IndexRaising(error)), TypeError)
    assert text == "argument 'id': no index today"
    with pytest.raises(TypeError) as info:
        ctl.ping(IndexRaising(error))
    assert info.value is not error and info.value.__cause__ is error.__cause__


@pytest.mark.parametrize("error", [NotAnIndex("not quite"), ValueError("bad"), KeyError("k")],
                         ids=["TypeError-subclass", "ValueError", "KeyError"])
def test_other_conversion_errors_are_raised_unchanged(bus, ctl, error):
    with pytest.raises(type(error)) as info:
        ctl.read_raw_data(1, IndexRaising(error), 2)
    assert info.value is error
    assert bus.frames() == []


def test_a_list_element_type_error_is_raised_unchanged(bus, ctl):
    error = type_error_with_cause()
    with pytest.raises(TypeError) as info:
        ctl.sync_read_raw_data([1, IndexRaising(error)], 0, 2)
    assert info.value is error
    assert bus.frames() == []


@pytest.mark.parametrize("params", [b"", b"\x01", b"\x01\x02\x03", b"\x01\x02\x03\x04\x05",
                                    b"\x01\x02\x03\x04\x05\x06"])
def test_read_raw_data_returns_the_reply_as_it_came(model, bus, ctl, params):
    bus.fault("param_count", id=1, params=params)
    assert ctl.read_raw_data(1, 0, 4) == list(params)
    assert bus.frames() == [model.wire.read(1, 0, 4)]


def test_write_raw_data_with_no_data_sends_the_address_alone(model, bus, ctl):
    # The servo flags the short instruction in its error byte, which is no failure.
    assert ctl.write_raw_data(1, 3, []) is None
    assert bus.frames() == [model.wire.write(1, 3, b"")]


# ---- sync writes that cannot pair every id ----------------------------------------------------

@per_register(lambda reg: reg.writable)
@pytest.mark.parametrize("ids, count, text", [
    ([], 0, "sync write needs at least one id"),
    ([], 2, "sync write needs at least one id"),
    ([1, 2], 0, "sync write has 2 ids but only 0 values"),
    ([1, 2, 3], 2, "sync write has 3 ids but only 2 values"),
], ids=["nothing", "no-ids", "no-values", "short"])
def test_sync_write_that_cannot_pair_every_id_is_refused(model, reg, bus, ctl, ids, count, text):
    for suffix, raw in writes(reg):
        value = 1 if raw else sample_value(reg, ctl, bus)
        refused(bus, lambda: getattr(ctl, f"sync_write_{suffix}")(ids, [value] * count),
                ValueError, text)


@pytest.mark.parametrize("ids, data, exc, text", [
    ([], [], ValueError, "sync write needs at least one id"),
    ([], [b"\x01"], ValueError, "sync write needs at least one id"),
    ([1, 2], [b"\x01"], ValueError, "sync write has 2 ids but only 1 values"),
    ([1, 2, 3], [], ValueError, "sync write has 3 ids but only 0 values"),
    ([1, 2], [b"\x01", b"\x01\x02"], ValueError, "sync write values must all have the same length"),
    ([1, 2], [b"", b"\x01"], ValueError, "sync write values must all have the same length"),
    ([1, 2], [[1, 2], [3]], ValueError, "sync write values must all have the same length"),
    ([1], [b"\x01", "x"], TypeError, "'str' object cannot be converted to a list of bytes"),
    ([1], [[1], [256]], OverflowError, RANGE_TEXT),
    ([1], ["x"], TypeError, "'str' object cannot be converted to a list of bytes"),
    ([1], [5], TypeError, "'int' object is not an instance of 'Sequence'"),
    ([1], [None], TypeError, "'None' is not an instance of 'Sequence'"),
    ([1], [[256]], OverflowError, RANGE_TEXT),
    ([1], [[-1]], OverflowError, RANGE_TEXT),
    ([1], [[1.0]], TypeError, NOT_AN_INT),
    ([1], (b"\x01",), TypeError, "argument 'data': 'tuple' object is not an instance of 'list'"),
    ([1], "ab", TypeError, "argument 'data': 'str' object is not an instance of 'list'"),
    ((1,), [[1]], TypeError, "argument 'ids': 'tuple' object is not an instance of 'list'"),
    ([300], [b"\x01"], OverflowError, RANGE_TEXT),
])
def test_sync_write_raw_data_refusals_send_nothing(bus, ctl, ids, data, exc, text):
    refused(bus, lambda: ctl.sync_write_raw_data(ids, 24, data), exc, text)


# ---- packets too long for their length field --------------------------------------------------

def test_write_raw_data_up_to_the_packet_limit(model, bus, ctl):
    wire = model.wire
    fits = wire.max_params - (2 if wire.wide_fields else 1)
    assert ctl.write_raw_data(1, 0, [7] * fits) is None
    assert bus.frames() == [wire.write(1, 0, bytes([7] * fits))]
    assert bus.get(1, fits - 1, 1) == b"\x07"
    refused(bus, lambda: ctl.write_raw_data(1, 0, [0] * (fits + 1)), ValueError,
            too_long(wire.max_params + 1, wire.max_params))
    assert ctl.ping(1) is True


def test_sync_read_beyond_the_packet_limit_is_refused(model, bus, ctl):
    wire = model.wire
    over = [1] * (wire.max_params - wire.sync_header + 1)
    text = too_long(wire.max_params + 1, wire.max_params)
    refused(bus, lambda: ctl.sync_read_raw_data(over, 0, 1), ValueError, text)
    for reg in model.table:
        if reg.readable:
            for suffix in reads(reg):
                refused(bus, lambda: getattr(ctl, f"sync_read_{suffix}")(over), ValueError, text)


def test_sync_write_up_to_the_packet_limit(model, bus, ctl):
    wire = model.wire
    for reg in model.samples:
        fits = (wire.max_params - wire.sync_header) // (1 + reg.size)
        for suffix, raw in writes(reg):
            value = 0 if raw else sample_value(reg, ctl, bus)
            write = getattr(ctl, f"sync_write_{suffix}")
            assert write([1] * fits, [value] * fits) is None
            [frame] = bus.frames()   # the bus has handled the frame once it has logged it
            data = bus.get(1, reg.addr, reg.size)
            assert frame == wire.sync_write(reg.addr, reg.size, [(1, data)] * fits)
            refused(bus, lambda: write([1] * (fits + 1), [value] * (fits + 1)), ValueError,
                    too_long(wire.sync_header + (fits + 1) * (1 + reg.size), wire.max_params))


def test_sync_write_raw_data_up_to_the_packet_limit(model, bus, ctl):
    wire = model.wire
    fits = wire.max_params - wire.sync_header - 1
    assert ctl.sync_write_raw_data([1], 0, [bytes(fits)]) is None
    assert bus.frames() == [wire.sync_write(0, fits, [(1, bytes(fits))])]
    refused(bus, lambda: ctl.sync_write_raw_data([1], 0, [bytes(fits + 1)]), ValueError,
            too_long(wire.max_params + 1, wire.max_params))
    # two-byte rows, one servo too many
    rows = (wire.max_params - wire.sync_header) // 3 + 1
    refused(bus, lambda: ctl.sync_write_raw_data([1] * rows, 0, [[0, 0]] * rows), ValueError,
            too_long(wire.sync_header + 3 * rows, wire.max_params))


# ---- replies of another width than the register's ---------------------------------------------

@per_register(lambda reg: reg.readable)
def test_reply_of_another_width_is_refused(model, reg, bus, ctl):
    for suffix in reads(reg):
        read = getattr(ctl, f"read_{suffix}")
        for width in (reg.size - 1, reg.size + 1):
            bus.fault("param_count", id=1, params=bytes(range(1, width + 1)))
            with pytest.raises(RuntimeError) as err:
                read(1)
            assert str(err.value) == f"reply has {width} bytes, expected {reg.size}"
        # The lock is released and the line clean: the next read works.
        assert len(read(1)) == 1
        assert bus.frames() == [model.wire.read(1, reg.addr, reg.size)] * 3


@per_register(lambda reg: reg.readable)
def test_sync_read_reply_of_another_width_is_refused(model, reg, three_servos, ctl):
    bus = three_servos
    for suffix in reads(reg):
        sync_read = getattr(ctl, f"sync_read_{suffix}")
        bus.fault("param_count", id=2, params=bytes(reg.size + 1))
        with pytest.raises(RuntimeError) as err:
            sync_read([1, 2, 3])
        assert str(err.value) == f"reply has {reg.size + 1} bytes, expected {reg.size}"
        # Servo 3's reply may still be on its way; the next request's drain discards it.
        settle(bus)
        assert len(sync_read([1, 2, 3])) == 3
        assert bus.frames() == [model.wire.sync_read(reg.addr, reg.size, [1, 2, 3])] * 2


# ---- writes to the broadcast id ---------------------------------------------------------------

@per_register(lambda reg: reg.writable)
def test_write_to_broadcast_id_reads_no_status(model, reg, three_servos, ctl):
    # Nobody answers a broadcast: waiting for a status would always end in a time-out.
    bus = three_servos
    for suffix, raw in writes(reg):
        value = 2 if raw else sample_value(reg, ctl, bus)
        data = written_bytes(ctl, bus, reg, value, suffix)
        assert getattr(ctl, f"write_{suffix}")(254, value) is None
        assert bus.frames() == [model.wire.write(254, reg.addr, data)]
        assert [bus.get(i, reg.addr, reg.size) for i in (1, 2, 3)] == [data] * 3
        # nothing is left on the line to disturb the next exchange
        assert ctl.ping(3) is True
        bus.frames()


def test_write_raw_data_to_broadcast_id_reads_no_status(model, three_servos, ctl):
    assert ctl.write_raw_data(254, 19, [7, 8]) is None
    assert three_servos.frames() == [model.wire.write(254, 19, b"\x07\x08")]
    assert [three_servos.get(i, 19, 2) for i in (1, 2, 3)] == [b"\x07\x08"] * 3


def test_read_from_broadcast_id_times_out(model, bus, ctl):
    reg = model.samples[0]
    with pytest.raises(RuntimeError) as err:
        getattr(ctl, f"read_{reg.name}")(254)
    assert str(err.value) == TIMED_OUT
    assert bus.frames() == [model.wire.read(254, reg.addr, reg.size)]


# ---- argument checks of the register accessors ------------------------------------------------

VALUE_ERRORS = {
    # A written value's type -> (value, error, text after "argument 'value': " or in a list).
    "int": [(1.0, TypeError, NOT_AN_INT),
            ("1", TypeError, "'str' object cannot be interpreted as an integer"),
            (None, TypeError, "'NoneType' object cannot be interpreted as an integer"),
            (Index("1"), TypeError, "__index__ returned non-int (type str)")],
    "float": [("0", TypeError, "must be real number, not str"),
              (2**1024, OverflowError, "int too large to convert to float"),
              (None, TypeError, "must be real number, not NoneType"),
              ([0.0], TypeError, "must be real number, not list")],
    "bool": [(1, TypeError, "'int' object is not an instance of 'bool'"),
             (1.0, TypeError, "'float' object is not an instance of 'bool'"),
             ("True", TypeError, "'str' object is not an instance of 'bool'"),
             (None, TypeError, "'None' is not an instance of 'bool'"),
             (np.int64(1), TypeError, "'int64' object is not an instance of 'bool'")],
    "Pid": [({"p": 1.0}, TypeError, "'dict' object is not an instance of 'Pid'"),
            (None, TypeError, "'None' is not an instance of 'Pid'"),
            (1.0, TypeError, "'float' object is not an instance of 'Pid'"),
            ((1.0, 0.5, 0.25), TypeError, "'tuple' object is not an instance of 'Pid'")],
}


def value_errors(reg, raw):
    """What a write of the register (or of its raw twin) refuses, with the texts."""
    if raw or not reg.conversion and reg.integer:
        low, high = reg.bounds
        return VALUE_ERRORS["int"] + [(high + 1, OverflowError, RANGE_TEXT),
                                      (low - 1, OverflowError, RANGE_TEXT),
                                      (2**70, OverflowError, C_LONG)]
    if reg.value_type == "int":
        return VALUE_ERRORS["int"] + [(2**31, OverflowError, RANGE_TEXT),
                                      (2**70, OverflowError, C_LONG)]
    if reg.value_type == "float":
        return VALUE_ERRORS["float"]
    return VALUE_ERRORS[reg.value_type]


def argument(exc, text):
    """The text of a refused value argument: only a type error names the argument."""
    return f"argument 'value': {text}" if exc is TypeError else text


@per_register(lambda reg: reg.readable)
def test_read_accessor_argument_errors_send_nothing(model, reg, bus, ctl):
    cls = model.class_name
    for suffix in reads(reg):
        read, sync_read = f"read_{suffix}", f"sync_read_{suffix}"
        for call, exc, text in [
            (lambda c: getattr(c, read)(256), OverflowError, RANGE_TEXT),
            (lambda c: getattr(c, read)(-1), OverflowError, RANGE_TEXT),
            (lambda c: getattr(c, read)(2**70), OverflowError, C_LONG),
            (lambda c: getattr(c, read)("1"), TypeError,
             "argument 'id': 'str' object cannot be interpreted as an integer"),
            (lambda c: getattr(c, read)(1.0), TypeError, f"argument 'id': {NOT_AN_INT}"),
            (lambda c: getattr(c, read)(), TypeError,
             f"{cls}.{read}() missing 1 required positional argument: 'id'"),
            (lambda c: getattr(c, read)(1, 2), TypeError,
             f"{cls}.{read}() takes 1 positional arguments but 2 were given"),
            (lambda c: getattr(c, read)(ids=1), TypeError,
             f"{cls}.{read}() got an unexpected keyword argument 'ids'"),
            (lambda c: getattr(c, read)(1, id=1), TypeError,
             f"{cls}.{read}() got multiple values for argument 'id'"),
            (lambda c: getattr(c, sync_read)((1, 2)), TypeError,
             "argument 'ids': 'tuple' object is not an instance of 'list'"),
            (lambda c: getattr(c, sync_read)(None), TypeError,
             "argument 'ids': 'None' is not an instance of 'list'"),
            (lambda c: getattr(c, sync_read)(1), TypeError,
             "argument 'ids': 'int' object is not an instance of 'list'"),
            (lambda c: getattr(c, sync_read)(b"\x01"), TypeError,
             "argument 'ids': 'bytes' object is not an instance of 'list'"),
            (lambda c: getattr(c, sync_read)([1, 256]), OverflowError, RANGE_TEXT),
            (lambda c: getattr(c, sync_read)([-1]), OverflowError, RANGE_TEXT),
            (lambda c: getattr(c, sync_read)([1 << 70]), OverflowError, C_LONG),
            (lambda c: getattr(c, sync_read)([1, "2"]), TypeError,
             "'str' object cannot be interpreted as an integer"),
            (lambda c: getattr(c, sync_read)([1.0]), TypeError, NOT_AN_INT),
            (lambda c: getattr(c, sync_read)(), TypeError,
             f"{cls}.{sync_read}() missing 1 required positional argument: 'ids'"),
            (lambda c: getattr(c, sync_read)([1], [2]), TypeError,
             f"{cls}.{sync_read}() takes 1 positional arguments but 2 were given"),
            (lambda c: getattr(c, sync_read)(id=[1]), TypeError,
             f"{cls}.{sync_read}() got an unexpected keyword argument 'id'"),
            (lambda c: getattr(c, sync_read)([1], ids=[1]), TypeError,
             f"{cls}.{sync_read}() got multiple values for argument 'ids'"),
        ]:
            refused(bus, lambda: call(ctl), exc, text)


@per_register(lambda reg: reg.writable)
def test_write_accessor_argument_errors_send_nothing(model, reg, bus, ctl):
    cls = model.class_name
    for suffix, raw in writes(reg):
        write, sync_write = f"write_{suffix}", f"sync_write_{suffix}"
        good = 1 if raw else sample_value(reg, ctl, bus)
        cases = [
            # the id is converted first
            (lambda c: getattr(c, write)(256, "x"), OverflowError, RANGE_TEXT),
            (lambda c: getattr(c, write)(1.5, good), TypeError, f"argument 'id': {NOT_AN_INT}"),
            (lambda c: getattr(c, write)("1", good), TypeError,
             "argument 'id': 'str' object cannot be interpreted as an integer"),
            (lambda c: getattr(c, write)(1), TypeError,
             f"{cls}.{write}() missing 1 required positional argument: 'value'"),
            (lambda c: getattr(c, write)(), TypeError,
             f"{cls}.{write}() missing 2 required positional arguments: 'id' and 'value'"),
            (lambda c: getattr(c, write)(1, good, 3), TypeError,
             f"{cls}.{write}() takes 2 positional arguments but 3 were given"),
            (lambda c: getattr(c, write)(1, value=good, ids=3), TypeError,
             f"{cls}.{write}() got an unexpected keyword argument 'ids'"),
            (lambda c: getattr(c, write)(1, id=1), TypeError,
             f"{cls}.{write}() got multiple values for argument 'id'"),
            (lambda c: getattr(c, sync_write)((1,), [good]), TypeError,
             "argument 'ids': 'tuple' object is not an instance of 'list'"),
            (lambda c: getattr(c, sync_write)(None, [good]), TypeError,
             "argument 'ids': 'None' is not an instance of 'list'"),
            (lambda c: getattr(c, sync_write)([1], (good,)), TypeError,
             "argument 'values': 'tuple' object is not an instance of 'list'"),
            (lambda c: getattr(c, sync_write)([1], None), TypeError,
             "argument 'values': 'None' is not an instance of 'list'"),
            (lambda c: getattr(c, sync_write)([1], range(1)), TypeError,
             "argument 'values': 'range' object is not an instance of 'list'"),
            (lambda c: getattr(c, sync_write)(range(1), [good]), TypeError,
             "argument 'ids': 'range' object is not an instance of 'list'"),
            (lambda c: getattr(c, sync_write)(5, "x"), TypeError,
             "argument 'ids': 'int' object is not an instance of 'list'"),
            (lambda c: getattr(c, sync_write)([1.5], "x"), TypeError,
             "argument 'values': 'str' object is not an instance of 'list'"),
            # both lists are checked to be lists before any element is looked at
            (lambda c: getattr(c, sync_write)((1,), ["bad"]), TypeError,
             "argument 'ids': 'tuple' object is not an instance of 'list'"),
            (lambda c: getattr(c, sync_write)([1.0], ("x",)), TypeError,
             "argument 'values': 'tuple' object is not an instance of 'list'"),
            # every id before any value
            (lambda c: getattr(c, sync_write)([256], ["bad"]), OverflowError, RANGE_TEXT),
            (lambda c: getattr(c, sync_write)([-1], [good]), OverflowError, RANGE_TEXT),
            (lambda c: getattr(c, sync_write)([1, "2"], ["bad", good]), TypeError,
             "'str' object cannot be interpreted as an integer"),
            (lambda c: getattr(c, sync_write)([2**64], [good]), OverflowError, C_LONG),
            (lambda c: getattr(c, sync_write)([1]), TypeError,
             f"{cls}.{sync_write}() missing 1 required positional argument: 'values'"),
            (lambda c: getattr(c, sync_write)(), TypeError,
             f"{cls}.{sync_write}() missing 2 required positional arguments: 'ids' and 'values'"),
            (lambda c: getattr(c, sync_write)([1], [good], [1]), TypeError,
             f"{cls}.{sync_write}() takes 2 positional arguments but 3 were given"),
            (lambda c: getattr(c, sync_write)([1], [good], ids=[1]), TypeError,
             f"{cls}.{sync_write}() got multiple values for argument 'ids'"),
        ]
        for bad, exc, text in value_errors(reg, raw):
            cases += [
                (lambda c, bad=bad: getattr(c, write)(1, bad), exc, argument(exc, text)),
                (lambda c, bad=bad: getattr(c, sync_write)([1], [bad]), exc, text),
                (lambda c, bad=bad: getattr(c, sync_write)([1, 2], [good, bad]), exc, text),
                # values beyond the ids are converted too
                (lambda c, bad=bad: getattr(c, sync_write)([1], [good, bad]), exc, text),
                # and before the ids are paired with them
                (lambda c, bad=bad: getattr(c, sync_write)([], [bad]), exc, text),
            ]
        for call, exc, text in cases:
            refused(bus, lambda: call(ctl), exc, text)


@per_register(lambda reg: reg.conversion is None)
def test_plain_registers_have_no_raw_twins(model, reg):
    for prefix in ("read_raw_", "write_raw_", "sync_read_raw_", "sync_write_raw_"):
        assert not hasattr(model.cls, prefix + reg.name)


@per_register(lambda reg: not reg.writable or not reg.readable)
def test_one_way_registers_have_only_their_way(model, reg):
    twins = ("", "raw_") if reg.conversion else ("",)
    for twin in twins:
        for verb, present in (("read_", reg.readable), ("sync_read_", reg.readable),
                              ("write_", reg.writable), ("sync_write_", reg.writable)):
            assert hasattr(model.cls, verb + twin + reg.name) is present


# ---- replies that fail, and what a call survives ----------------------------------------------

def single_calls(model, ctl, bus):
    calls = {"read_raw_data": lambda c: c.read_raw_data(1, 0, 4),
             "write_raw_data": lambda c: c.write_raw_data(1, 0, [1])}
    for reg in model.samples:
        value = sample_value(reg, ctl, bus)
        calls[f"read_{reg.name}"] = lambda c, reg=reg: getattr(c, f"read_{reg.name}")(1)
        calls[f"write_{reg.name}"] = lambda c, reg=reg, value=value: \
            getattr(c, f"write_{reg.name}")(1, value)
    return calls


@pytest.mark.parametrize("fault", [
    {"kind": "silence"},
    {"kind": "wrong_id", "reply_id": 2},
    {"kind": "bad_header"},
    {"kind": "bad_checksum"},
    {"kind": "truncated", "n": 1},
], ids=["silence", "wrong_id", "bad_header", "bad_checksum", "truncated"])
def test_bus_failures_raise_runtime_error_and_leave_the_controller_usable(
        model, bus, ctl, capfd, fault):
    texts_of = {"silence": TIMED_OUT, "wrong_id": model.wire.wrong_id_text(1, 2),
                "bad_header": "Parsing error", "bad_checksum": "Checksum error",
                "truncated": TIMED_OUT}
    calls = single_calls(model, ctl, bus)
    if fault["kind"] == "truncated":   # a time-out like silence: one call shows it
        calls = {"read_raw_data": calls["read_raw_data"]}
    for name, call in calls.items():
        bus.fault(**fault)
        with pytest.raises(RuntimeError) as err:
            call(ctl)
        assert str(err.value) == texts_of[fault["kind"]], name
        assert len(bus.frames()) == 1
        settle(bus)
        assert ctl.ping(1) is True
        bus.frames()
    capfd.readouterr()


@pytest.mark.parametrize("error", [0x01, 0x24, 0x7F, 0x80, 0xFF])
def test_device_error_bits_are_no_failure(model, bus, ctl, error):
    for name, call in single_calls(model, ctl, bus).items():
        clean = call(ctl)
        bus.fault("error_byte", id=1, value=error)
        assert call(ctl) == clean, name
        assert len(bus.frames()) == 2


@pytest.mark.parametrize("stale", [b"\x01\x02", b"\xff\xff", "old status", bytes(range(256)) * 8],
                         ids=["junk", "header", "old-status", "2k-junk"])
def test_stale_input_is_drained_before_sending(model, bus, ctl, stale):
    reg = model.samples[0]
    bus.set(1, reg.addr, reg.encode(3))
    bus.stale(model.wire.status(1, b"\x09" * reg.size) if stale == "old status" else stale)
    assert getattr(ctl, f"read_{reg.name}")(1) == [3]
    assert bus.frames() == [model.wire.read(1, reg.addr, reg.size)]


# ---- sync reads and writes --------------------------------------------------------------------

def test_sync_read_of_no_ids_sends_the_instruction_and_returns_empty(model, bus, ctl):
    for reg in model.table:
        if reg.readable:
            for suffix in reads(reg):
                assert getattr(ctl, f"sync_read_{suffix}")([]) == []
                assert bus.frames() == [model.wire.sync_read(reg.addr, reg.size, [])]
    assert ctl.sync_read_raw_data([], 24, 5) == []
    assert bus.frames() == [model.wire.sync_read(24, 5, [])]


class IdList(list):
    pass


def test_sync_read_takes_ids_as_given(model, three_servos, ctl):
    bus, reg = three_servos, model.samples[0]
    for i in (1, 2, 3):
        bus.set(i, reg.addr, reg.encode(10 + i))
    sync_read = getattr(ctl, f"sync_read_{reg.name}")
    assert sync_read(IdList([2, 1, 1, True])) == [12, 11, 11, 11]
    assert sync_read(ids=[3]) == [13]
    assert bus.frames() == [model.wire.sync_read(reg.addr, reg.size, [2, 1, 1, 1]),
                            model.wire.sync_read(reg.addr, reg.size, [3])]


@pytest.mark.parametrize("ids, faults, text", [
    # the chain of answers breaks at servo 2: servo 3 never answers either
    ([1, 2, 3], [{"kind": "silence", "id": 2}, {"kind": "silence", "id": 3}], TIMED_OUT),
    # servo 3 answers where servo 2's status is expected
    ([1, 2, 3], [{"kind": "silence", "id": 2}], "wrong_id 2 3"),
    ([1, 2, 3], [{"kind": "wrong_id", "id": 2, "reply_id": 7}], "wrong_id 2 7"),
    ([1, 2, 3], [{"kind": "bad_checksum", "id": 2}], "Checksum error"),
    ([1, 2, 7], [], TIMED_OUT),
    ([1, 7, 2], [], "wrong_id 7 2"),     # servo 2's status stands where servo 7's belongs
    ([1, 255], [], TIMED_OUT),           # 255 goes out as it is and its status is awaited
], ids=["silent-from-2", "silent-2", "wrong_id", "bad_checksum", "absent-last", "absent-middle",
        "id-255"])
def test_one_failing_reply_fails_the_whole_sync_read(model, three_servos, ctl, capfd, ids,
                                                     faults, text):
    bus, wire = three_servos, model.wire
    if text.startswith("wrong_id"):
        text = wire.wrong_id_text(*map(int, text.split()[1:]))
    # A time-out costs the controller's whole time-out: one register shows it.
    for reg in model.samples if text != TIMED_OUT else model.samples[:1]:
        for suffix in reads(reg):
            for fault in faults:
                bus.fault(**fault)
            with pytest.raises(RuntimeError) as err:
                getattr(ctl, f"sync_read_{suffix}")(ids)
            assert str(err.value) == text
            assert bus.frames() == [wire.sync_read(reg.addr, reg.size, ids)]
            # What is left of the replies is drained by the next exchange, which works.
            settle(bus)
            assert len(getattr(ctl, f"sync_read_{suffix}")([1, 2, 3])) == 3
            bus.frames()
    capfd.readouterr()


def test_sync_read_with_device_error_bits_yields_values(model, three_servos, ctl):
    reg = model.samples[0]
    three_servos.set(2, reg.addr, reg.encode(32))
    three_servos.fault("error_byte", id=2, value=0x21)
    assert getattr(ctl, f"sync_read_{reg.name}")([1, 2]) == [0, 32]


def test_sync_write_reads_no_status_and_ignores_absent_servos(model, bus, ctl):
    for reg in model.samples:
        value = sample_value(reg, ctl, bus)
        data = written_bytes(ctl, bus, reg, value)
        assert getattr(ctl, f"sync_write_{reg.name}")([7, 8], [value, value]) is None
        assert bus.frames() == [model.wire.sync_write(reg.addr, reg.size, [(7, data), (8, data)])]
    # a status for the sync write would be taken as the reply to this read
    bus.set(1, 0, b"\x05")
    assert ctl.read_raw_data(1, 0, 1) == [5]


def test_sync_write_takes_keywords_and_list_subclasses(model, bus, ctl):
    reg = model.samples[0]
    assert getattr(ctl, f"sync_write_{reg.name}")(values=IdList([1]), ids=IdList([1])) is None
    assert bus.frames() == [model.wire.sync_write(reg.addr, reg.size, [(1, reg.encode(1))])]
    assert bus.get(1, reg.addr, reg.size) == reg.encode(1)


def test_surplus_values_are_converted_but_not_sent(model, bus, ctl):
    for reg in model.samples:
        value = sample_value(reg, ctl, bus)
        data = written_bytes(ctl, bus, reg, value)
        assert getattr(ctl, f"sync_write_{reg.name}")([1], [value, value]) is None
        assert bus.frames() == [model.wire.sync_write(reg.addr, reg.size, [(1, data)])]


@pytest.mark.parametrize("call", [
    lambda c, reg, v: getattr(c, f"sync_write_{reg.name}")([1], [v]),
    lambda c, reg, v: getattr(c, f"write_{reg.name}")(1, v),
], ids=["sync_write", "write"])
def test_writes_that_cannot_be_sent_raise(model, bus, ctl, call):
    values = [(reg, sample_value(reg, ctl, bus)) for reg in model.samples]
    bus.hangup()
    for reg, value in values:
        with pytest.raises(RuntimeError) as err:
            call(ctl, reg, value)
        assert str(err.value) == "I/O error"
