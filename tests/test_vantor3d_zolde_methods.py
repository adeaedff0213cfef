"""The Python surface of Vantor3dZoldePyController as the board's table makes it: its method
counts, docstrings spelled out, and what kestrix.pyi declares each write accepts: an object with
the three motors' fields, or the board's own Pid class. test_every_model.py checks every method
against the table."""
import ast
import textwrap
import typing
from pathlib import Path

import pytest

import kestrix
from models import VANTOR3D_ZOLDE, methods
from test_stub import _run_mypy_as_a_user as run_mypy_as_a_user
from test_vantor3d_zolde import MOTORS, Controller

# The types of the fields of what each per-motor write takes, as the stub declares them.
FIELD_TYPE = {"_MotorValueF32": "float", "_MotorValueI16": "int", "_MotorValueBool": "bool",
              "_MotorValuePid": "Vantor3dZoldePyController._Pid"}


def test_method_counts():
    expected = methods(VANTOR3D_ZOLDE)
    assert len(expected) == 71
    assert [sum(n.startswith(p) for n in expected if "raw_data" not in n)
            for p in ("read_", "sync_read_", "write_", "sync_write_")] == [20, 20, 12, 12]


@pytest.mark.parametrize("name, doc", [
    ("write_flux_pid", "Write register *flux_pid* (addr: 20, type: MotorValue::<Pid>)"),
    ("sync_write_flux_pid", "Sync write register *flux_pid* (addr: 20, type: MotorValue::<Pid>)"),
    ("write_id", "Write register *id* (addr: 7, type: u8)"),
    ("sync_write_torque_enable",
     "Sync write register *torque_enable* (addr: 40, type: MotorValue::<bool>)"),
    ("write_uq_ud_limit", "Write register *uq_ud_limit* (addr: 18, type: MotorValue::<i16>)"),
    ("write_board_state", "Write register *board_state* (addr: 80, type: u8)"),
    ("read_id", None),
    ("sync_read_full_state", None),
])
def test_docstring_examples(name, doc):
    assert getattr(Controller, name).__doc__ == doc


# ---- kestrix.pyi ----------------------------------------------------------------------------

@pytest.fixture(scope="module")
def stub_text():
    return Path(kestrix.__file__).with_name("kestrix.pyi").read_text()


@pytest.fixture(scope="module")
def stub_class(stub_text):
    [cls] = [n for n in ast.parse(stub_text).body if isinstance(n, ast.ClassDef)
             and n.name == "Vantor3dZoldePyController"]
    return cls


def test_stub_declares_what_the_writes_accept_under_private_names(stub_class):
    inner = {n.name: n for n in stub_class.body if isinstance(n, ast.ClassDef)}
    assert sorted(inner) == sorted(["_Pid", *FIELD_TYPE])
    assert not any(hasattr(Controller, name) for name in inner)
    pid = inner.pop("_Pid")
    assert (pid.bases, ast.get_docstring(pid), len(pid.body)) == ([], "Wrapper for PID gains.", 1)
    for name, node in inner.items():
        assert [ast.unparse(b) for b in node.bases] == ["typing.Protocol"]
        properties = [n for n in node.body if isinstance(n, ast.FunctionDef)]
        assert [(p.name, ast.unparse(p.returns), [ast.unparse(d) for d in p.decorator_list])
                for p in properties] == [(m, FIELD_TYPE[name], ["property"]) for m in MOTORS]


def test_stub_annotations_resolve(stub_text):
    namespace = {}
    exec(compile("from __future__ import annotations\n" + stub_text, "kestrix.pyi", "exec"),
         namespace)
    cls = namespace["Vantor3dZoldePyController"]
    hints = typing.get_type_hints(cls.write_flux_pid, namespace, dict(vars(cls)))
    assert hints == {"id": int, "value": cls._MotorValuePid, "return": type(None)}
    assert typing.get_type_hints(cls._MotorValuePid.top.fget, namespace) == {"return": cls._Pid}
    assert cls._Pid is not namespace["Vantor2dFocPyController"]._Pid


def test_mypy_takes_objects_with_the_fields_and_refuses_a_dict(tmp_path):
    pytest.importorskip("mypy")
    (tmp_path / "client.py").write_text(textwrap.dedent("""\
        import dataclasses
        import typing
        import kestrix

        class Limits(typing.NamedTuple):
            top: float
            middle: float
            bottom: int

        class Volts(typing.NamedTuple):
            top: int
            middle: int
            bottom: int

        @dataclasses.dataclass
        class Enable:
            top: bool
            middle: bool
            bottom: bool

        class Gains:
            def __init__(self, read: dict) -> None:
                self.top = read["top"]
                self.middle = read["middle"]
                self.bottom = read["bottom"]

        c = kestrix.Vantor3dZoldePyController("/dev/ttyUSB0", 1000000, 0.05)
        c.write_velocity_limit(1, Limits(1.0, 2.0, 3))
        c.write_uq_ud_limit(1, Volts(-1, 0, True))
        c.write_torque_enable(1, Enable(True, False, True))
        [read] = c.read_flux_pid(1)
        c.write_torque_pid(1, Gains(read))
        c.sync_write_velocity_limit([1], [Limits(1.0, 2.0, 3)])
        c.write_board_state(1, 0)
        reveal_type(c.write_flux_pid)
    """))
    (tmp_path / "wrong.py").write_text(textwrap.dedent("""\
        import typing
        import kestrix

        class Limits(typing.NamedTuple):
            top: float
            middle: float
            bottom: float

        c = kestrix.Vantor3dZoldePyController("/dev/ttyUSB0", 1000000, 0.05)
        c.write_velocity_limit(1, {"top": 1.0, "middle": 1.0, "bottom": 1.0})
        c.write_torque_enable(1, Limits(1.0, 0.0, 1.0))
        c.write_flux_pid(1, Limits(1.0, 0.0, 1.0))
        c.write_full_state(1, Limits(1.0, 0.0, 1.0))
    """))
    good = run_mypy_as_a_user(tmp_path, "client.py")
    # The revealed type proves the stub was read, and that it names the private type.
    assert "_MotorValuePid" in good.stdout and good.stdout.count("\n") == 1, good.stdout
    assert good.returncode == 0, good.stdout + good.stderr
    bad = run_mypy_as_a_user(tmp_path, "wrong.py")
    assert bad.returncode == 1, bad.stdout + bad.stderr
    lines = bad.stdout.splitlines()
    assert [line.split(":")[1] for line in lines if ": error:" in line] == ["10", "11", "12", "13"]
    assert '"write_velocity_limit"' in lines[0] and '"_MotorValueF32"' in lines[0]
    assert 'expected "_MotorValueBool"' in bad.stdout and 'expected "_MotorValuePid"' in bad.stdout
    assert 'has no attribute "write_full_state"' in bad.stdout
