"""Dynamixel 2.0 instruction frames as a test expects them on the wire, built from a register
row (tests/registers.py) with the virtual bus's own encoder."""
import struct

from virtual_bus.protocol import BROADCAST, CODECS, READ, SYNC_READ, SYNC_WRITE, WRITE, hexstr

V2 = CODECS["2"]


def frame(dev_id, inst, params=b""):
    return hexstr(V2.instruction(dev_id, inst, bytes(params)))


def read_frame(dev_id, reg):
    return frame(dev_id, READ, struct.pack("<HH", reg.addr, reg.size))


def write_frame(dev_id, reg, data):
    return frame(dev_id, WRITE, struct.pack("<H", reg.addr) + data)


def sync_read_frame(reg, ids):
    return frame(BROADCAST, SYNC_READ, struct.pack("<HH", reg.addr, reg.size) + bytes(ids))


def sync_write_frame(reg, pairs):
    """One SYNC_WRITE of (id, value bytes) pairs."""
    params = struct.pack("<HH", reg.addr, reg.size)
    for dev_id, data in pairs:
        params += bytes([dev_id]) + data
    return frame(BROADCAST, SYNC_WRITE, params)
