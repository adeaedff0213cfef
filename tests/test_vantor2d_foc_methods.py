"""The Python surface of Vantor2dFocPyController: its methods, their text signatures and
docstrings, and the class's entry in the generated kestrix.pyi, all derived from the board's
table."""
import ast
import builtins
import inspect
import typing
from pathlib import Path

import pytest

import kestrix
from registers import CORE, documentation, generated_methods
from test_vantor2d_foc import VANTOR2D_FOC, Controller


# The stub type of a written value: "_Pid" names the class the stub declares inside the board's,
# private, since the board's class has no such attribute at run time.
VALUE_TYPE = {"u8": "int", "f32": "float", "Pid": "_Pid"}


def expected_methods(table=VANTOR2D_FOC, value_type=VALUE_TYPE):
    """name -> (text signature, docstring or None, stub parameters, stub result), for a board
    whose registers have no raw twins; `value_type` gives a write's stub type by type word."""
    methods = {name: (f"($self, {params})", None, stub, ret)
               for name, (params, stub, ret) in CORE.items()}
    for reg in table:
        where = f"*{reg.name}* (addr: {reg.addr}, type: {reg.wire})"
        if reg.readable:
            methods[f"read_{reg.name}"] = ("($self, id)", None, [("id", "int")], "typing.Any")
            methods[f"sync_read_{reg.name}"] = ("($self, ids)", None, [("ids", "list")],
                                                "typing.Any")
        if reg.writable:
            methods[f"write_{reg.name}"] = (
                "($self, id, value)", f"Write register {where}",
                [("id", "int"), ("value", value_type[reg.wire])], "None")
            methods[f"sync_write_{reg.name}"] = (
                "($self, ids, values)", f"Sync write register {where}",
                [("ids", "list"), ("values", "list")], "None")
    return methods


EXPECTED = expected_methods()


def test_table_counts():
    by_type = {}
    for reg in VANTOR2D_FOC:
        by_type[reg.wire] = by_type.get(reg.wire, 0) + 1
    assert by_type == {"f32": 40, "u8": 5, "u16": 1, "Pid": 2, "Vec3d": 2}
    assert [sum(reg.access == a for reg in VANTOR2D_FOC) for a in ("RW", "R", "W")] == [23, 26, 1]


def test_the_class_has_exactly_the_generated_methods():
    assert len(EXPECTED) == 153
    assert generated_methods(Controller, EXPECTED) == [49, 49, 24, 24]


@pytest.mark.parametrize("name", sorted(EXPECTED))
def test_text_signature_and_docstring(name):
    signature, doc, _, _ = EXPECTED[name]
    assert documentation(Controller, name) == (signature, doc, f"Vantor2dFocPyController.{name}")


@pytest.mark.parametrize("name, doc", [
    ("write_velocity_pid", "Write register *velocity_pid* (addr: 18, type: Pid)"),
    ("sync_write_angle_pid", "Sync write register *angle_pid* (addr: 38, type: Pid)"),
    ("sync_write_angle_p_gain", "Sync write register *angle_p_gain* (addr: 38, type: f32)"),
    ("sync_write_intensity_limit", "Sync write register *intensity_limit* (addr: 14, type: f32)"),
    ("write_angle_velocity_limit", "Write register *angle_velocity_limit* (addr: 50, type: f32)"),
    ("write_system_check", "Write register *system_check* (addr: 8, type: u8)"),
    ("write_debug_float_3", "Write register *debug_float_3* (addr: 167, type: f32)"),
    ("read_velocity_pid", None),
    ("sync_read_imu_acc", None),
    ("read_angle_velocity_limit", None),
])
def test_docstring_examples(name, doc):
    assert getattr(Controller, name).__doc__ == doc


def test_documentation_is_filled_in():
    for name in EXPECTED:
        doc = getattr(Controller, name).__doc__ or ""
        assert "$" not in doc, name


def test_python_sees_signatures():
    assert str(inspect.signature(Controller.write_velocity_pid)) == "(self, /, id, value)"
    assert list(inspect.signature(Controller.sync_write_angle_pid).parameters) == [
        "self", "ids", "values"]


# ---- kestrix.pyi ----------------------------------------------------------------------------

@pytest.fixture(scope="module")
def stub_text():
    return Path(kestrix.__file__).with_name("kestrix.pyi").read_text()


@pytest.fixture(scope="module")
def stub(stub_text):
    return ast.parse(stub_text)


