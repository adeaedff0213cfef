"""The methods every controller has, over Dynamixel 2.0: ping, reboot, factory reset and
raw reads and writes, single and sync, checked byte for byte on the virtual bus."""
import pytest

import kestrix
from virtual_bus.protocol import (CODECS, FACTORY_RESET, PING, READ, REBOOT, SYNC_READ,
                                  SYNC_WRITE, WRITE, hexstr)

Controller = kestrix.Xl330PyController
V2 = CODECS["2"]
BROADCAST = 0xFE
RANGE_TEXT = "out of range integral type conversion attempted"
TIMED_OUT = "Operation timed out"


def frame(dev_id, inst, params=b""):
    return hexstr(V2.instruction(dev_id, inst, bytes(params)))


def read_frame(dev_id, addr, length):
    return frame(dev_id, READ, [addr, 0, length, 0])


def write_frame(dev_id, addr, data):
    return frame(dev_id, WRITE, bytes([addr, 0]) + bytes(data))


def sync_read_frame(ids, addr, length):
    return frame(BROADCAST, SYNC_READ, bytes([addr, 0, length, 0]) + bytes(ids))


def sync_write_frame(addr, rows):
    length = len(rows[0][1])
    params = bytes([addr, 0, length, 0])
    for dev_id, data in rows:
        params += bytes([dev_id]) + bytes(data)
    return frame(BROADCAST, SYNC_WRITE, params)


@pytest.fixture
def two(bus, controller):
    """Servos 1 and 2 on the bus."""
    bus.reset(ids=(1, 2))
    return bus


# ---- binding layer: argument count, names and receiver ----------------------------------

@pytest.mark.parametrize("name, args, kwargs, text", [
    ("ping", (), {}, "Xl330PyController.ping() missing 1 required positional argument: 'id'"),
    ("reboot", (), {}, "Xl330PyController.reboot() missing 1 required positional argument: 'id'"),
    ("factory_reset", (), {"conserve_id_only": True},
     "Xl330PyController.factory_reset() missing 1 required positional argument: 'id'"),
    ("read_raw_data", (), {},
     "Xl330PyController.read_raw_data() missing 3 required positional arguments: 'id', 'addr', and 'length'"),
    ("read_raw_data", (1,), {},
     "Xl330PyController.read_raw_data() missing 2 required positional arguments: 'addr' and 'length'"),
    ("write_raw_data", (1, 0), {},
     "Xl330PyController.write_raw_data() missing 1 required positional argument: 'data'"),
    ("sync_read_raw_data", (), {"length": 2},
     "Xl330PyController.sync_read_raw_data() missing 2 required positional arguments: 'ids' and 'addr'"),
    ("sync_write_raw_data", (), {},
     "Xl330PyController.sync_write_raw_data() missing 3 required positional arguments: 'ids', 'addr', and 'data'"),
    ("ping", (1, 2), {}, "Xl330PyController.ping() takes 1 positional arguments but 2 were given"),
    ("reboot", (1, 2), {}, "Xl330PyController.reboot() takes 1 positional arguments but 2 were given"),
    ("factory_reset", (1, True, True, True), {},
     "Xl330PyController.factory_reset() takes from 1 to 3 positional arguments but 4 were given"),
    ("read_raw_data", (1, 0, 2, 3), {},
     "Xl330PyController.read_raw_data() takes 3 positional arguments but 4 were given"),
    ("sync_write_raw_data", ([1], 0, [[1]], None), {},
     "Xl330PyController.sync_write_raw_data() takes 3 positional arguments but 4 were given"),
    ("ping", (), {"x": 1}, "Xl330PyController.ping() got an unexpected keyword argument 'x'"),
    ("ping", (1,), {"\ud800": 1},
     "Xl330PyController.ping() got an unexpected keyword argument '\ud800'"),
    ("factory_reset", (1,), {"conserve_baudrate": True},
     "Xl330PyController.factory_reset() got an unexpected keyword argument 'conserve_baudrate'"),
    ("ping", (1,), {"id": 1}, "Xl330PyController.ping() got multiple values for argument 'id'"),
    ("read_raw_data", (1, 0, 2), {"length": 2},
     "Xl330PyController.read_raw_data() got multiple values for argument 'length'"),
    ("factory_reset", (1, True), {"conserve_id_only": True},
     "Xl330PyController.factory_reset() got multiple values for argument 'conserve_id_only'"),
])
def test_argument_count_and_name_errors_send_nothing(bus, controller, name, args, kwargs, text):
    with pytest.raises(TypeError) as excinfo:
        getattr(controller, name)(*args, **kwargs)
    assert str(excinfo.value) == text
    assert bus.frames() == []


