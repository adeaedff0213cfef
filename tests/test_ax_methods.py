"""The Python surface of AxPyController as the AX table makes it: what the table's counts give,
and docstrings spelled out. test_every_model.py checks every method against the table."""
import pytest

import kestrix
from models import AX, methods

EXPECTED = methods(AX)


def test_method_counts():
    assert len(EXPECTED) == 131
    assert sum(name.startswith(("read_", "sync_read_")) and "raw_data" not in name
               for name in EXPECTED) == 32 * 2 + 4 * 2
    goal = [n for n in EXPECTED if n.endswith("_goal_position")]
    assert len(goal) == 8
    assert sorted(n for n in EXPECTED if n.endswith("_present_position")) == [
        "read_present_position", "read_raw_present_position",
        "sync_read_present_position", "sync_read_raw_present_position"]
    assert [n for n in EXPECTED if n.endswith("_id") and "raw" in n] == []


# Written out, so that a slip in the expectation builder cannot hide one in the module.
@pytest.mark.parametrize("name, doc", [
    ("write_goal_position", "Write register *goal_position* (addr: 30, type: u16)"),
    ("sync_write_id", "Sync write register *id* (addr: 3, type: u8)"),
    ("read_raw_present_position", "Read raw register *present_position* (addr: 36, type: u16)"),
    ("read_goal_position", "Read register *goal_position* (addr: 30, type: u16)"),
    ("write_id", "Write register *id* (addr: 3, type: u8)"),
    ("write_punch", "Write register *punch* (addr: 48, type: u16)"),
    ("sync_write_raw_goal_position",
     "Sync write raw register *goal_position* (addr: 30, type: u16)"),
    ("sync_read_cw_angle_limit", "Sync read register *cw_angle_limit* (addr: 6, type: u16)"),
    ("read_id", None),
    ("sync_read_max_torque", None),
    ("factory_reset", None),
])
def test_docstring_examples(name, doc):
    assert getattr(kestrix.AxPyController, name).__doc__ == doc
