"""The method table of Xl330PyController: names, docstrings, text signatures and kestrix.pyi."""
import ast
import inspect
import os
import pathlib
import re
import subprocess
import sys
import sysconfig
import textwrap

import pytest

import kestrix
from kestrix import Xl330PyController
from test_xl330_registers import XL330, ctl  # noqa: F401  (ctl is a fixture)

# The methods every controller has, whatever its register table.
CORE = {
    "ping": ("($self, id)", "(self, id: int) -> bool"),
    "reboot": ("($self, id)", "(self, id: int) -> bool"),
    "factory_reset": ("($self, id, conserve_id_only=True, conserve_id_and_baudrate=True)",
                      "(self, id: int, conserve_id_only: bool = True, "
                      "conserve_id_and_baudrate: bool = True) -> None"),
    "read_raw_data": ("($self, id, addr, length)", "(self, id: int, addr: int, length: int) -> typing.Any"),
    "write_raw_data": ("($self, id, addr, data)", "(self, id: int, addr: int, data: list) -> None"),
    "sync_read_raw_data": ("($self, ids, addr, length)",
                           "(self, ids: list, addr: int, length: int) -> typing.Any"),
    "sync_write_raw_data": ("($self, ids, addr, data)", "(self, ids: list, addr: int, data: list) -> None"),
}

VALUE_TYPE = {None: "int", "Radians": "float", "Flag": "bool"}


def _accessors():
    """name -> (docstring, text signature, stub signature) of every register accessor."""
    out = {}
    for reg in XL330:
        where = f"register *{reg.name}* (addr: {reg.addr}, type: {reg.wire})"
        kinds = [("read", "Read"), ("sync_read", "Sync read")]
        if reg.writable:
            kinds += [("write", "Write"), ("sync_write", "Sync write")]
        for prefix, verb in kinds:
            variants = [("", reg.conversion)]
            if reg.conversion:
                variants.append(("raw_", None))
            for raw, conversion in variants:
                name = f"{prefix}_{raw}{reg.name}"
                # Plain reads need no documentation; everything that converts or writes says
                # which register it touches.
                documented = reg.conversion or prefix in ("write", "sync_write")
                doc = f"{verb} {'raw ' if raw else ''}{where}" if documented else None
                if prefix == "read":
                    sig, stub = "($self, id)", "(self, id: int) -> typing.Any"
                elif prefix == "sync_read":
                    sig, stub = "($self, ids)", "(self, ids: list) -> typing.Any"
                elif prefix == "write":
                    sig, stub = "($self, id, value)", f"(self, id: int, value: {VALUE_TYPE[conversion]}) -> None"
                else:
                    sig, stub = "($self, ids, values)", "(self, ids: list, values: list) -> None"
                out[name] = (doc, sig, stub)
    return out


ACCESSORS = _accessors()
EXPECTED = {**{name: (None, sig, stub) for name, (sig, stub) in CORE.items()}, **ACCESSORS}


def own_methods():
    return {name: value for name, value in vars(Xl330PyController).items()
            if not name.startswith("__") and callable(value)}


# ---- method table -------------------------------------------------------------------------

def test_the_class_has_273_methods_of_its_own():
    assert len(own_methods()) == 273
    assert len(EXPECTED) == 273
    assert "__new__" in vars(Xl330PyController)


def test_method_names_are_exactly_those_of_the_register_table():
    assert set(own_methods()) == set(EXPECTED)


def test_accessor_counts_per_family():
    names = set(own_methods())
    converted = [reg for reg in XL330 if reg.conversion]
    assert sum(n.startswith("read_raw_") and n != "read_raw_data" for n in names) == len(converted) == 5
    assert sum(n.startswith("write_raw_") and n != "write_raw_data" for n in names) == 4
    assert sum(n.startswith("sync_read_raw_") and n != "sync_read_raw_data" for n in names) == 5
    assert sum(n.startswith("sync_write_raw_") and n != "sync_write_raw_data" for n in names) == 4
    assert sum(n.startswith("write_") for n in names) == sum(reg.writable for reg in XL330) + 4 + 1


def test_no_method_is_a_classmethod_or_staticmethod():
    kinds = {name: type(value).__name__ for name, value in vars(Xl330PyController).items()
             if isinstance(value, (classmethod, staticmethod))}
    assert kinds == {}
    assert {type(m).__name__ for m in own_methods().values()} == {"method_descriptor"}


@pytest.mark.parametrize("name", sorted(EXPECTED))
def test_docstring_and_text_signature(name):
    doc, sig, _ = EXPECTED[name]
    method = getattr(Xl330PyController, name)
    assert method.__doc__ == doc
    assert method.__text_signature__ == sig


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