@pytest.mark.parametrize("name, args", [
    ("ping", (1,)), ("reboot", (1,)), ("factory_reset", (1,)), ("read_raw_data", (1, 0, 2)),
    ("write_raw_data", (1, 0, [1])), ("sync_read_raw_data", ([1], 0, 2)),
    ("sync_write_raw_data", ([1], 0, [[1]])),
])
@pytest.mark.parametrize("receiver", [object(), 1, "controller"])
def test_unbound_call_checks_the_receiver(bus, controller, name, args, receiver):
    with pytest.raises(TypeError, match=rf"^descriptor '{name}' for 'kestrix\.Xl330PyController' objects "):
        getattr(Controller, name)(receiver, *args)
    assert bus.frames() == []


def test_unbound_call_with_a_controller_works(bus, controller):
    assert Controller.ping(controller, 1) is True
    assert bus.frames() == [frame(1, PING)]


@pytest.mark.parametrize("name, call", [
    ("read_raw_data", lambda ctl: ctl.read_raw_data(length=2, addr=0, id=1)),
    ("write_raw_data", lambda ctl: ctl.write_raw_data(1, data=[7], addr=10)),
    ("sync_read_raw_data", lambda ctl: ctl.sync_read_raw_data(ids=[1], addr=0, length=2)),
    ("factory_reset", lambda ctl: ctl.factory_reset(conserve_id_and_baudrate=False, id=1)),
])
def test_keyword_arguments(bus, controller, name, call):
    expected = {
        "read_raw_data": ([0xB0, 0x04], read_frame(1, 0, 2)),
        "write_raw_data": (None, write_frame(1, 10, [7])),
        "sync_read_raw_data": ([b"\xb0\x04"], sync_read_frame([1], 0, 2)),
        "factory_reset": (None, frame(1, FACTORY_RESET, [0x01])),
    }[name]
    assert call(controller) == expected[0]
    assert bus.frames() == [expected[1]]


# ---- the servo id -----------------------------------------------------------------------

ID_CALLS = {
    "ping": lambda ctl, i: ctl.ping(i),
    "reboot": lambda ctl, i: ctl.reboot(i),
    "factory_reset": lambda ctl, i: ctl.factory_reset(i),
    "read_raw_data": lambda ctl, i: ctl.read_raw_data(i, 0, 2),
    "write_raw_data": lambda ctl, i: ctl.write_raw_data(i, 10, [1]),
}


@pytest.mark.parametrize("name", ID_CALLS)
@pytest.mark.parametrize("bad_id, error, text", [
    (256, OverflowError, RANGE_TEXT),
    (-1, OverflowError, RANGE_TEXT),
    ("1", TypeError, "argument 'id': 'str' object cannot be interpreted as an integer"),
    (1.0, TypeError, "argument 'id': 'float' object cannot be interpreted as an integer"),
    (None, TypeError, "argument 'id': 'NoneType' object cannot be interpreted as an integer"),
])
def test_refused_ids_send_nothing(bus, controller, name, bad_id, error, text):
    with pytest.raises(error) as excinfo:
        ID_CALLS[name](controller, bad_id)
    assert type(excinfo.value) is error
    assert str(excinfo.value) == text
    assert bus.frames() == []


@pytest.mark.parametrize("name", ID_CALLS)
def test_an_id_beyond_any_c_integer_gets_the_interpreters_overflow_error(bus, controller, name):
    with pytest.raises(OverflowError) as excinfo:
        ID_CALLS[name](controller, 2**70)
    assert "id" not in str(excinfo.value)
    assert bus.frames() == []


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


@pytest.mark.parametrize("as_id", [True, Index(1)], ids=["True", "__index__"])
def test_integer_like_ids(bus, controller, as_id):
    assert controller.ping(as_id) is True
    assert controller.read_raw_data(as_id, 0, 2) == [0xB0, 0x04]
    assert bus.frames() == [frame(1, PING), read_frame(1, 0, 2)]


