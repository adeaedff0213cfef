"""The Python surface of AxPyController: its methods, their text signatures and docstrings,
and the class's entry in the generated kestrix.pyi, all derived from the AX table."""
import ast
import inspect
from pathlib import Path

import pytest

import kestrix
from registers import CORE
from test_ax import AX


PHRASE = {
    "read_": "Read register", "sync_read_": "Sync read register",
    "write_": "Write register", "sync_write_": "Sync write register",
    "read_raw_": "Read raw register", "sync_read_raw_": "Sync read raw register",
    "write_raw_": "Write raw register", "sync_write_raw_": "Sync write raw register",
}


def accessor_prefixes(reg):
    prefixes = ["read_", "sync_read_"]
    if reg.writable:
        prefixes += ["write_", "sync_write_"]
    if reg.radians:
        prefixes += [p.replace("read_", "read_raw_").replace("write_", "write_raw_")
                     for p in prefixes]
    return prefixes


def expected_methods():
    """name -> (text signature, docstring or None, stub parameters, stub result)."""
    methods = {name: (f"($self, {params})", None, stub, ret)
               for name, (params, stub, ret) in CORE.items()}
    for reg in AX:
        for prefix in accessor_prefixes(reg):
            sync, write, raw = prefix.startswith("sync_"), "write_" in prefix, "raw_" in prefix
            args = ("ids, values" if write else "ids") if sync else ("id, value" if write else "id")
            if sync:
                stub = [("ids", "list")] + ([("values", "list")] if write else [])
            else:
                value_type = "float" if reg.radians and not raw else "int"
                stub = [("id", "int")] + ([("value", value_type)] if write else [])
            doc = None
            if write or raw or reg.radians:
                doc = f"{PHRASE[prefix]} *{reg.name}* (addr: {reg.addr}, type: {reg.wire})"
            methods[prefix + reg.name] = (f"($self, {args})", doc, stub,
                                          "None" if write else "typing.Any")
    return methods


EXPECTED = expected_methods()


def test_the_class_has_exactly_the_generated_methods():
    own = {name for name, _ in inspect.getmembers(kestrix.AxPyController)
           if not name.startswith("__")}
    assert len(EXPECTED) == 131
    assert own == set(EXPECTED)


def test_method_groups():
    assert sum(name.startswith(("read_", "sync_read_")) and "raw_data" not in name
               for name in EXPECTED) == 32 * 2 + 4 * 2
    goal = [n for n in EXPECTED if n.endswith("_goal_position")]
    assert len(goal) == 8
    assert sorted(n for n in EXPECTED if n.endswith("_present_position")) == [
        "read_present_position", "read_raw_present_position",
        "sync_read_present_position", "sync_read_raw_present_position"]
    assert [n for n in EXPECTED if n.endswith("_id") and "raw" in n] == []


@pytest.mark.parametrize("name", sorted(EXPECTED))
def test_text_signature_and_docstring(name):
    method = getattr(kestrix.AxPyController, name)
    signature, doc, _, _ = EXPECTED[name]
    assert method.__text_signature__ == signature
    assert method.__doc__ == doc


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


def test_python_sees_signatures():
    sig = inspect.signature(kestrix.AxPyController.factory_reset)
    assert str(sig) == "(self, /, id, conserve_id_only=True, conserve_id_and_baudrate=True)"
    assert list(inspect.signature(kestrix.AxPyController.sync_write_goal_position).parameters) == [
        "self", "ids", "values"]


# ---- kestrix.pyi ----------------------------------------------------------------------------

@pytest.fixture(scope="module")
def stub():
    path = Path(kestrix.__file__).with_name("kestrix.pyi")
    return ast.parse(path.read_text())


def stub_entry(fn: ast.FunctionDef):
    args = fn.args.args[1:]
    defaults = [None] * (len(args) - len(fn.args.defaults)) + [ast.unparse(d) for d in fn.args.defaults]
    params = [(a.arg, ast.unparse(a.annotation)) + ((d,) if d is not None else ())
              for a, d in zip(args, defaults)]
    return params, ast.unparse(fn.returns)


def test_stub_module_lists_the_class_in_registration_order(stub):
    assert any(isinstance(n, ast.Import) and [a.name for a in n.names] == ["typing"]
               for n in stub.body)
    [all_list] = [n.value for n in stub.body if isinstance(n, ast.Assign)
                  and [t.id for t in n.targets] == ["__all__"]]
    assert ast.literal_eval(all_list) == kestrix.__all__
    assert kestrix.__all__[0] == "AxPyController"


def test_stub_class_records(stub):
    [cls] = [n for n in stub.body if isinstance(n, ast.ClassDef) and n.name == "AxPyController"]
    assert cls.bases == []
    functions = [n for n in cls.body if isinstance(n, ast.FunctionDef)]
    assert len(functions) == 132
    entries = {fn.name: stub_entry(fn) for fn in functions}
    assert entries.pop("__new__") == (
        [("serial_port", "str"), ("baudrate", "int"), ("timeout", "float")], "AxPyController")
    assert entries == {name: (params, ret) for name, (_, _, params, ret) in EXPECTED.items()}
