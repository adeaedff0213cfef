"""The Python surface of Vantor2dFocPyController as the board's table makes it: what the
table's counts give, docstrings spelled out, and the Pid class its stub declares.
test_every_model.py checks every method against the table."""
import ast
import inspect
import typing
from pathlib import Path

import pytest

import kestrix
from models import VANTOR2D_FOC, methods

Controller = kestrix.Vantor2dFocPyController
EXPECTED = methods(VANTOR2D_FOC)


def test_table_counts():
    by_type = {}
    for reg in VANTOR2D_FOC.table:
        by_type[reg.wire] = by_type.get(reg.wire, 0) + 1
    assert by_type == {"f32": 40, "u8": 5, "u16": 1, "Pid": 2, "Vec3d": 2}
    assert [sum(reg.access == a for reg in VANTOR2D_FOC.table) for a in ("RW", "R", "W")] == [23, 26, 1]


def test_method_counts():
    assert len(EXPECTED) == 153
    assert [sum(n.startswith(p) for n in EXPECTED if "raw_data" not in n)
            for p in ("read_", "sync_read_", "write_", "sync_write_")] == [49, 49, 24, 24]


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


# ---- kestrix.pyi ----------------------------------------------------------------------------

@pytest.fixture(scope="module")
def stub_text():
    return Path(kestrix.__file__).with_name("kestrix.pyi").read_text()


@pytest.fixture(scope="module")
def stub(stub_text):
    return ast.parse(stub_text)


def test_stub_class_holds_its_methods_and_the_pid_class(stub):
    [cls] = [n for n in stub.body if isinstance(n, ast.ClassDef)
             and n.name == "Vantor2dFocPyController"]
    assert len([n for n in cls.body if isinstance(n, ast.FunctionDef)]) == 154
    assert [n.name for n in cls.body if not isinstance(n, ast.FunctionDef)] == ["Pid"]


def test_stub_declares_the_pid_class_inside_the_board_class(stub):
    [cls] = [n for n in stub.body if isinstance(n, ast.ClassDef)
             and n.name == "Vantor2dFocPyController"]
    [pid] = [n for n in cls.body if isinstance(n, ast.ClassDef)]
    assert (pid.name, pid.bases, pid.decorator_list) == ("Pid", [], [])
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
    assert cls.Pid.__doc__ == "Wrapper for PID gains."
    for name in ("write_velocity_pid", "write_angle_pid"):
        hints = typing.get_type_hints(getattr(cls, name), namespace, dict(vars(cls)))
        assert hints == {"id": int, "value": cls.Pid, "return": type(None)}
    assert "Pid" not in namespace
