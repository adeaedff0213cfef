"""Wire formats of the servo buses: framing, checksums and cutting a byte stream into frames.

Dynamixel 1.0 and Feetech share one frame layout; Dynamixel 2.0 adds a longer header,
a 16-bit length, CRC-16 and byte stuffing.
"""
from dataclasses import dataclass

BROADCAST = 0xFE

PING, READ, WRITE, FACTORY_RESET, REBOOT = 0x01, 0x02, 0x03, 0x06, 0x08
SYNC_READ, SYNC_WRITE = 0x82, 0x83


def hexstr(data: bytes) -> str:
    """b"\\xff\\xff\\xfd" -> "FF FF FD", the form frames are logged and compared in."""
    return bytes(data).hex(" ").upper()


def unhex(text: str) -> bytes:
    return bytes.fromhex(text)


class BadFrame(ValueError):
    """A frame whose checksum does not match: a real servo ignores it."""


def _crc_table():
    table = []
    for byte in range(256):
        crc = byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x8005) if crc & 0x8000 else (crc << 1)
        table.append(crc & 0xFFFF)
    return table


_CRC_TABLE = _crc_table()


def crc16(data: bytes) -> int:
    """CRC-16 of Dynamixel 2.0: polynomial 0x8005, initial 0, MSB first, no final xor."""
    crc = 0
    for byte in data:
        crc = ((crc << 8) ^ _CRC_TABLE[((crc >> 8) ^ byte) & 0xFF]) & 0xFFFF
    return crc


_MARK = b"\xff\xff\xfd"


def stuff(data: bytes) -> bytes:
    """Insert FD after every FF FF FD so a payload can never contain a header."""
    out = bytearray()
    for i, byte in enumerate(data):
        out.append(byte)
        if i >= 2 and data[i - 2:i + 1] == _MARK:
            out.append(0xFD)
    return bytes(out)


def unstuff(data: bytes) -> bytes:
    out = bytearray()
    skip = False
    for i, byte in enumerate(data):
        if skip:
            skip = False
            continue
        out.append(byte)
        # The window is taken on the stuffed input: FF FF FD FD FD unstuffs to FF FF FD FD.
        if i >= 2 and data[i - 2:i + 1] == _MARK and data[i + 1:i + 2] == b"\xfd":
            skip = True
    return bytes(out)


@dataclass(frozen=True)
class Packet:
    id: int
    inst: int
    params: bytes


# What Codec.split says about the front of a buffer.
NEED, JUNK, FRAME = "need", "junk", "frame"


def _junk_before_header(buf: bytes, header: bytes) -> int:
    """Number of leading bytes that cannot belong to a frame."""
    at = buf.find(header)
    if at >= 0:
        return at
    # Keep a tail that may still grow into a header once more bytes arrive.
    for k in range(len(header) - 1, 0, -1):
        if buf.endswith(header[:k]):
            return len(buf) - k
    return len(buf)


class Codec:
    name: str             # as --protocol takes it
    title: str            # as people call it
    header: bytes
    head_size: int        # bytes needed before the frame size is known
    width: int            # size of address and length fields in READ/WRITE/SYNC params
    check_size: int       # size of the trailing checksum
    status_prefix: bytes  # status payload = prefix + error byte + params
    ping_reports_model: bool
    ERR_INSTRUCTION: int
    ERR_LENGTH: int
    ERR_ACCESS: int

    def split(self, buf: bytes) -> tuple[str, int]:
        junk = _junk_before_header(buf, self.header)
        if junk:
            return JUNK, junk
        if len(buf) < self.head_size:
            return NEED, 0
        size = self._frame_size(buf)
        if size is None:
            # A header followed by nonsense: drop one byte and look for the next header.
            return JUNK, 1
        return (FRAME, size) if len(buf) >= size else (NEED, 0)

    def instruction(self, dev_id: int, inst: int, params: bytes = b"") -> bytes:
        return self.encode(dev_id, bytes([inst]) + bytes(params))

    def status(self, dev_id: int, error: int, params: bytes = b"") -> bytes:
        return self.encode(dev_id, self.status_prefix + bytes([error]) + bytes(params))

    def parse_instruction(self, frame: bytes) -> Packet:
        dev_id, payload = self.decode(frame)
        return Packet(dev_id, payload[0], payload[1:])

    def parse_status(self, frame: bytes) -> tuple[int, int, bytes]:
        dev_id, payload = self.decode(frame)
        payload = payload[len(self.status_prefix):]
        return dev_id, payload[0], payload[1:]