def test_an_index_object_out_of_range_is_refused(bus, controller):
    with pytest.raises(OverflowError, match=f"^{RANGE_TEXT}$"):
        controller.ping(Index(300))
    assert bus.frames() == []


class IndexRaising:
    def __init__(self, error):
        self.error = error

    def __index__(self):
        raise self.error


class NotAnIndex(TypeError):
    pass


def type_error_with_cause():
    try:
        raise TypeError("no index today") from KeyError("why")
    except TypeError as e:
        return e


def test_a_type_error_of_the_conversion_is_renamed_and_keeps_its_cause(bus, controller):
    error = type_error_with_cause()
    with pytest.raises(TypeError) as excinfo:
        controller.ping(IndexRaising(error))
    assert type(excinfo.value) is TypeError
    assert str(excinfo.value) == "argument 'id': no index today"
    assert excinfo.value is not error
    assert excinfo.value.__cause__ is error.__cause__
    assert bus.frames() == []


@pytest.mark.parametrize("error", [NotAnIndex("not quite"), ValueError("bad"), KeyError("k")],
                         ids=["TypeError-subclass", "ValueError", "KeyError"])
def test_other_conversion_errors_are_raised_unchanged(bus, controller, error):
    with pytest.raises(type(error)) as excinfo:
        controller.read_raw_data(1, IndexRaising(error), 2)
    assert excinfo.value is error
    assert bus.frames() == []


def test_a_list_element_type_error_is_raised_unchanged(bus, controller):
    error = type_error_with_cause()
    with pytest.raises(TypeError) as excinfo:
        controller.sync_read_raw_data([1, IndexRaising(error)], 0, 2)
    assert excinfo.value is error
    assert bus.frames() == []


# ---- ping and reboot --------------------------------------------------------------------

def test_ping_exact_frame_and_answer(bus, controller):
    assert controller.ping(1) is True
    assert bus.frames() == ["FF FF FD 00 01 03 00 01 19 4E"]


def test_ping_of_an_absent_servo_is_false(bus, controller):
    assert controller.ping(3) is False
    assert bus.frames() == [frame(3, PING)]


def test_ping_finds_each_servo_on_the_bus(bus, controller):
    bus.reset(ids=(1, 7, 200))
    assert [i for i in (1, 2, 7, 199, 200) if controller.ping(i)] == [1, 7, 200]
    assert bus.frames() == [frame(i, PING) for i in (1, 2, 7, 199, 200)]


def test_reboot_exact_frame_and_answer(bus, controller):
    assert controller.reboot(1) is True
    assert bus.frames() == ["FF FF FD 00 01 03 00 08 2F 4E"]
    assert bus.info(1)["reboots"] == 1


def test_reboot_of_an_absent_servo_is_false(bus, controller):
    assert controller.reboot(3) is False
    assert bus.frames() == [frame(3, REBOOT)]
    assert bus.info(1)["reboots"] == 0


# ---- factory reset ----------------------------------------------------------------------

@pytest.mark.parametrize("args, kwargs, option", [
    ((), {}, 0x02),
    ((True, True), {}, 0x02),
    ((False, True), {}, 0x02),
    ((True, False), {}, 0x01),
    ((False, False), {}, 0xFF),
    ((), {"conserve_id_and_baudrate": False}, 0x01),
    ((), {"conserve_id_only": False}, 0x02),
    ((), {"conserve_id_only": False, "conserve_id_and_baudrate": False}, 0xFF),
    ((False,), {"conserve_id_and_baudrate": False}, 0xFF),
])
def test_factory_reset_sends_one_option_byte(bus, controller, args, kwargs, option):
    assert controller.factory_reset(1, *args, **kwargs) is None
    assert bus.frames() == [frame(1, FACTORY_RESET, [option])]
    assert bus.info(1)["factory_resets"] == [f"{option:02X}"]


def test_factory_reset_exact_frame(bus, controller):
    controller.factory_reset(1)
    assert bus.frames() == ["FF FF FD 00 01 04 00 06 02 AB E6"]


