"""A fake servo bus on a pseudo-terminal, for testing kestrix without hardware."""
from .client import FLAT, BusError, VirtualBus
from .protocol import hexstr, unhex

__all__ = ["FLAT", "BusError", "VirtualBus", "hexstr", "unhex"]
