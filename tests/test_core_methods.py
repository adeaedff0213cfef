"""The methods every controller has, as Dynamixel 2.0 frames them: ping, reboot, factory reset and
raw reads and writes, single and sync, checked byte for byte on the virtual bus."""
import numpy as np
import pytest

from expect import TIMED_OUT
from models import XL330
from virtual_bus.protocol import BROADCAST, FACTORY_RESET, PING

MODEL = XL330
WIRE = XL330.wire


@pytest.fixture
def two_servos(bus):
    """Servos 1 and 2 on the bus."""
    bus.reset(ids=(1, 2))
    return bus


# ---- arguments by keyword ---------------------------------------------------------------

@pytest.mark.parametrize("name, call", [
    ("read_raw_data", lambda ctl: ctl.read_raw_data(length=2, addr=0, id=1)),
    ("write_raw_data", lambda ctl: ctl.write_raw_data(1, data=[7], addr=10)),
    ("sync_read_raw_data", lambda ctl: ctl.sync_read_raw_data(ids=[1], addr=0, length=2)),
    ("factory_reset", lambda ctl: ctl.factory_reset(conserve_id_and_baudrate=False, id=1)),
])
def test_keyword_arguments(bus, ctl, name, call):
    expected = {
        "read_raw_data": ([0xB0, 0x04], WIRE.read(1, 0, 2)),
        "write_raw_data": (None, WIRE.write(1, 10, [7])),
        "sync_read_raw_data": ([b"\xb0\x04"], WIRE.sync_read(0, 2, [1])),
        "factory_reset": (None, WIRE.instruction(1, FACTORY_RESET, [0x01])),
    }[name]
    assert call(ctl) == expected[0]
    assert bus.frames() == [expected[1]]


# ---- ping and reboot --------------------------------------------------------------------

def test_ping_exact_frame_and_answer(bus, ctl):
    assert ctl.ping(1) is True
    assert bus.frames() == ["FF FF FD 00 01 03 00 01 19 4E"]


def test_ping_finds_each_servo_on_the_bus(bus, ctl):
    bus.reset(ids=(1, 7, 200))
    assert [i for i in (1, 2, 7, 199, 200) if ctl.ping(i)] == [1, 7, 200]
    assert bus.frames() == [WIRE.instruction(i, PING) for i in (1, 2, 7, 199, 200)]


def test_reboot_exact_frame_and_answer(bus, ctl):
    assert ctl.reboot(1) is True
    assert bus.frames() == ["FF FF FD 00 01 03 00 08 2F 4E"]
    assert bus.info(1)["reboots"] == 1


# ---- factory reset ----------------------------------------------------------------------

def test_factory_reset_exact_frame(bus, ctl):
    ctl.factory_reset(1)
    assert bus.frames() == ["FF FF FD 00 01 04 00 06 02 AB E6"]


def test_factory_reset_takes_numpy_booleans_by_their_truth_value(bus, ctl):
    ctl.factory_reset(1, np.True_, np.False_)
    ctl.factory_reset(1, conserve_id_only=np.False_, conserve_id_and_baudrate=np.False_)
    assert bus.frames() == [WIRE.instruction(1, FACTORY_RESET, [0x01]), WIRE.instruction(1, FACTORY_RESET, [0xFF])]
    with pytest.raises(TypeError) as excinfo:
        ctl.factory_reset(1, np.int64(1))
    assert str(excinfo.value) == "argument 'conserve_id_only': 'int64' object is not an instance of 'bool'"
    assert bus.frames() == []


def test_factory_reset_of_a_silent_servo_times_out(bus, ctl):
    with pytest.raises(RuntimeError, match=f"^{TIMED_OUT}$"):
        ctl.factory_reset(3)
    assert bus.frames() == [WIRE.instruction(3, FACTORY_RESET, [0x02])]


# ---- raw read and write -----------------------------------------------------------------

def test_read_raw_data_returns_the_bytes_as_ints(bus, ctl):
    bus.set(1, 36, bytes([0x00, 0x7F, 0x80, 0xFF, 0xFD, 0x01]))
    data = ctl.read_raw_data(1, 36, 6)
    assert data == [0x00, 0x7F, 0x80, 0xFF, 0xFD, 0x01]
    assert type(data) is list and all(type(b) is int for b in data)
    assert bus.frames() == [WIRE.read(1, 36, 6)]


def test_read_raw_data_exact_frame(bus, ctl):
    assert ctl.read_raw_data(1, 0, 4) == [0xB0, 0x04, 0x00, 0x00]
    assert bus.frames() == ["FF FF FD 00 01 07 00 02 00 00 04 00 21 45"]