class Protocol1(Codec):
    """FF FF id LEN payload CHK, LEN = len(payload) + 1, CHK = ~(id + LEN + payload)."""
    header = b"\xff\xff"
    head_size = 4
    width = 1
    check_size = 1
    status_prefix = b""
    ping_reports_model = False
    ERR_INSTRUCTION, ERR_LENGTH, ERR_ACCESS = 0x40, 0x40, 0x08

    def __init__(self, name, title):
        self.name, self.title = name, title

    @staticmethod
    def checksum(body: bytes) -> int:
        return ~sum(body) & 0xFF

    def _frame_size(self, buf):
        # FF FF FF: the first FF is line noise before the real header.
        if buf[2] == 0xFF or buf[3] < 2:
            return None
        return 4 + buf[3]

    def encode(self, dev_id, payload):
        body = bytes([dev_id, len(payload) + 1]) + payload
        return self.header + body + bytes([self.checksum(body)])

    def decode(self, frame):
        if self.checksum(frame[2:-1]) != frame[-1]:
            raise BadFrame("checksum")
        return frame[2], frame[4:-1]


class Protocol2(Codec):
    """FF FF FD 00 id LEN_L LEN_H stuffed-payload CRC_L CRC_H, LEN = stuffed payload + 2."""
    name = "2"
    title = "Dynamixel 2.0"
    header = b"\xff\xff\xfd\x00"
    head_size = 7
    width = 2
    check_size = 2
    status_prefix = b"\x55"
    ping_reports_model = True
    ERR_INSTRUCTION, ERR_LENGTH, ERR_ACCESS = 0x02, 0x05, 0x07

    def _frame_size(self, buf):
        length = buf[5] | buf[6] << 8
        return 7 + length if length >= 3 else None

    def encode(self, dev_id, payload):
        payload = stuff(payload)
        body = self.header + bytes([dev_id]) + (len(payload) + 2).to_bytes(2, "little") + payload
        return body + crc16(body).to_bytes(2, "little")

    def decode(self, frame):
        if crc16(frame[:-2]) != int.from_bytes(frame[-2:], "little"):
            raise BadFrame("CRC")
        return frame[4], unstuff(frame[7:-2])


CODECS = {"2": Protocol2(), "1": Protocol1("1", "Dynamixel 1.0"), "feetech": Protocol1("feetech", "Feetech")}


class Splitter:
    """Cuts the byte stream from the client into frames.

    Yields (bytes, is_frame). Bytes that cannot start a frame are gathered into one
    junk piece, reported just before the next frame or at flush(), so that a burst of
    noise shows up as one log entry however the reads happened to chunk it.
    """

    def __init__(self, codec: Codec):
        self.codec = codec
        self.buf = bytearray()
        self.junk = bytearray()

    def feed(self, data: bytes) -> list[tuple[bytes, bool]]:
        self.buf += data
        out = []
        while self.buf:
            kind, n = self.codec.split(self.buf)
            if kind == NEED:
                break
            piece = bytes(self.buf[:n])
            del self.buf[:n]
            if kind == JUNK:
                self.junk += piece
            else:
                out += self._take_junk()
                out.append((piece, True))
        return out

    def flush(self) -> list[tuple[bytes, bool]]:
        """Give up on anything pending: junk, then an unfinished frame, each as its own piece."""
        out = self._take_junk()
        if self.buf:
            out.append((bytes(self.buf), False))
            self.buf.clear()
        return out

    def _take_junk(self):
        if not self.junk:
            return []
        piece = bytes(self.junk)
        self.junk.clear()
        return [(piece, False)]
