"""The kestrix module object and the shape of its controller class."""
import ctypes
import importlib
import sys
import types

import pytest

import kestrix

Controller = kestrix.Xl330PyController

# Every controller class of the module, in the order the module adds them.
REGISTRATION_ORDER = [
    "AxPyController",
    "MxPyController",
    "Xl320PyController",
    "Xl330PyController",
    "Xl430PyController",
    "Sm40BlPyController",
    "Sts3025BlPyController",
    "Sts3215PyController",
    "Scs0009PyController",
    "Vantor2dZoldePyController",
    "Vantor2dFocPyController",
    "Vantor3dZoldePyController",
    "Vantor3dFocPyController",
]

MODULE_DUNDERS = {"__all__", "__doc__", "__file__", "__loader__", "__name__", "__package__",
                  "__spec__"}


def test_all_lists_the_thirteen_classes_in_registration_order():
    assert type(kestrix.__all__) is list
    assert kestrix.__all__ == REGISTRATION_ORDER


def test_every_listed_name_is_a_controller_class_of_the_module():
    for name in kestrix.__all__:
        cls = getattr(kestrix, name)
        assert isinstance(cls, type)
        assert (cls.__module__, cls.__name__) == ("kestrix", name)


def test_module_docstring_is_empty():
    assert kestrix.__doc__ == ""


def test_module_holds_only_its_classes_and_the_standard_dunders():
    assert set(vars(kestrix)) == set(kestrix.__all__) | MODULE_DUNDERS


def test_star_import_brings_exactly_the_classes():
    namespace = {}
    exec("from kestrix import *", namespace)
    namespace.pop("__builtins__")
    assert namespace == {name: getattr(kestrix, name) for name in kestrix.__all__}
    assert namespace["Xl330PyController"] is Controller


def test_importing_again_gives_the_same_module_object():
    import kestrix as again

    assert again is kestrix
    assert importlib.import_module("kestrix") is kestrix
    assert sys.modules["kestrix"] is kestrix
    assert again.Xl330PyController is Controller


def test_module_name_is_kestrix():
    assert kestrix.__name__ == "kestrix"
    assert kestrix.__spec__.name == "kestrix"


# ---- the module definition and its execution slot, as the interpreter sees them ---------

class _Slot(ctypes.Structure):
    _fields_ = [("slot", ctypes.c_int), ("value", ctypes.c_void_p)]


class _ModuleDef(ctypes.Structure):
    _fields_ = [("ob_refcnt", ctypes.c_ssize_t), ("ob_type", ctypes.c_void_p),
                ("m_init", ctypes.c_void_p), ("m_index", ctypes.c_ssize_t),
                ("m_copy", ctypes.c_void_p), ("m_name", ctypes.c_char_p),
                ("m_doc", ctypes.c_char_p), ("m_size", ctypes.c_ssize_t),
                ("m_methods", ctypes.c_void_p), ("m_slots", ctypes.POINTER(_Slot)),
                ("m_traverse", ctypes.c_void_p), ("m_clear", ctypes.c_void_p),
                ("m_free", ctypes.c_void_p)]


PY_MOD_EXEC = 2


@pytest.fixture(scope="module")
def module_def():
    """The definition PyInit_kestrix hands the interpreter (calling it again creates nothing)."""
    init = ctypes.PyDLL(kestrix.__file__).PyInit_kestrix
    init.restype = ctypes.c_void_p
    return _ModuleDef.from_address(init())


def exec_slot(module_def, argtype):
    """The execution slot, callable with the interpreter lock held; a Python error it sets
    is raised by ctypes."""
    return ctypes.PYFUNCTYPE(ctypes.c_int, argtype)(module_def.m_slots[0].value)


def test_module_definition_record(module_def):
    assert (module_def.m_name, module_def.m_doc, module_def.m_size) == (b"kestrix", b"", 0)
    assert module_def.m_methods is None
    assert (module_def.m_traverse, module_def.m_clear, module_def.m_free) == (None, None, None)
    slots = module_def.m_slots
    assert slots[0].slot == PY_MOD_EXEC and slots[0].value
    assert (slots[1].slot, slots[1].value) == (0, None)


def test_exec_slot_on_a_fresh_module_reuses_the_class_objects(module_def):
    fresh = types.ModuleType("fresh")
    assert exec_slot(module_def, ctypes.py_object)(fresh) == 0
    assert fresh.__all__ == kestrix.__all__
    assert set(vars(fresh)) == {"__all__", "__doc__", "__loader__", "__name__", "__package__",
                                "__spec__", *kestrix.__all__}
    for name in kestrix.__all__:
        assert getattr(fresh, name) is getattr(kestrix, name)


@pytest.mark.parametrize("target, text", [
    (5, "'int' object is not an instance of 'module'"),
    (types.SimpleNamespace(), "'SimpleNamespace' object is not an instance of 'module'"),
], ids=["int", "namespace"])
def test_exec_slot_refuses_an_object_that_is_no_module(module_def, target, text):
    with pytest.raises(TypeError) as excinfo:
        exec_slot(module_def, ctypes.py_object)(target)
    assert str(excinfo.value) == text
    assert not hasattr(target, "__all__")


def test_exec_slot_without_a_module_raises_instead_of_crashing(module_def):
    with pytest.raises(SystemError, match="^attempted to fetch exception but none was set$"):
        exec_slot(module_def, ctypes.c_void_p)(None)