@pytest.mark.parametrize("args, kwargs, text", [
    ((1, 1), {}, "argument 'conserve_id_only': 'int' object is not an instance of 'bool'"),
    ((True, 0), {}, "argument 'conserve_id_and_baudrate': 'int' object is not an instance of 'bool'"),
    ((None,), {}, "argument 'conserve_id_only': 'None' is not an instance of 'bool'"),
    ((), {"conserve_id_and_baudrate": 1.0},
     "argument 'conserve_id_and_baudrate': 'float' object is not an instance of 'bool'"),
    (("yes",), {}, "argument 'conserve_id_only': 'str' object is not an instance of 'bool'"),
])
def test_factory_reset_flags_are_strict_bools(bus, controller, args, kwargs, text):
    with pytest.raises(TypeError) as excinfo:
        controller.factory_reset(1, *args, **kwargs)
    assert str(excinfo.value) == text
    assert bus.frames() == []
    assert bus.info(1)["factory_resets"] == []


def test_factory_reset_takes_numpy_booleans_by_their_truth_value(bus, controller):
    np = pytest.importorskip("numpy")
    controller.factory_reset(1, np.True_, np.False_)
    controller.factory_reset(1, conserve_id_only=np.False_, conserve_id_and_baudrate=np.False_)
    assert bus.frames() == [frame(1, FACTORY_RESET, [0x01]), frame(1, FACTORY_RESET, [0xFF])]
    with pytest.raises(TypeError) as excinfo:
        controller.factory_reset(1, np.int64(1))
    assert str(excinfo.value) == "argument 'conserve_id_only': 'int64' object is not an instance of 'bool'"
    assert bus.frames() == []


def test_factory_reset_of_a_silent_servo_times_out(bus, controller):
    with pytest.raises(RuntimeError, match=f"^{TIMED_OUT}$"):
        controller.factory_reset(3)
    assert bus.frames() == [frame(3, FACTORY_RESET, [0x02])]


# ---- raw read and write -----------------------------------------------------------------

def test_read_raw_data_returns_the_bytes_as_ints(bus, controller):
    bus.set(1, 36, bytes([0x00, 0x7F, 0x80, 0xFF, 0xFD, 0x01]))
    data = controller.read_raw_data(1, 36, 6)
    assert data == [0x00, 0x7F, 0x80, 0xFF, 0xFD, 0x01]
    assert type(data) is list and all(type(b) is int for b in data)
    assert bus.frames() == [read_frame(1, 36, 6)]


def test_read_raw_data_exact_frame(bus, controller):
    assert controller.read_raw_data(1, 0, 4) == [0xB0, 0x04, 0x00, 0x00]
    assert bus.frames() == ["FF FF FD 00 01 07 00 02 00 00 04 00 21 45"]


def test_read_raw_data_of_a_stuffed_reply(bus, controller):
    bus.set(1, 10, b"\xff\xff\xfd\x00\xff\xff\xfd")
    assert controller.read_raw_data(1, 10, 7) == [0xFF, 0xFF, 0xFD, 0x00, 0xFF, 0xFF, 0xFD]


@pytest.mark.parametrize("params", [b"\x01\x02", b"", b"\x01\x02\x03\x04\x05\x06"],
                         ids=["shorter", "empty", "longer"])
def test_read_raw_data_returns_whatever_the_reply_holds(bus, controller, params):
    bus.fault("param_count", id=1, params=params)
    assert controller.read_raw_data(1, 0, 4) == list(params)
    assert bus.frames() == [read_frame(1, 0, 4)]


def test_read_raw_data_of_an_absent_servo_times_out(bus, controller):
    with pytest.raises(RuntimeError, match=f"^{TIMED_OUT}$"):
        controller.read_raw_data(3, 0, 2)
    assert bus.frames() == [read_frame(3, 0, 2)]


@pytest.mark.parametrize("addr, data", [
    (116, [0x00, 0x08, 0x00, 0x00]),
    (65, [1]),
    (255, [0xAB]),
    (10, list(range(256))),
])
def test_write_raw_data_writes_address_then_data(bus, controller, addr, data):
    assert controller.write_raw_data(1, addr, data) is None
    assert bus.frames() == [write_frame(1, addr, data)]
    assert bus.get(1, addr, len(data)) == bytes(data)


def test_write_raw_data_exact_frame(bus, controller):
    controller.write_raw_data(1, 116, [1, 2, 3, 4])
    assert bus.frames() == ["FF FF FD 00 01 09 00 03 74 00 01 02 03 04 D2 97"]


def test_write_raw_data_stuffs_a_header_inside_the_data(bus, controller):
    controller.write_raw_data(1, 0, [0xFF, 0xFF, 0xFD, 0xFD])
    assert bus.frames() == ["FF FF FD 00 01 0A 00 03 00 00 FF FF FD FD FD 6C 16"]
    assert bus.get(1, 0, 4) == b"\xff\xff\xfd\xfd"