def test_no_docstring_keeps_a_placeholder():
    for name, method in own_methods().items():
        doc = method.__doc__ or ""
        assert "$" not in doc, name
        assert "{" not in doc and "}" not in doc, name


def test_signatures_through_inspect(ctl):
    sig = inspect.signature(ctl.factory_reset)
    assert str(sig) == "(id, conserve_id_only=True, conserve_id_and_baudrate=True)"
    assert sig.parameters["conserve_id_only"].default is True
    assert sig.parameters["conserve_id_and_baudrate"].default is True
    assert str(inspect.signature(ctl.write_goal_position)) == "(id, value)"
    assert str(inspect.signature(ctl.sync_write_led)) == "(ids, values)"
    assert str(inspect.signature(ctl.read_present_position)) == "(id)"
    assert str(inspect.signature(Xl330PyController.sync_read_id)) == "(self, /, ids)"


# ---- kestrix.pyi --------------------------------------------------------------------------

STUB = pathlib.Path(kestrix.__file__).with_name("kestrix.pyi")


@pytest.fixture(scope="module")
def stub_tree():
    return ast.parse(STUB.read_text(), filename=str(STUB))


@pytest.fixture(scope="module")
def stub_class(stub_tree):
    classes = [node for node in stub_tree.body
               if isinstance(node, ast.ClassDef) and node.name == "Xl330PyController"]
    assert len(classes) == 1
    return classes[0]


def stub_defs(stub_class):
    defs = [node for node in stub_class.body if isinstance(node, ast.FunctionDef)]
    assert len(defs) == len(stub_class.body), "the class body holds only method stubs"
    return defs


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


def test_stub_is_installed_next_to_the_module():
    assert STUB.is_file()
    assert STUB.parent == pathlib.Path(kestrix.__file__).parent


def test_stub_declares_the_constructor(stub_class):
    new = {d.name: d for d in stub_defs(stub_class)}["__new__"]
    assert _signature(new) == "(cls, serial_port: str, baudrate: int, timeout: float) -> Xl330PyController"


def test_stub_has_one_def_per_method(stub_class):
    names = [d.name for d in stub_defs(stub_class) if d.name != "__new__"]
    assert len(names) == len(set(names))
    assert set(names) == set(own_methods())


def test_stub_signatures(stub_class):
    defs = {d.name: d for d in stub_defs(stub_class) if d.name != "__new__"}
    wrong = {name: _signature(node) for name, node in defs.items()
             if _signature(node) != EXPECTED[name][2]}
    assert wrong == {}
    for node in defs.values():
        assert len(node.body) == 1 and isinstance(node.body[0], ast.Expr)
        assert node.body[0].value.value is Ellipsis
        assert not node.decorator_list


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
    defs = {d.name: d for d in stub_defs(stub_class)}
    assert _signature(defs[name]) == stub


def _blocks():
    """The method blocks of the class, each in its own order."""
    blocks = [["read_raw_data", "write_raw_data", "sync_read_raw_data", "sync_write_raw_data",
               "ping", "reboot", "factory_reset"]]
    for reg in XL330:
        if reg.conversion:
            kinds = [["sync_read_raw_", "sync_read_", "read_raw_", "read_"]]
            if reg.writable:
                kinds.append(["sync_write_raw_", "sync_write_", "write_raw_", "write_"])
        else:
            kinds = [["read_"], ["sync_read_"]] + ([["sync_write_", "write_"]] if reg.writable else [])
        blocks += [[prefix + reg.name for prefix in kind] for kind in kinds]
    return blocks


@pytest.mark.parametrize("where", ["stub", "class"])
def test_each_block_stays_together_and_in_its_order(stub_class, where):
    names = ([d.name for d in stub_defs(stub_class) if d.name != "__new__"] if where == "stub"
             else list(own_methods()))
    blocks = _blocks()
    assert sorted(len(b) for b in blocks).count(1) == 128 and len(blocks) == 189
    for block in blocks:
        start = names.index(block[0])
        assert names[start:start + len(block)] == block


def test_stub_parameter_names_match_the_text_signatures(stub_class):
    for node in stub_defs(stub_class):
        if node.name == "__new__":
            continue
        text = getattr(Xl330PyController, node.name).__text_signature__
        names = [p.split("=")[0] for p in text.strip("()").split(", ")]
        assert names == ["$self"] + [a.arg for a in node.args.args[1:]], node.name