def test_read_raw_data_of_a_stuffed_reply(bus, ctl):
    bus.set(1, 10, b"\xff\xff\xfd\x00\xff\xff\xfd")
    assert ctl.read_raw_data(1, 10, 7) == [0xFF, 0xFF, 0xFD, 0x00, 0xFF, 0xFF, 0xFD]


def test_read_raw_data_of_an_absent_servo_times_out(bus, ctl):
    with pytest.raises(RuntimeError, match=f"^{TIMED_OUT}$"):
        ctl.read_raw_data(3, 0, 2)
    assert bus.frames() == [WIRE.read(3, 0, 2)]


@pytest.mark.parametrize("addr, data", [
    (116, [0x00, 0x08, 0x00, 0x00]),
    (65, [1]),
    (255, [0xAB]),
    (10, list(range(256))),
])
def test_write_raw_data_writes_address_then_data(bus, ctl, addr, data):
    assert ctl.write_raw_data(1, addr, data) is None
    assert bus.frames() == [WIRE.write(1, addr, data)]
    assert bus.get(1, addr, len(data)) == bytes(data)


def test_write_raw_data_exact_frame(bus, ctl):
    ctl.write_raw_data(1, 116, [1, 2, 3, 4])
    assert bus.frames() == ["FF FF FD 00 01 09 00 03 74 00 01 02 03 04 D2 97"]


def test_write_raw_data_stuffs_a_header_inside_the_data(bus, ctl):
    ctl.write_raw_data(1, 0, [0xFF, 0xFF, 0xFD, 0xFD])
    assert bus.frames() == ["FF FF FD 00 01 0A 00 03 00 00 FF FF FD FD FD 6C 16"]
    assert bus.get(1, 0, 4) == b"\xff\xff\xfd\xfd"


def test_write_raw_data_sends_an_empty_data_list(bus, ctl):
    # The servo answers with a length error in its status; that is no failure here.
    assert ctl.write_raw_data(1, 116, []) is None
    assert bus.frames() == ["FF FF FD 00 01 05 00 03 74 00 6E 9D"]


def test_write_raw_data_to_an_absent_servo_times_out(bus, ctl):
    with pytest.raises(RuntimeError, match=f"^{TIMED_OUT}$"):
        ctl.write_raw_data(3, 10, [1])
    assert bus.frames() == [WIRE.write(3, 10, [1])]


# ---- packet size limit ------------------------------------------------------------------

MARK = [0xFF, 0xFF, 0xFD]   # stuffed with one extra byte on the wire


@pytest.mark.parametrize("data, count", [
    ([0] * 65531, 65533),
    (MARK * 3 + [0] * 65519, 65533),
    (MARK * 21843, 87374),
], ids=["plain", "three-stuffed", "all-stuffed"])
def test_write_raw_data_refuses_a_packet_too_long(bus, ctl, data, count):
    with pytest.raises(ValueError) as excinfo:
        ctl.write_raw_data(1, 0, data)
    assert str(excinfo.value) == f"packet too long: {count} parameter bytes, the protocol allows 65532"
    assert bus.frames() == []


@pytest.mark.parametrize("data", [[0] * 65530, MARK * 3 + [0] * 65518],
                         ids=["plain", "three-stuffed"])
def test_write_raw_data_sends_the_longest_packet_allowed(bus, ctl, data):
    assert ctl.write_raw_data(1, 0, data) is None
    assert bus.frames() == [WIRE.write(1, 0, data)]
    assert bus.get(1, 0, len(data)) == bytes(data)


# ---- broadcast writes -------------------------------------------------------------------

def test_broadcast_write_exact_frame(bus, ctl):
    ctl.write_raw_data(BROADCAST, 116, [5])
    assert bus.frames() == ["FF FF FD 00 FE 06 00 03 74 00 05 A3 95"]


# ---- sync read --------------------------------------------------------------------------

@pytest.mark.parametrize("ids", [[1, 2], [2, 1], [1, 2, 1], [2]])
def test_sync_read_raw_data_returns_one_bytes_per_id_in_order(two_servos, ctl, ids):
    two_servos.set(1, 132, b"\x11\x22\x33")
    two_servos.set(2, 132, b"\xaa\xbb\xcc")
    by_id = {1: b"\x11\x22\x33", 2: b"\xaa\xbb\xcc"}
    result = ctl.sync_read_raw_data(ids, 132, 3)
    assert result == [by_id[i] for i in ids]
    assert type(result) is list and all(type(r) is bytes for r in result)
    assert two_servos.frames() == [WIRE.sync_read(132, 3, ids)]


def test_sync_read_raw_data_exact_frame(two_servos, ctl):
    assert ctl.sync_read_raw_data([1, 2], 0, 2) == [b"\xb0\x04", b"\x00\x00"]
    assert two_servos.frames() == ["FF FF FD 00 FE 09 00 82 00 00 02 00 01 02 43 E2"]


