"""The Python surface of Vantor2dZoldePyController: its 70 methods, their text signatures and
docstrings, and the class's entry in the generated kestrix.pyi, where each write declares what
it accepts: an object with the fields motor_a and motor_b, or the board's own Pid class."""
import textwrap
import typing

import pytest

from registers import documentation, generated_methods
from test_vantor2d_zolde import MOTORS, VANTOR2D_ZOLDE, Controller
from test_xl330_methods import _run_mypy_as_a_user as run_mypy_as_a_user
from zolde import (check_method_blocks, check_stub_methods, check_stub_private_types,
                   expected_methods, stub_namespace)

EXPECTED = expected_methods(VANTOR2D_ZOLDE)


def test_the_class_has_exactly_the_generated_methods():
    assert len(EXPECTED) + 1 == 70  # and __new__
    assert generated_methods(Controller, EXPECTED) == [19, 19, 12, 12]


@pytest.mark.parametrize("name", sorted(EXPECTED))
def test_text_signature_and_docstring(name):
    signature, doc, _, _ = EXPECTED[name]
    assert documentation(Controller, name) == (signature, doc, f"Vantor2dZoldePyController.{name}")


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


def test_method_blocks_stay_together():
    check_method_blocks(Controller, VANTOR2D_ZOLDE)


# ---- kestrix.pyi ----------------------------------------------------------------------------

def test_stub_methods():
    check_stub_methods(Controller, EXPECTED)


def test_stub_declares_what_the_writes_accept_under_private_names():
    check_stub_private_types(Controller, MOTORS)


def test_stub_annotations_resolve_to_the_boards_own_pid():
    namespace = stub_namespace()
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
