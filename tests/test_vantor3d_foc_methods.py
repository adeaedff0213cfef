"""The Python surface of Vantor3dFocPyController as the board's table makes it: its method
counts, docstrings spelled out, and what kestrix.pyi declares each record write accepts: an
object with the disks as attributes (not the list of floats a read never gives), or the board's
own Pid class. test_every_model.py checks every method against the table."""
import ast
import textwrap
import typing
from pathlib import Path

import pytest

import kestrix
from models import VANTOR3D_FOC, methods
from test_stub import _run_mypy_as_a_user as run_mypy_as_a_user
from test_vantor3d_foc import DISKS, Controller


def test_table_counts():
    by_type = {}
    for reg in VANTOR3D_FOC.table:
        by_type[reg.wire] = by_type.get(reg.wire, 0) + 1
    assert by_type == {"f32": 22, "u8": 5, "u16": 1, "Pid": 2, "DiskValue::<f32>": 2}
    assert sum(reg.wire == "f32" and reg.writable for reg in VANTOR3D_FOC.table) == 16
    assert [sum(reg.access == a for reg in VANTOR3D_FOC.table)
            for a in ("RW", "R", "W")] == [22, 9, 1]


def test_method_counts():
    # With the constructor, 116.
    expected = methods(VANTOR3D_FOC)
    assert len(expected) == 115
    assert [sum(n.startswith(p) for n in expected if "raw_data" not in n)
            for p in ("read_", "sync_read_", "write_", "sync_write_")] == [31, 31, 23, 23]


@pytest.mark.parametrize("name, doc", [
    ("write_voltage_limit", "Write register *voltage_limit* (addr: 10, type: f32)"),
    ("write_torque_enable", "Write register *torque_enable* (addr: 58, type: u8)"),
    ("sync_write_goal_position",
     "Sync write register *goal_position* (addr: 59, type: DiskValue::<f32>)"),
    ("write_angle_pid", "Write register *angle_pid* (addr: 38, type: Pid)"),
    ("write_system_check", "Write register *system_check* (addr: 8, type: u8)"),
    ("read_top_dc_current", None),
    ("sync_read_present_position", None),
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
             and n.name == "Vantor3dFocPyController"]
    return cls


def test_stub_declares_what_the_writes_accept_under_private_names(stub_class, stub_text):
    inner = {n.name: n for n in stub_class.body if isinstance(n, ast.ClassDef)}
    assert sorted(inner) == ["_DiskValueF32", "_Pid"]
    assert not any(hasattr(Controller, name) for name in inner)
    pid, disks = inner["_Pid"], inner["_DiskValueF32"]
    assert (pid.bases, ast.get_docstring(pid), len(pid.body)) == ([], "Wrapper for PID gains.", 1)
    assert [ast.unparse(b) for b in disks.bases] == ["typing.Protocol"]
    properties = [n for n in disks.body if isinstance(n, ast.FunctionDef)]
    assert [(p.name, ast.unparse(p.returns), [ast.unparse(d) for d in p.decorator_list])
            for p in properties] == [(d, "float", ["property"]) for d in DISKS]

    namespace = {}
    exec(compile("from __future__ import annotations\n" + stub_text, "kestrix.pyi", "exec"),
         namespace)
    cls = namespace["Vantor3dFocPyController"]
    for method, value in (("write_goal_position", cls._DiskValueF32), ("write_angle_pid", cls._Pid)):
        hints = typing.get_type_hints(getattr(cls, method), namespace, dict(vars(cls)))
        assert hints == {"id": int, "value": value, "return": type(None)}
    assert cls._Pid is not namespace["Vantor2dFocPyController"]._Pid


def test_mypy_takes_objects_with_the_disks_and_refuses_a_list_or_a_dict(tmp_path):
    pytest.importorskip("mypy")
    (tmp_path / "client.py").write_text(textwrap.dedent("""\
        import typing
        import kestrix

        class Disks(typing.NamedTuple):
            top: float
            middle: float
            bottom: int

        c = kestrix.Vantor3dFocPyController("/dev/ttyUSB0", 1000000, 0.05)
        c.write_goal_position(1, Disks(1.0, 2.0, 3))
        c.sync_write_present_position([1], [Disks(1.0, 2.0, 3)])
        [pid] = c.read_velocity_pid(1)
        c.write_angle_pid(1, pid)
        c.write_voltage_limit(1, 12)
        c.write_system_check(1, 1)
        reveal_type(c.write_goal_position)
    """))
    (tmp_path / "wrong.py").write_text(textwrap.dedent("""\
        import kestrix

        c = kestrix.Vantor3dFocPyController("/dev/ttyUSB0", 1000000, 0.05)
        c.write_goal_position(1, [1.0, 2.0, 3.0])
        c.write_present_position(1, {"top": 1.0, "middle": 2.0, "bottom": 3.0})
        c.write_velocity_pid(1, 1.0)
        c.write_top_dc_current(1, 1.0)
        c.read_system_check(1)
    """))
    good = run_mypy_as_a_user(tmp_path, "client.py")
    # The revealed type proves the stub was read, and that it names the private type.
    assert "_DiskValueF32" in good.stdout and good.stdout.count("\n") == 1, good.stdout
    assert good.returncode == 0, good.stdout + good.stderr
    bad = run_mypy_as_a_user(tmp_path, "wrong.py")
    assert bad.returncode == 1, bad.stdout + bad.stderr
    lines = [line for line in bad.stdout.splitlines() if ": error:" in line]
    assert [line.split(":")[1] for line in lines] == ["4", "5", "6", "7", "8"], bad.stdout
    assert 'expected "_DiskValueF32"' in lines[0] and 'expected "_DiskValueF32"' in lines[1]
    assert 'expected "_Pid"' in lines[2]
    assert 'has no attribute "write_top_dc_current"' in lines[3]
    assert 'has no attribute "read_system_check"' in lines[4]