def stub_entry(fn: ast.FunctionDef):
    args = fn.args.args[1:]
    defaults = [None] * (len(args) - len(fn.args.defaults)) + [ast.unparse(d) for d in fn.args.defaults]
    params = [(a.arg, ast.unparse(a.annotation)) + ((d,) if d is not None else ())
              for a, d in zip(args, defaults)]
    return params, ast.unparse(fn.returns)


def test_stub_lists_the_classes_in_registration_order(stub):
    [all_list] = [n.value for n in stub.body if isinstance(n, ast.Assign)
                  and [t.id for t in n.targets] == ["__all__"]]
    assert ast.literal_eval(all_list) == kestrix.__all__
    assert "Vantor2dFocPyController" in kestrix.__all__
    assert kestrix.__all__.index("Sts3215PyController") < kestrix.__all__.index(
        "Vantor2dFocPyController")


def test_stub_class_record(stub):
    [cls] = [n for n in stub.body if isinstance(n, ast.ClassDef)
             and n.name == "Vantor2dFocPyController"]
    assert cls.bases == []
    functions = [n for n in cls.body if isinstance(n, ast.FunctionDef)]
    assert len(functions) == 154
    assert [n.name for n in cls.body if not isinstance(n, ast.FunctionDef)] == ["_Pid"]
    entries = {fn.name: stub_entry(fn) for fn in functions}
    assert entries.pop("__new__") == (
        [("serial_port", "str"), ("baudrate", "int"), ("timeout", "float")],
        "Vantor2dFocPyController")
    assert entries == {name: (params, ret) for name, (_, _, params, ret) in EXPECTED.items()}


def test_stub_declares_the_pid_class_inside_the_board_class(stub):
    [cls] = [n for n in stub.body if isinstance(n, ast.ClassDef)
             and n.name == "Vantor2dFocPyController"]
    [pid] = [n for n in cls.body if isinstance(n, ast.ClassDef)]
    assert (pid.name, pid.bases, pid.decorator_list) == ("_Pid", [], [])
    assert ast.get_docstring(pid) == "Wrapper for PID gains." and len(pid.body) == 1


def test_stub_annotations_resolve_and_name_the_board_pid_class(stub_text):
    """Executed with postponed annotations, every signature of the stub resolves as a type
    checker resolves it, the class's own scope first; the Pid values are the board's Pid."""
    namespace = {}
    exec(compile("from __future__ import annotations\n" + stub_text, "kestrix.pyi", "exec"),
         namespace)
    for name in namespace["__all__"]:
        cls = namespace[name]
        methods = [getattr(cls, attr) for attr in vars(cls)]
        for method in filter(inspect.isfunction, methods):
            typing.get_type_hints(method, namespace, dict(vars(cls)))
    cls = namespace["Vantor2dFocPyController"]
    assert cls._Pid.__doc__ == "Wrapper for PID gains."
    for name in ("write_velocity_pid", "write_angle_pid"):
        hints = typing.get_type_hints(getattr(cls, name), namespace, dict(vars(cls)))
        assert hints == {"id": int, "value": cls._Pid, "return": type(None)}
    assert "Pid" not in namespace and "_Pid" not in namespace


def test_stub_names_only_what_exists(stub):
    """Every top-level name of the stub is a module attribute (or the typing import), and
    every annotation resolves to a builtin, typing.Any or a class of the stub."""
    top = set()
    for node in stub.body:
        if isinstance(node, ast.ClassDef):
            top.add(node.name)
        elif isinstance(node, ast.Assign):
            top.update(t.id for t in node.targets)
        elif isinstance(node, ast.Import):
            assert [(a.name, a.asname) for a in node.names] == [("typing", None)]
        else:
            pytest.fail(f"unexpected statement in the stub: {ast.unparse(node)}")
    assert top == set(kestrix.__all__) | {"__all__"}
    assert all(hasattr(kestrix, name) for name in top)
    for cls in (node for node in stub.body if isinstance(node, ast.ClassDef)):
        # A class declared inside a class exists in the stub only: its name is private, so
        # it claims no attribute of the class, and it is found by that class's signatures,
        # or (from inside another such class) through the class's name.
        inner = {node.name for node in cls.body if isinstance(node, ast.ClassDef)}
        assert all(name.startswith("_") for name in inner), inner
        assert not any(hasattr(getattr(kestrix, cls.name), name) for name in inner)
        inner |= {f"{cls.name}.{name}" for name in inner}
        for node in ast.walk(cls):
            if isinstance(node, ast.arg) and node.annotation is not None:
                annotation = node.annotation
            elif isinstance(node, ast.FunctionDef):
                annotation = node.returns
            else:
                continue
            text = ast.unparse(annotation)
            assert (text in ("typing.Any", "None") or text in top | inner
                    or hasattr(builtins, text)), text
