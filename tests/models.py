"""The controller classes the module builds, as the tests know them: one row per class.

A row is what test_every_model.py needs to check, on that class, everything the templates give
every class (arguments, method surface, docstrings and stub, sync-write pairing, packet limits,
reply widths, broadcast writes, time-outs). Adding a model to the tests is a row here, in the
module's registration order, and the model's own test file. A row needs:
  class_name   the class's name in kestrix;
  protocol     the bus it speaks: "1" (Dynamixel 1.0), "2" (Dynamixel 2.0) or "feetech";
  table        its control table as the device documentation gives it (model_tables/<model>.py,
               rows made by registers.row; `py=` where a conversion's unit varies by row, and
               for a record, the private stub type of what a write takes);
  sample_rows  one plain and one converted writable register by name (None for a table that
               converts nothing), for the shared cases that need a single register;
  by_number    True for a board whose addresses are register numbers it resolves, each of its
               own width (the bus then holds its registers by number).
The model's own file sets MODEL to its row (the fixtures bus, ctl and three_servos follow it)
and keeps what is its own: conversion examples, exact frames, its table's counts.
"""
import functools
import struct
from dataclasses import dataclass

from model_tables import (ax, mx, scs0009, sm40bl, sts3025bl, sts3215, vantor2d_foc,
                          vantor2d_zolde, vantor3d_foc, vantor3d_zolde, xl320, xl330, xl430)
from registers import Register
from virtual_bus.protocol import (BROADCAST, CODECS, PING, READ, REBOOT, SYNC_READ, SYNC_WRITE,
                                  WRITE, hexstr)


@dataclass(frozen=True)
class Wire:
    """What a protocol puts on the wire, as the protocol documentation frames it."""
    protocol: str
    max_params: int          # parameter bytes a packet's length field allows
    wide_fields: bool        # 2-byte address and length fields (2.0) instead of 1-byte ones
    keeps_on_reset: bool     # a factory reset can keep the id and baud rate

    @property
    def codec(self):
        return CODECS[self.protocol]

    def fields(self, addr, length):
        return struct.pack("<HH", addr, length) if self.wide_fields else bytes([addr, length])

    def instruction(self, dev_id, inst, params=b""):
        return hexstr(self.codec.instruction(dev_id, inst, bytes(params)))

    def ping(self, dev_id):
        return self.instruction(dev_id, PING)

    def reboot(self, dev_id):
        return self.instruction(dev_id, REBOOT)

    def read(self, dev_id, addr, length):
        return self.instruction(dev_id, READ, self.fields(addr, length))

    def write(self, dev_id, addr, data):
        address = struct.pack("<H", addr) if self.wide_fields else bytes([addr])
        return self.instruction(dev_id, WRITE, address + bytes(data))

    def sync_read(self, addr, length, ids):
        return self.instruction(BROADCAST, SYNC_READ, self.fields(addr, length) + bytes(ids))

    def sync_write(self, addr, length, rows):
        """rows: (id, data) pairs."""
        body = b"".join(bytes([dev_id]) + bytes(data) for dev_id, data in rows)
        return self.instruction(BROADCAST, SYNC_WRITE, self.fields(addr, length) + body)

    @property
    def sync_header(self):
        """Parameter bytes of a sync instruction before the per-servo part."""
        return len(self.fields(0, 0))

    def status(self, dev_id, params=b"", error=0):
        return self.codec.status(dev_id, error, bytes(params))

    def wrong_id_text(self, expected, got):
        """The failure of a status from another id than the one awaited."""
        return f"Incorrect id ({expected} instead of {got})" if self.protocol == "2" \
            else "Parsing error"


WIRES = {
    "1": Wire("1", 253, False, False),
    "2": Wire("2", 65532, True, True),
    "feetech": Wire("feetech", 253, False, False),
}


@dataclass(frozen=True)
class Model:
    class_name: str
    protocol: str                   # "1", "2" or "feetech"
    table: tuple[Register, ...]     # rows written from the device documentation
    sample_rows: tuple[str, str | None]
    by_number: bool = False         # addresses are register numbers the device resolves

    @property
    def registers(self):
        """{number: width} of a device that resolves register numbers; None for a flat table."""
        return {reg.addr: reg.size for reg in self.table} if self.by_number else None

    @property
    def cls(self):
        import kestrix
        return getattr(kestrix, self.class_name)

    @property
    def wire(self):
        return WIRES[self.protocol]

    def reg(self, name):
        return self.by_name[name]

    @property
    def by_name(self):
        return {reg.name: reg for reg in self.table}

    @property
    def samples(self):
        """The sample registers, the converted one left out where there is none."""
        return [self.reg(name) for name in self.sample_rows if name]

    def __str__(self):
        return self.class_name


