"""A register table row as the tests describe a model, independent of the module."""
from dataclasses import dataclass


@dataclass(frozen=True)
class Register:
    name: str
    addr: int
    size: int
    wire: str                       # u8 u16 u32 i16 i32
    access: str                     # "R" or "RW"
    conversion: str | None = None   # None for a plain register, else the conversion's name

    @property
    def writable(self):
        return self.access == "RW"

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