def test_sync_read_raw_data_of_no_ids_still_sends(bus, ctl):
    assert ctl.sync_read_raw_data([], 0, 2) == []
    assert bus.frames() == ["FF FF FD 00 FE 07 00 82 00 00 02 00 02 1F"]


def test_sync_read_raw_data_keeps_a_reply_of_another_length(two_servos, ctl):
    two_servos.fault("param_count", id=2, params=b"\x01")
    assert ctl.sync_read_raw_data([1, 2], 0, 2) == [b"\xb0\x04", b"\x01"]


@pytest.mark.parametrize("silent", ["absent", "silenced"])
def test_sync_read_raw_data_with_a_silent_servo_times_out(two_servos, ctl, silent):
    if silent == "absent":
        two_servos.reset(ids=(1,))
    else:
        two_servos.fault("silence", id=2)
    with pytest.raises(RuntimeError, match=f"^{TIMED_OUT}$"):
        ctl.sync_read_raw_data([1, 2], 0, 2)
    assert two_servos.frames() == [WIRE.sync_read(0, 2, [1, 2])]
    assert ctl.sync_read_raw_data([1], 0, 2) == [b"\xb0\x04"]


# ---- sync write -------------------------------------------------------------------------

def test_sync_write_raw_data_exact_frame(two_servos, ctl):
    assert ctl.sync_write_raw_data([1, 2], 116, [[0, 8, 0, 0], b"\x00\x08\x00\x00"]) is None
    frames = two_servos.frames()
    assert frames == ["FF FF FD 00 FE 11 00 83 74 00 04 00 01 00 08 00 00 02 00 08 00 00 68 4C"]
    assert frames[0].split()[8:-2] == "74 00 04 00 01 00 08 00 00 02 00 08 00 00".split()
    assert two_servos.get(1, 116, 4) == two_servos.get(2, 116, 4) == b"\x00\x08\x00\x00"


@pytest.mark.parametrize("rows", [
    [[1, 2], [3, 4]],
    [(1, 2), (3, 4)],
    [b"\x01\x02", bytearray(b"\x03\x04")],
    [[1, 2], b"\x03\x04"],
    [(1, 2), bytearray(b"\x03\x04")],
], ids=["lists", "tuples", "bytes-bytearray", "list-bytes", "tuple-bytearray"])
def test_sync_write_raw_data_rows_may_be_any_byte_sequence(two_servos, ctl, rows):
    ctl.sync_write_raw_data([1, 2], 20, rows)
    assert two_servos.frames() == [WIRE.sync_write(20, 2, [(1, [1, 2]), (2, [3, 4])])]
    assert two_servos.get(1, 20, 2) == b"\x01\x02"
    assert two_servos.get(2, 20, 2) == b"\x03\x04"


def test_sync_write_raw_data_sends_only_one_row_per_id(two_servos, ctl):
    ctl.sync_write_raw_data([2], 20, [[5, 6], [7, 8, 9], b"\x01"])
    assert two_servos.frames() == [WIRE.sync_write(20, 2, [(2, [5, 6])])]
    assert two_servos.get(2, 20, 3) == b"\x05\x06\x00"


def test_sync_write_raw_data_of_empty_rows_is_sent(two_servos, ctl):
    ctl.sync_write_raw_data([1, 2], 10, [[], []])
    assert two_servos.frames() == ["FF FF FD 00 FE 09 00 83 0A 00 00 00 01 02 59 FB"]


class Shrinking:
    """A byte whose conversion empties the row it sits in."""

    def __init__(self, row, value):
        self.row, self.value = row, value

    def __index__(self):
        del self.row[:]
        return self.value


def test_sync_write_raw_data_row_emptied_under_conversion(two_servos, ctl):
    # The row ends where the list now ends: no IndexError, no byte read past it.
    row = [7, None, 9]
    row[1] = Shrinking(row, 8)
    ctl.sync_write_raw_data([1], 20, [row])
    assert two_servos.frames() == [WIRE.sync_write(20, 2, [(1, [7, 8])])]
    row = [None, 9]
    row[0] = Shrinking(row, 8)
    with pytest.raises(ValueError, match="^sync write values must all have the same length$"):
        ctl.sync_write_raw_data([1, 2], 20, [row, [1, 2]])
    assert two_servos.frames() == []


def test_sync_write_raw_data_reads_no_reply(two_servos, ctl):
    # Servos never answer a sync write: a controller waiting for a status would time out.
    assert ctl.sync_write_raw_data([1], 20, [[9]]) is None
    assert two_servos.frames() == [WIRE.sync_write(20, 1, [(1, [9])])]
    assert ctl.read_raw_data(1, 20, 1) == [9]