AX = Model("AxPyController", "1", ax.TABLE, ("led", "goal_position"))
MX = Model("MxPyController", "1", mx.TABLE, ("led", "goal_position"))
XL320 = Model("Xl320PyController", "2", xl320.TABLE, ("led", None))
XL330 = Model("Xl330PyController", "2", xl330.TABLE, ("led", "goal_position"))
XL430 = Model("Xl430PyController", "2", xl430.TABLE, ("led", None))
SM40BL = Model("Sm40BlPyController", "feetech", sm40bl.TABLE, ("mode", "goal_position"))
STS3025BL = Model("Sts3025BlPyController", "feetech", sts3025bl.TABLE, ("mode", "goal_position"))
STS3215 = Model("Sts3215PyController", "feetech", sts3215.TABLE, ("mode", "goal_position"))
SCS0009 = Model("Scs0009PyController", "feetech", scs0009.TABLE, ("phase", "goal_position"))
VANTOR2D_ZOLDE = Model("Vantor2dZoldePyController", "1", vantor2d_zolde.TABLE, ("id", None),
                       by_number=True)
VANTOR2D_FOC = Model("Vantor2dFocPyController", "1", vantor2d_foc.TABLE, ("id", None))
VANTOR3D_ZOLDE = Model("Vantor3dZoldePyController", "1", vantor3d_zolde.TABLE, ("id", None),
                       by_number=True)
VANTOR3D_FOC = Model("Vantor3dFocPyController", "1", vantor3d_foc.TABLE, ("id", None))

# In the module's registration order.
MODELS = [AX, MX, XL320, XL330, XL430, SM40BL, STS3025BL, STS3215, SCS0009, VANTOR2D_ZOLDE,
          VANTOR2D_FOC, VANTOR3D_ZOLDE, VANTOR3D_FOC]
# The Feetech STS family: one table of rows and conversions, so one set of cases.
STS_FAMILY = [SM40BL, STS3025BL, STS3215]


# ---- the method surface the templates generate from a table ----------------------------------

@dataclass(frozen=True)
class Method:
    signature: str           # __text_signature__
    doc: str | None          # __doc__
    params: tuple            # the stub's parameters after self: (name, type[, default])
    returns: str             # the stub's return annotation


# The methods every controller has, whatever its register table, in the class's order.
CORE = {
    "read_raw_data": Method("($self, id, addr, length)",
                            None, (("id", "int"), ("addr", "int"), ("length", "int")),
                            "typing.Any"),
    "write_raw_data": Method("($self, id, addr, data)",
                             None, (("id", "int"), ("addr", "int"), ("data", "list")), "None"),
    "sync_read_raw_data": Method("($self, ids, addr, length)",
                                 None, (("ids", "list"), ("addr", "int"), ("length", "int")),
                                 "typing.Any"),
    "sync_write_raw_data": Method("($self, ids, addr, data)",
                                 None, (("ids", "list"), ("addr", "int"), ("data", "list")),
                                 "None"),
    "ping": Method("($self, id)", None, (("id", "int"),), "bool"),
    "reboot": Method("($self, id)", None, (("id", "int"),), "bool"),
    "factory_reset": Method("($self, id, conserve_id_only=True, conserve_id_and_baudrate=True)",
                            None, (("id", "int"), ("conserve_id_only", "bool", "True"),
                                   ("conserve_id_and_baudrate", "bool", "True")), "None"),
}

VERB = {"read": "Read", "sync_read": "Sync read", "write": "Write", "sync_write": "Sync write"}


def accessor(reg, verb, raw):
    """The method `verb` (read, sync_read, write, sync_write) of a register or its raw twin."""
    sync, write = verb.startswith("sync_"), verb.endswith("write")
    if sync:
        signature = "($self, ids, values)" if write else "($self, ids)"
        params = (("ids", "list"), ("values", "list")) if write else (("ids", "list"),)
    else:
        signature = "($self, id, value)" if write else "($self, id)"
        value_type = "int" if raw else reg.value_type
        params = (("id", "int"), ("value", value_type)) if write else (("id", "int"),)
    # A plain read needs no documentation; whatever converts or writes names its register.
    doc = None
    if write or reg.conversion:
        doc = (f"{VERB[verb]} {'raw ' if raw else ''}register *{reg.name}* "
               f"(addr: {reg.addr}, type: {reg.wire})")
    name = f"{verb}_raw_{reg.name}" if raw else f"{verb}_{reg.name}"
    return name, Method(signature, doc, params, "None" if write else "typing.Any")


@functools.cache
def method_blocks(model):
    """The class's methods, (name, Method), in groups that stay together, each in its order."""
    out = [list(CORE.items())]
    for reg in model.table:
        if reg.conversion:
            kinds = [[("sync_read", True), ("sync_read", False), ("read", True), ("read", False)]]
            if reg.writable:
                kinds.append([("sync_write", True), ("sync_write", False), ("write", True),
                              ("write", False)])
        else:
            kinds = [[("read", False)], [("sync_read", False)]] if reg.readable else []
            if reg.writable:
                kinds.append([("sync_write", False), ("write", False)])
        out += [[accessor(reg, verb, raw) for verb, raw in kind] for kind in kinds]
    return out


@functools.cache
def methods(model):
    """name -> Method of every method the class has, in the class's order."""
    return {name: method for block in method_blocks(model) for name, method in block}
