"""The Python surface of Vantor2dZoldePyController as the board's table makes it: its counts,
docstrings spelled out, and what kestrix.pyi declares each write accepts: an object with the
fields motor_a and motor_b, or the board's own Pid class. test_every_model.py checks every method
against the table."""
import ast
import collections
import textwrap
import typing

import pytest

from models import VANTOR2D_ZOLDE, methods
from test_stub import STUB
from test_stub import _run_mypy_as_a_user as run_mypy_as_a_user
from test_vantor2d_zolde import MOTORS, Controller

# The types of the fields of what each per-motor write takes, as the stub declares them.
FIELD_TYPE = {"_MotorValueF32": "float", "_MotorValueI16": "int", "_MotorValueBool": "bool",
              "_MotorValuePid": "Vantor2dZoldePyController._Pid"}


def test_table_and_method_counts():
    table = VANTOR2D_ZOLDE.table
    assert collections.Counter(reg.wire for reg in table) == {
        "u8": 3, "u16": 1, "MotorValue::<f32>": 8, "MotorValue::<i16>": 1,
        "MotorValue::<Pid>": 4, "MotorValue::<bool>": 1, "MotorPositionSpeedLoad": 1}
    assert [sum(reg.access == a for reg in table) for a in ("RW", "R")] == [12, 7]
    expected = methods(VANTOR2D_ZOLDE)
    assert len(expected) + 1 == 70   # and __new__
    assert [sum(n.startswith(p) for n in expected if "raw_data" not in n)
            for p in ("read_", "sync_read_", "write_", "sync_write_")] == [19, 19, 12, 12]


@pytest.mark.parametrize("name, doc", [
    ("write_id", "Write register *id* (addr: 7, type: u8)"),
    ("sync_write_torque_enable",
     "Sync write register *torque_enable* (addr: 40, type: MotorValue::<bool>)"),
    ("write_velocity_limit", "Write register *velocity_limit* (addr: 10, type: MotorValue::<f32>)"),
    ("sync_write_uq_ud_limit",
     "Sync write register *uq_ud_limit* (addr: 18, type: MotorValue::<i16>)"),
    ("write_position_pid", "Write register *position_pid* (addr: 32, type: MotorValue::<Pid>)"),
    ("read_id", None),
    ("sync_read_full_state", None),
])
def test_docstring_examples(name, doc):
    assert getattr(Controller, name).__doc__ == doc


# ---- kestrix.pyi ----------------------------------------------------------------------------

def test_stub_declares_what_the_writes_accept_under_private_names():
    [cls] = [n for n in ast.parse(STUB.read_text()).body if isinstance(n, ast.ClassDef)
             and n.name == Controller.__name__]
    inner = {n.name: n for n in cls.body if isinstance(n, ast.ClassDef)}
    assert sorted(inner) == sorted(["_Pid", *FIELD_TYPE])
    assert not any(hasattr(Controller, name) for name in inner)
    assert ast.get_docstring(inner.pop("_Pid")) == "Wrapper for PID gains."
    for name, node in inner.items():
        assert [ast.unparse(b) for b in node.bases] == ["typing.Protocol"]
        assert [(p.name, ast.unparse(p.returns)) for p in node.body
                if isinstance(p, ast.FunctionDef)] == [(m, FIELD_TYPE[name]) for m in MOTORS]


def test_stub_annotations_resolve_to_the_boards_own_pid():
    namespace = {}
    exec(compile("from __future__ import annotations\n" + STUB.read_text(), "kestrix.pyi",
                 "exec"), namespace)
    cls = namespace["Vantor2dZoldePyController"]
    hints = typing.get_type_hints(cls.write_torque_pid, namespace, dict(vars(cls)))
    assert hints == {"id": int, "value": cls._MotorValuePid, "return": type(None)}
    assert typing.get_type_hints(cls._MotorValuePid.motor_b.fget, namespace) == {
        "return": cls._Pid}
    assert cls._Pid is not namespace["Vantor3dZoldePyController"]._Pid


def test_mypy_takes_objects_with_the_two_fields_and_refuses_three(tmp_path):
    pytest.importorskip("mypy")
    (tmp_path / "client.py").write_text(textwrap.dedent("""\
        import typing
        import kestrix

        class Pair(typing.NamedTuple):
            motor_a: float
            motor_b: int

        c = kestrix.Vantor2dZoldePyController("/dev/ttyUSB0", 1000000, 0.05)
        [read] = c.read_velocity_pid(1)
        c.write_velocity_limit(1, Pair(1.5, 2))
        c.sync_write_velocity_limit([1], [Pair(1.5, 2)])
        reveal_type(c.write_velocity_pid)
    """))
    (tmp_path / "wrong.py").write_text(textwrap.dedent("""\
        import typing
        import kestrix

        class Triple(typing.NamedTuple):
            top: float
            middle: float
            bottom: float

        c = kestrix.Vantor2dZoldePyController("/dev/ttyUSB0", 1000000, 0.05)
        c.write_velocity_limit(1, Triple(1.0, 0.0, 1.0))
        c.write_velocity_limit(1, {"motor_a": 1.0, "motor_b": 1.0})
        c.write_index_sensor(1, 0)
    """))
    good = run_mypy_as_a_user(tmp_path, "client.py")
    # The revealed type proves the stub was read, and that it names the private type.
    assert "_MotorValuePid" in good.stdout and good.stdout.count("\n") == 1, good.stdout
    assert good.returncode == 0, good.stdout + good.stderr
    bad = run_mypy_as_a_user(tmp_path, "wrong.py")
    assert bad.returncode == 1, bad.stdout + bad.stderr
    errors = [line for line in bad.stdout.splitlines() if ": error:" in line]
    assert [line.split(":")[1] for line in errors] == ["10", "11", "12"], bad.stdout
    assert '"_MotorValueF32"' in errors[0] and 'has no attribute "write_index_sensor"' in errors[2]