def test_write_raw_data_sends_an_empty_data_list(bus, controller):
    # The servo answers with a length error in its status; that is no failure here.
    assert controller.write_raw_data(1, 116, []) is None
    assert bus.frames() == ["FF FF FD 00 01 05 00 03 74 00 6E 9D"]


@pytest.mark.parametrize("data, error, text", [
    (b"\x01", TypeError, "argument 'data': 'bytes' object is not an instance of 'list'"),
    ((1,), TypeError, "argument 'data': 'tuple' object is not an instance of 'list'"),
    (bytearray(b"\x01"), TypeError, "argument 'data': 'bytearray' object is not an instance of 'list'"),
    (None, TypeError, "argument 'data': 'None' is not an instance of 'list'"),
    ([256], OverflowError, RANGE_TEXT),
    ([1, 2, -1], OverflowError, RANGE_TEXT),
    (["a"], TypeError, "'str' object cannot be interpreted as an integer"),
    ([1.0], TypeError, "'float' object cannot be interpreted as an integer"),
])
def test_write_raw_data_refuses_bad_data_and_sends_nothing(bus, controller, data, error, text):
    with pytest.raises(error) as excinfo:
        controller.write_raw_data(1, 10, data)
    assert type(excinfo.value) is error
    assert str(excinfo.value) == text
    assert bus.frames() == []
    assert bus.get(1, 10, 1) == b"\x00"


def test_write_raw_data_to_an_absent_servo_times_out(bus, controller):
    with pytest.raises(RuntimeError, match=f"^{TIMED_OUT}$"):
        controller.write_raw_data(3, 10, [1])
    assert bus.frames() == [write_frame(3, 10, [1])]


# ---- packet size limit ------------------------------------------------------------------

MARK = [0xFF, 0xFF, 0xFD]   # stuffed with one extra byte on the wire


@pytest.mark.parametrize("data, count", [
    ([0] * 65531, 65533),
    (MARK * 3 + [0] * 65519, 65533),
    (MARK * 21843, 87374),
], ids=["plain", "three-stuffed", "all-stuffed"])
def test_write_raw_data_refuses_a_packet_too_long(bus, controller, data, count):
    with pytest.raises(ValueError) as excinfo:
        controller.write_raw_data(1, 0, data)
    assert str(excinfo.value) == f"packet too long: {count} parameter bytes, the protocol allows 65532"
    assert bus.frames() == []


@pytest.mark.parametrize("data", [[0] * 65530, MARK * 3 + [0] * 65518],
                         ids=["plain", "three-stuffed"])
def test_write_raw_data_sends_the_longest_packet_allowed(bus, controller, data):
    assert controller.write_raw_data(1, 0, data) is None
    assert bus.frames() == [write_frame(1, 0, data)]
    assert bus.get(1, 0, len(data)) == bytes(data)


@pytest.mark.parametrize("call", [
    lambda ctl: ctl.sync_write_raw_data([1], 0, [[0] * 65528]),
    lambda ctl: ctl.sync_read_raw_data([3] * 65529, 0, 1),
], ids=["sync_write", "sync_read"])
def test_sync_packets_too_long_are_refused(bus, controller, call):
    with pytest.raises(ValueError) as excinfo:
        call(controller)
    assert str(excinfo.value) == "packet too long: 65533 parameter bytes, the protocol allows 65532"
    assert bus.frames() == []


# ---- broadcast writes -------------------------------------------------------------------

@pytest.mark.parametrize("call, addr, data", [
    (lambda ctl: ctl.write_raw_data(BROADCAST, 10, [7, 8]), 10, [7, 8]),
    (lambda ctl: ctl.write_led(BROADCAST, True), 65, [1]),
    (lambda ctl: ctl.write_torque_enable(BROADCAST, True), 64, [1]),
    (lambda ctl: ctl.write_raw_goal_position(BROADCAST, 5), 116, [5, 0, 0, 0]),
], ids=["raw", "led", "torque_enable", "raw_goal_position"])
def test_a_broadcast_write_is_sent_and_no_status_awaited(two, controller, call, addr, data):
    assert call(controller) is None
    assert two.frames() == [write_frame(BROADCAST, addr, data)]
    assert two.get(1, addr, len(data)) == two.get(2, addr, len(data)) == bytes(data)


