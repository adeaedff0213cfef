"""A fake servo bus on a pseudo-terminal, for testing kestrix without hardware."""
from .client import BusError, VirtualBus
from .protocol import hexstr, unhex

__all__ = ["BusError", "VirtualBus", "hexstr", "unhex"]
