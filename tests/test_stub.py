"""kestrix.pyi as a whole: where it is installed, what it names, and what a type checker
makes of it. Each class's own record is checked against its table in test_every_model.py."""
import ast
import builtins
import os
import pathlib
import re
import subprocess
import sys
import sysconfig
import textwrap

import pytest

import kestrix

STUB = pathlib.Path(kestrix.__file__).with_name("kestrix.pyi")


@pytest.fixture(scope="module")
def stub_tree():
    return ast.parse(STUB.read_text(), filename=str(STUB))


def test_stub_is_installed_next_to_the_module():
    assert STUB.is_file()
    assert STUB.parent == pathlib.Path(kestrix.__file__).parent


def test_stub_lists_the_classes_in_registration_order(stub_tree):
    [all_list] = [n.value for n in stub_tree.body if isinstance(n, ast.Assign)
                  and [t.id for t in n.targets] == ["__all__"]]
    assert ast.literal_eval(all_list) == kestrix.__all__
    assert any(isinstance(n, ast.Import) and [a.name for a in n.names] == ["typing"]
               for n in stub_tree.body)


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


def test_every_annotation_resolves_to_what_exists(stub_tree):
    """Every top-level name of the stub is a module attribute (or the typing import), and
    every annotation resolves to a builtin, typing.Any or a class of the stub."""
    top = set()
    for node in stub_tree.body:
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
    for cls in (node for node in stub_tree.body if isinstance(node, ast.ClassDef)):
        # a class declared inside a class is found by that class's signatures only
        inner = {node.name for node in cls.body if isinstance(node, ast.ClassDef)}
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