def test_broadcast_write_exact_frame(bus, controller):
    controller.write_raw_data(BROADCAST, 116, [5])
    assert bus.frames() == ["FF FF FD 00 FE 06 00 03 74 00 05 A3 95"]


# ---- sync read --------------------------------------------------------------------------

@pytest.mark.parametrize("ids", [[1, 2], [2, 1], [1, 2, 1], [2]])
def test_sync_read_raw_data_returns_one_bytes_per_id_in_order(two, controller, ids):
    two.set(1, 132, b"\x11\x22\x33")
    two.set(2, 132, b"\xaa\xbb\xcc")
    by_id = {1: b"\x11\x22\x33", 2: b"\xaa\xbb\xcc"}
    result = controller.sync_read_raw_data(ids, 132, 3)
    assert result == [by_id[i] for i in ids]
    assert type(result) is list and all(type(r) is bytes for r in result)
    assert two.frames() == [sync_read_frame(ids, 132, 3)]


def test_sync_read_raw_data_exact_frame(two, controller):
    assert controller.sync_read_raw_data([1, 2], 0, 2) == [b"\xb0\x04", b"\x00\x00"]
    assert two.frames() == ["FF FF FD 00 FE 09 00 82 00 00 02 00 01 02 43 E2"]


def test_sync_read_raw_data_of_no_ids_still_sends(bus, controller):
    assert controller.sync_read_raw_data([], 0, 2) == []
    assert bus.frames() == ["FF FF FD 00 FE 07 00 82 00 00 02 00 02 1F"]


def test_sync_read_raw_data_keeps_a_reply_of_another_length(two, controller):
    two.fault("param_count", id=2, params=b"\x01")
    assert controller.sync_read_raw_data([1, 2], 0, 2) == [b"\xb0\x04", b"\x01"]


@pytest.mark.parametrize("silent", ["absent", "silenced"])
def test_sync_read_raw_data_with_a_silent_servo_times_out(two, controller, silent):
    if silent == "absent":
        two.reset(ids=(1,))
    else:
        two.fault("silence", id=2)
    with pytest.raises(RuntimeError, match=f"^{TIMED_OUT}$"):
        controller.sync_read_raw_data([1, 2], 0, 2)
    assert two.frames() == [sync_read_frame([1, 2], 0, 2)]
    assert controller.sync_read_raw_data([1], 0, 2) == [b"\xb0\x04"]


@pytest.mark.parametrize("ids, error, text", [
    ((1, 2), TypeError, "argument 'ids': 'tuple' object is not an instance of 'list'"),
    (b"\x01", TypeError, "argument 'ids': 'bytes' object is not an instance of 'list'"),
    (1, TypeError, "argument 'ids': 'int' object is not an instance of 'list'"),
    ([1, 256], OverflowError, RANGE_TEXT),
    ([-1], OverflowError, RANGE_TEXT),
    ([1, "2"], TypeError, "'str' object cannot be interpreted as an integer"),
])
def test_sync_read_raw_data_refuses_bad_ids_and_sends_nothing(bus, controller, ids, error, text):
    with pytest.raises(error) as excinfo:
        controller.sync_read_raw_data(ids, 0, 2)
    assert type(excinfo.value) is error
    assert str(excinfo.value) == text
    assert bus.frames() == []


# ---- sync write -------------------------------------------------------------------------

def test_sync_write_raw_data_exact_frame(two, controller):
    assert controller.sync_write_raw_data([1, 2], 116, [[0, 8, 0, 0], b"\x00\x08\x00\x00"]) is None
    frames = two.frames()
    assert frames == ["FF FF FD 00 FE 11 00 83 74 00 04 00 01 00 08 00 00 02 00 08 00 00 68 4C"]
    assert frames[0].split()[8:-2] == "74 00 04 00 01 00 08 00 00 02 00 08 00 00".split()
    assert two.get(1, 116, 4) == two.get(2, 116, 4) == b"\x00\x08\x00\x00"