def test_stub_names_only_what_the_module_has(stub_tree):
    top = []
    classes = {}
    for node in stub_tree.body:
        if isinstance(node, ast.ClassDef):
            top.append(node.name)
            classes[node.name] = node
        elif isinstance(node, ast.Assign):
            for target in node.targets:
                if target.id == "__all__":
                    assert ast.literal_eval(node.value) == kestrix.__all__
                    top += ast.literal_eval(node.value)
                else:
                    top.append(target.id)
        elif isinstance(node, (ast.Import, ast.ImportFrom)):
            continue
        elif isinstance(node, ast.Expr) and isinstance(node.value, ast.Constant):
            continue
        else:
            raise AssertionError(f"unexpected top-level statement {ast.dump(node)}")
    assert "Xl330PyController" in top
    assert [name for name in top if not hasattr(kestrix, name)] == []
    missing = [f"{cls}.{node.name}" for cls, body in classes.items() for node in body.body
               if isinstance(node, ast.FunctionDef) and not hasattr(getattr(kestrix, cls), node.name)]
    assert missing == []


def test_stub_describes_every_class_of_the_module_completely(stub_tree):
    # A class added to the module without its stub, or a method the stub generator skips,
    # would leave users' type checkers blind to it.
    classes = {node.name: node for node in stub_tree.body if isinstance(node, ast.ClassDef)}
    assert sorted(classes) == sorted(kestrix.__all__)
    for name in kestrix.__all__:
        cls = getattr(kestrix, name)
        own = {m for m, v in vars(cls).items() if not m.startswith("__") and callable(v)}
        defs = [node.name for node in classes[name].body if isinstance(node, ast.FunctionDef)]
        assert defs.count("__new__") == 1, name
        assert sorted(d for d in defs if d != "__new__") == sorted(own), name


def _run_mypy_as_a_user(folder, script):
    # A user's script lives outside the source tree and mypy finds kestrix
    # only through what pip installed: no MYPYPATH, no PYTHONPATH.
    env = {k: v for k, v in os.environ.items() if k not in ("MYPYPATH", "PYTHONPATH")}
    args = [sys.executable, "-m", "mypy", "--no-incremental", "--no-error-summary",
            "--cache-dir", str(folder / ".mypy_cache"), script]
    return subprocess.run(args, cwd=folder, capture_output=True, text=True, env=env)


def test_mypy_accepts_a_client_and_refuses_a_wrong_call(tmp_path):
    pytest.importorskip("mypy")
    (tmp_path / "client.py").write_text(textwrap.dedent("""\
        import kestrix

        c = kestrix.Xl330PyController("/dev/ttyUSB0", 1000000, 0.05)
        c.write_goal_position(1, 0.5)
        c.write_torque_enable(1, True)
        c.write_raw_torque_enable(1, 1)
        c.sync_write_goal_position([1, 2], [0.0, 1.0])
        c.factory_reset(1)
        c.factory_reset(1, conserve_id_only=False)
        alive: bool = c.ping(1)
        position = c.read_present_position(1)[0]
        c.write_led(1, 1)
        reveal_type(c.ping(1))
    """))
    (tmp_path / "wrong.py").write_text(textwrap.dedent("""\
        import kestrix

        c = kestrix.Xl330PyController("/dev/ttyUSB0", 1000000, 0.05)
        c.write_led(1, "on")
        c.write_present_position(1, 0.0)
        c.write_torque_enable(1, 1)
        result = c.write_led(1, 1)
        c.write_goal_position(1, "oops")
    """))
    good = _run_mypy_as_a_user(tmp_path, "client.py")
    # The revealed type proves the stub was read: a module mypy cannot find
    # is reported, and one it skips would make everything Any.
    assert re.fullmatch(r'client.py:13: note: Revealed type is "(builtins\.)?bool"\n', good.stdout), \
        good.stdout + good.stderr
    assert good.returncode == 0, good.stdout + good.stderr
    bad = _run_mypy_as_a_user(tmp_path, "wrong.py")
    assert bad.returncode == 1, bad.stdout + bad.stderr
    assert "import-not-found" not in bad.stdout
    assert 'Argument 2 to "write_led" of "Xl330PyController" has incompatible type "str"' in bad.stdout
    assert '"Xl330PyController" has no attribute "write_present_position"' in bad.stdout
    assert 'Argument 2 to "write_torque_enable" of "Xl330PyController" has incompatible type "int"; ' \
        'expected "bool"' in bad.stdout
    assert '"write_led" of "Xl330PyController" does not return a value' in bad.stdout
    assert 'Argument 2 to "write_goal_position" of "Xl330PyController" has incompatible type "str"; ' \
        'expected "float"' in bad.stdout
    assert len(bad.stdout.splitlines()) == 5, bad.stdout


def test_the_stub_package_holds_the_generated_stub():
    # PEP 561's stub-only package, installed beside the extension.
    installed = [pathlib.Path(p) / "kestrix-stubs" / "__init__.pyi"
                 for p in {sysconfig.get_paths()["purelib"], sysconfig.get_paths()["platlib"]}]
    found = [p for p in installed if p.is_file()]
    assert len(found) == 1, installed
    assert found[0].read_text() == STUB.read_text()
