"""The method table of Xl330PyController as the XL330 table makes it: what the table's counts
give, and docstrings and stub signatures spelled out. test_every_model.py checks every method
against the table."""
import ast
import pathlib

import pytest

import kestrix
from kestrix import Xl330PyController
from models import XL330, method_blocks, methods

EXPECTED = methods(XL330)


def test_the_class_has_273_methods_of_its_own():
    assert len(EXPECTED) == 273


def test_accessor_counts_per_family():
    names = set(EXPECTED)
    converted = [reg for reg in XL330.table if reg.conversion]
    assert sum(n.startswith("read_raw_") and n != "read_raw_data" for n in names) == len(converted) == 5
    assert sum(n.startswith("write_raw_") and n != "write_raw_data" for n in names) == 4
    assert sum(n.startswith("sync_read_raw_") and n != "sync_read_raw_data" for n in names) == 5
    assert sum(n.startswith("sync_write_raw_") and n != "sync_write_raw_data" for n in names) == 4
    assert sum(n.startswith("write_") for n in names) == sum(reg.writable for reg in XL330.table) + 4 + 1


def test_method_blocks():
    blocks = method_blocks(XL330)
    assert sorted(len(b) for b in blocks).count(1) == 128 and len(blocks) == 189


def test_a_few_docstrings_spelled_out():
    # The same as the table-driven check, written out once so that a slip in the expectation
    # builder above cannot hide one in the module.
    C = Xl330PyController
    assert C.read_id.__doc__ is None
    assert C.sync_read_id.__doc__ is None
    assert C.write_id.__doc__ == "Write register *id* (addr: 7, type: u8)"
    assert C.sync_write_led.__doc__ == "Sync write register *led* (addr: 65, type: u8)"
    assert C.read_goal_position.__doc__ == "Read register *goal_position* (addr: 116, type: i32)"
    assert C.write_goal_position.__doc__ == "Write register *goal_position* (addr: 116, type: i32)"
    assert C.sync_read_raw_present_position.__doc__ == \
        "Sync read raw register *present_position* (addr: 132, type: i32)"
    assert C.write_raw_torque_enable.__doc__ == "Write raw register *torque_enable* (addr: 64, type: u8)"
    assert C.sync_read_torque_enable.__doc__ == "Sync read register *torque_enable* (addr: 64, type: u8)"
    assert C.write_goal_current.__doc__ == "Write register *goal_current* (addr: 102, type: i16)"


# ---- kestrix.pyi --------------------------------------------------------------------------

STUB = pathlib.Path(kestrix.__file__).with_name("kestrix.pyi")


@pytest.fixture(scope="module")
def stub_class():
    tree = ast.parse(STUB.read_text(), filename=str(STUB))
    [cls] = [node for node in tree.body
             if isinstance(node, ast.ClassDef) and node.name == "Xl330PyController"]
    return cls


def _signature(node: ast.FunctionDef) -> str:
    args = node.args
    defaults = [None] * (len(args.args) - len(args.defaults)) + list(args.defaults)
    parts = []
    for arg, default in zip(args.args, defaults):
        text = arg.arg + (f": {ast.unparse(arg.annotation)}" if arg.annotation else "")
        if default is not None:
            text += f" = {ast.unparse(default)}"
        parts.append(text)
    return f"({', '.join(parts)}) -> {ast.unparse(node.returns)}"


@pytest.mark.parametrize("name, stub", [
    ("write_goal_position", "(self, id: int, value: float) -> None"),
    ("write_max_position_limit", "(self, id: int, value: float) -> None"),
    ("write_min_position_limit", "(self, id: int, value: float) -> None"),
    ("write_torque_enable", "(self, id: int, value: bool) -> None"),
    ("write_raw_torque_enable", "(self, id: int, value: int) -> None"),
    ("write_raw_goal_position", "(self, id: int, value: int) -> None"),
    ("write_led", "(self, id: int, value: int) -> None"),
    ("sync_write_goal_position", "(self, ids: list, values: list) -> None"),
    ("read_present_position", "(self, id: int) -> typing.Any"),
    ("sync_read_torque_enable", "(self, ids: list) -> typing.Any"),
    ("ping", "(self, id: int) -> bool"),
    ("factory_reset", "(self, id: int, conserve_id_only: bool = True, "
                      "conserve_id_and_baudrate: bool = True) -> None"),
])
def test_a_few_stub_signatures_spelled_out(stub_class, name, stub):
    defs = {d.name: d for d in stub_class.body}
    assert _signature(defs[name]) == stub
