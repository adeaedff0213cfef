"""Servos on the bus: register memory and what they do with an instruction."""
from .protocol import (BROADCAST, FACTORY_RESET, PING, READ, REBOOT, SYNC_READ, SYNC_WRITE,
                       WRITE, Codec, Packet, hexstr)

MEMORY_SIZE = {"2": 65536, "1": 256, "feetech": 256}
# Where each family keeps its two-byte model number, low byte first: the register a client
# reads it from and, on 2.0, what a ping reports together with the firmware version.
MODEL_NUMBER_ADDRESS = {"2": 0, "1": 0, "feetech": 3}
FIRMWARE_VERSION_ADDRESS = 6   # 2.0 only


class ByteMemory:
    """A flat control table addressed by byte, as Dynamixel and Feetech servos have.

    The device code only uses read() and write(), so a board family whose registers are
    addressed by number rather than by byte offset can bring its own memory class.
    """

    def __init__(self, size: int):
        self.data = bytearray(size)

    def _check(self, addr, length):
        if addr < 0 or length < 0 or addr + length > len(self.data):
            raise IndexError(f"{length} bytes at {addr} lie outside a {len(self.data)}-byte memory")

    def read(self, addr: int, length: int) -> bytes:
        self._check(addr, length)
        return bytes(self.data[addr:addr + length])

    def write(self, addr: int, data: bytes) -> None:
        self._check(addr, len(data))
        self.data[addr:addr + len(data)] = data


def make_memory(protocol: str) -> ByteMemory:
    return ByteMemory(MEMORY_SIZE[protocol])


def _number(data: bytes) -> int:
    return int.from_bytes(data, "little")


class Device:
    def __init__(self, dev_id: int, memory, model_address: int = 0):
        self.id = dev_id
        self.memory = memory
        self.model_address = model_address
        self.factory_resets: list[str] = []   # params of each FACTORY_RESET, as hex
        self.reboots = 0

    @property
    def model_number(self) -> int:
        return _number(self.memory.read(self.model_address, 2))

    @model_number.setter
    def model_number(self, number: int) -> None:
        if not 0 <= number <= 0xFFFF:
            raise ValueError(f"model number {number} does not fit in two bytes")
        self.memory.write(self.model_address, number.to_bytes(2, "little"))

    def run(self, codec: Codec, pkt: Packet) -> tuple[int, int, bytes]:
        """Carry out one instruction addressed to this device; returns (id, error, params)."""
        w, p = codec.width, pkt.params
        try:
            if pkt.inst == PING:
                if not codec.ping_reports_model:
                    return self._ok()
                return self._ok(self.memory.read(self.model_address, 2)
                                + self.memory.read(FIRMWARE_VERSION_ADDRESS, 1))
            if pkt.inst == READ:
                if len(p) != 2 * w:
                    return self._error(codec.ERR_LENGTH)
                return self._ok(self.memory.read(_number(p[:w]), _number(p[w:])))
            if pkt.inst == WRITE:
                if len(p) <= w:
                    return self._error(codec.ERR_LENGTH)
                self.memory.write(_number(p[:w]), p[w:])
                return self._ok()
            if pkt.inst == FACTORY_RESET:
                # 2.0 names what to keep in one parameter; 1.0 and Feetech take none.
                if len(p) != (1 if codec.ping_reports_model else 0):
                    return self._error(codec.ERR_LENGTH)
                self.factory_resets.append(hexstr(p))
                return self._ok()
            if pkt.inst == REBOOT:
                self.reboots += 1
                return self._ok()
        except IndexError:
            return self._error(codec.ERR_ACCESS)
        return self._error(codec.ERR_INSTRUCTION)

    def _ok(self, params=b""):
        return self.id, 0, bytes(params)

    def _error(self, code):
        return self.id, code, b""


def make_device(protocol: str, dev_id: int, model_number: int = 0) -> Device:
    device = Device(dev_id, make_memory(protocol), MODEL_NUMBER_ADDRESS[protocol])
    device.model_number = model_number
    return device


def execute(codec: Codec, devices: dict[int, Device], pkt: Packet) -> list[tuple[int, int, bytes]]:
    """Run an instruction on the bus; returns the status replies in the order they are sent."""
    w, p = codec.width, pkt.params
    if pkt.id == BROADCAST and pkt.inst in (SYNC_READ, SYNC_WRITE):
        if len(p) < 2 * w:
            return []
        addr, length, rest = _number(p[:w]), _number(p[w:2 * w]), p[2 * w:]
        if pkt.inst == SYNC_READ:
            # Listed order, duplicates included: each id answers when its turn comes.
            return [devices[i].run(codec, Packet(i, READ, p[:2 * w])) for i in rest if i in devices]
        step = 1 + length
        for at in range(0, len(rest) - step + 1, step):
            dev = devices.get(rest[at])
            if dev is not None:
                dev.run(codec, Packet(dev.id, WRITE, p[:w] + rest[at + 1:at + step]))
        return []
    if pkt.id == BROADCAST and pkt.inst == PING:
        # Every servo answers a broadcast ping. On 2.0 each one waits a delay set by its id
        # so that the replies follow one another in id order; here they simply go out in
        # that order. 1.0 and Feetech servos answer it too, a way to find the id of the one
        # servo on the line; several would talk at once, which a virtual line cannot
        # reproduce, so they keep the same order.
        return [devices[i].run(codec, pkt) for i in sorted(devices)]
    if pkt.id == BROADCAST:
        # Everyone obeys any other broadcast, nobody answers it.
        for dev in devices.values():
            dev.run(codec, pkt)
        return []
    dev = devices.get(pkt.id)
    return [dev.run(codec, pkt)] if dev is not None else []
