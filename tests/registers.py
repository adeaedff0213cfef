"""A register table row as the tests describe a model, independent of the module."""
import inspect
from dataclasses import dataclass


@dataclass(frozen=True)
class Register:
    name: str
    addr: int
    size: int
    wire: str                       # u8 u16 u32 i16 i32 f32, or a record's type word
    access: str                     # "R", "RW" or "W"
    conversion: str | None = None   # None for a plain register, else the conversion's name

    @property
    def readable(self):
        return "R" in self.access

    @property
    def writable(self):
        return "W" in self.access

    @property
    def signed(self):
        return self.wire.startswith("i")

    @property
    def radians(self):
        return self.conversion == "Radians"

    @property
    def bounds(self):
        bits = 8 * self.size
        return (-(1 << bits - 1), (1 << bits - 1) - 1) if self.signed else (0, (1 << bits) - 1)

    @property
    def top(self):
        return self.bounds[1]

    def encode(self, raw: int) -> bytes:
        return raw.to_bytes(self.size, "little", signed=self.signed)

    def decode(self, data: bytes) -> int:
        return int.from_bytes(data, "little", signed=self.signed)


def row(name, addr, size, wire, access, conversion=None):
    return Register(name, addr, size, wire, access, conversion)


# The methods every controller has, whatever its register table:
# name -> (parameters after $self, stub parameters, stub result).
CORE = {
    # name: (parameters after $self, stub parameters, stub result)
    "read_raw_data": ("id, addr, length", [("id", "int"), ("addr", "int"), ("length", "int")],
                      "typing.Any"),
    "write_raw_data": ("id, addr, data", [("id", "int"), ("addr", "int"), ("data", "list")],
                       "None"),
    "sync_read_raw_data": ("ids, addr, length",
                           [("ids", "list"), ("addr", "int"), ("length", "int")], "typing.Any"),
    "sync_write_raw_data": ("ids, addr, data",
                            [("ids", "list"), ("addr", "int"), ("data", "list")], "None"),
    "ping": ("id", [("id", "int")], "bool"),
    "reboot": ("id", [("id", "int")], "bool"),
    "factory_reset": ("id, conserve_id_only=True, conserve_id_and_baudrate=True",
                      [("id", "int"), ("conserve_id_only", "bool", "True"),
                       ("conserve_id_and_baudrate", "bool", "True")], "None"),
}


def documentation(cls, name):
    """What Python shows of a method: text signature, docstring, qualified name."""
    method = getattr(cls, name)
    return method.__text_signature__, method.__doc__, method.__qualname__


def generated_methods(cls, expected):
    """The class's own methods, checked against `expected` (name -> (signature, doc, ...));
    returns how many start with each accessor verb."""
    own = {name for name, _ in inspect.getmembers(cls) if not name.startswith("__")}
    assert own == set(expected)
    return [sum(n.startswith(p) for n in expected if "raw_data" not in n)
            for p in ("read_", "sync_read_", "write_", "sync_write_")]


def plain_methods(table, value_type):
    """name -> (text signature, docstring or None, stub parameters, stub result): the methods
    of a table without conversions (so without raw twins); `value_type` gives the stub type of
    a written value by the row's type word."""
    methods = {name: (f"($self, {params})", None, stub, ret)
               for name, (params, stub, ret) in CORE.items()}
    for reg in table:
        where = f"*{reg.name}* (addr: {reg.addr}, type: {reg.wire})"
        if reg.readable:
            methods[f"read_{reg.name}"] = ("($self, id)", None, [("id", "int")], "typing.Any")
            methods[f"sync_read_{reg.name}"] = ("($self, ids)", None, [("ids", "list")],
                                                "typing.Any")
        if reg.writable:
            methods[f"write_{reg.name}"] = (
                "($self, id, value)", f"Write register {where}",
                [("id", "int"), ("value", value_type[reg.wire])], "None")
            methods[f"sync_write_{reg.name}"] = (
                "($self, ids, values)", f"Sync write register {where}",
                [("ids", "list"), ("values", "list")], "None")
    return methods
