"""A register table row as the tests describe a model, independent of the module."""
from dataclasses import dataclass

INTEGER_WIRES = ("u8", "u16", "u32", "i16", "i32")
# The Python type of a converted value, where the conversion alone tells it.
CONVERTED_TYPE = {"Radians": "float", "Flag": "bool"}


@dataclass(frozen=True)
class Register:
    name: str
    addr: int
    size: int
    wire: str                       # u8 u16 u32 i16 i32 f32, or a record's type word
    access: str                     # "R", "RW" or "W"
    conversion: str | None = None   # None for a plain register, else the conversion's name
    py: str | None = None           # the value's Python type where the wire and conversion
                                    # do not tell it (a conversion whose unit varies by row)

    def __str__(self):
        return self.name   # a test's id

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
    def integer(self):
        return self.wire in INTEGER_WIRES

    @property
    def value_type(self):
        """The type a write of the register takes, as the stub spells it."""
        if self.py:
            return self.py
        if self.conversion:
            return CONVERTED_TYPE.get(self.conversion, "int")
        return "int" if self.integer else "float" if self.wire == "f32" else self.wire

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


def row(name, addr, size, wire, access, conversion=None, py=None):
    return Register(name, addr, size, wire, access, conversion, py)
