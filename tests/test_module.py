"""The kestrix module object and the shape of its controller class."""
import importlib
import sys

import pytest

import kestrix

Controller = kestrix.Xl330PyController

# Every controller class the module can offer, in the order the module adds them; a build
# only holds some of them, and keeps this order among those.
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


def test_all_lists_the_built_classes_in_registration_order():
    assert type(kestrix.__all__) is list
    assert "Xl330PyController" in kestrix.__all__
    assert set(kestrix.__all__) <= set(REGISTRATION_ORDER)
    assert kestrix.__all__ == [name for name in REGISTRATION_ORDER if name in kestrix.__all__]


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


@pytest.mark.parametrize("attr, expected", [
    ("__module__", "kestrix"),
    ("__name__", "Xl330PyController"),
    ("__qualname__", "Xl330PyController"),
    ("__text_signature__", "(serial_port, baudrate, timeout)"),
])
def test_class_identity(attr, expected):
    assert getattr(Controller, attr) == expected


def test_class_derives_from_object_only():
    assert Controller.__mro__ == (Controller, object)


def test_class_cannot_be_subclassed():
    with pytest.raises(TypeError, match=r"^type 'kestrix\.Xl330PyController' is not an acceptable base type$"):
        type("Sub", (Controller,), {})


def test_instances_have_no_dict_and_take_no_new_attributes(controller):
    assert not hasattr(controller, "__dict__")
    with pytest.raises(AttributeError, match=r"^'kestrix\.Xl330PyController' object has no attribute 'speed'"):
        controller.speed = 1
    assert type(controller) is Controller


@pytest.mark.parametrize("name, signature", [
    ("ping", "($self, id)"),
    ("reboot", "($self, id)"),
    ("factory_reset", "($self, id, conserve_id_only=True, conserve_id_and_baudrate=True)"),
    ("read_raw_data", "($self, id, addr, length)"),
    ("write_raw_data", "($self, id, addr, data)"),
    ("sync_read_raw_data", "($self, ids, addr, length)"),
    ("sync_write_raw_data", "($self, ids, addr, data)"),
])
def test_core_method_signatures(name, signature):
    method = getattr(Controller, name)
    assert method.__text_signature__ == signature
    assert method.__qualname__ == f"Xl330PyController.{name}"