@pytest.mark.parametrize("rows", [
    [[1, 2], [3, 4]],
    [(1, 2), (3, 4)],
    [b"\x01\x02", bytearray(b"\x03\x04")],
    [[1, 2], b"\x03\x04"],
    [(1, 2), bytearray(b"\x03\x04")],
], ids=["lists", "tuples", "bytes-bytearray", "list-bytes", "tuple-bytearray"])
def test_sync_write_raw_data_rows_may_be_any_byte_sequence(two, controller, rows):
    controller.sync_write_raw_data([1, 2], 20, rows)
    assert two.frames() == [sync_write_frame(20, [(1, [1, 2]), (2, [3, 4])])]
    assert two.get(1, 20, 2) == b"\x01\x02"
    assert two.get(2, 20, 2) == b"\x03\x04"


def test_sync_write_raw_data_sends_only_one_row_per_id(two, controller):
    controller.sync_write_raw_data([2], 20, [[5, 6], [7, 8, 9], b"\x01"])
    assert two.frames() == [sync_write_frame(20, [(2, [5, 6])])]
    assert two.get(2, 20, 3) == b"\x05\x06\x00"


def test_sync_write_raw_data_of_empty_rows_is_sent(two, controller):
    controller.sync_write_raw_data([1, 2], 10, [[], []])
    assert two.frames() == ["FF FF FD 00 FE 09 00 83 0A 00 00 00 01 02 59 FB"]


class Shrinking:
    """A byte whose conversion empties the row it sits in."""

    def __init__(self, row, value):
        self.row, self.value = row, value

    def __index__(self):
        del self.row[:]
        return self.value


def test_sync_write_raw_data_row_emptied_under_conversion(two, controller):
    # The row ends where the list now ends: no IndexError, no byte read past it.
    row = [7, None, 9]
    row[1] = Shrinking(row, 8)
    controller.sync_write_raw_data([1], 20, [row])
    assert two.frames() == [sync_write_frame(20, [(1, [7, 8])])]
    row = [None, 9]
    row[0] = Shrinking(row, 8)
    with pytest.raises(ValueError, match="^sync write values must all have the same length$"):
        controller.sync_write_raw_data([1, 2], 20, [row, [1, 2]])
    assert two.frames() == []


def test_sync_write_raw_data_reads_no_reply(two, controller):
    # Servos never answer a sync write: a controller waiting for a status would time out.
    assert controller.sync_write_raw_data([1], 20, [[9]]) is None
    assert two.frames() == [sync_write_frame(20, [(1, [9])])]
    assert controller.read_raw_data(1, 20, 1) == [9]


@pytest.mark.parametrize("ids, rows, error, text", [
    ([1], ["ab"], TypeError, "'str' object cannot be converted to a list of bytes"),
    ([1], [5], TypeError, "'int' object is not an instance of 'Sequence'"),
    ([1], [None], TypeError, "'None' is not an instance of 'Sequence'"),
    ([1], [[256]], OverflowError, RANGE_TEXT),
    ([1], [[-1]], OverflowError, RANGE_TEXT),
    ([1], [[1.0]], TypeError, "'float' object cannot be interpreted as an integer"),
    ([1], (b"\x01",), TypeError, "argument 'data': 'tuple' object is not an instance of 'list'"),
    ([1], "ab", TypeError, "argument 'data': 'str' object is not an instance of 'list'"),
    ((1,), [[1]], TypeError, "argument 'ids': 'tuple' object is not an instance of 'list'"),
    ([256], [[1]], OverflowError, RANGE_TEXT),
    ([], [], ValueError, "sync write needs at least one id"),
    ([], [[1]], ValueError, "sync write needs at least one id"),
    ([1, 2], [[1]], ValueError, "sync write has 2 ids but only 1 values"),
    ([1, 2, 3], [], ValueError, "sync write has 3 ids but only 0 values"),
    ([1, 2], [[1], [1, 2]], ValueError, "sync write values must all have the same length"),
    ([1, 2], [b"", b"\x01"], ValueError, "sync write values must all have the same length"),
    ([1], [[1], "ab"], TypeError, "'str' object cannot be converted to a list of bytes"),
    ([1], [[1], [256]], OverflowError, RANGE_TEXT),
])
def test_sync_write_raw_data_refusals_send_nothing(two, controller, ids, rows, error, text):
    with pytest.raises(error) as excinfo:
        controller.sync_write_raw_data(ids, 20, rows)
    assert type(excinfo.value) is error
    assert str(excinfo.value) == text
    assert two.frames() == []
    assert two.get(1, 20, 1) == two.get(2, 20, 1) == b"\x00"
