"""Vantor3dZoldePyController multi-board access: SYNC_READ (0x82) and SYNC_WRITE (0x83) of
register numbers, per-motor values and Pid objects, byte for byte on the virtual bus."""
import types

import pytest

from expect import RANGE_TEXT, TIMED_OUT, refused, settle, too_long
from test_vantor3d_zolde import (ELEMENT, MODEL, MOTORS, ODD, READABLE, WIRE, WRITABLE, Motors,
                                 bus, expected_value, names, read_pids, same)  # noqa: F401


# ---- sync reads -----------------------------------------------------------------------------

@pytest.mark.parametrize("reg", READABLE, ids=names(READABLE))
def test_sync_read_register(bus, ctl, reg):
    data = {i: bytes((reg.addr + 29 * i + 7 * k) & 0xFF for k in range(reg.size))
            for i in (1, 2, 3)}
    for i, d in data.items():
        bus.set(i, reg.addr, d)
    values = getattr(ctl, f"sync_read_{reg.name}")(ids=[3, 1, 3, 2])
    assert bus.frames() == [WIRE.sync_read(reg.addr, reg.size, [3, 1, 3, 2])]
    assert type(values) is list and len(values) == 4
    if ELEMENT.get(reg.wire) == "Pid":
        # Each board's three Pid objects, written back, are that board's bytes.
        for i, value in zip((3, 1, 3, 2), values):
            ctl.write_flux_pid(1, types.SimpleNamespace(**value))
            assert bus.get(1, 20, 12) == data[i]
        assert values[0]["top"] is not values[2]["top"]
    else:
        assert same([expected_value(reg.wire, data[i]) for i in (3, 1, 3, 2)], values)


@pytest.mark.parametrize("method, ids, params, request_hex, values", [
    ("sync_read_id", [1, 2], ["01", "02"], "FF FF FE 06 82 07 01 01 02 6E", [1, 2]),
    ("sync_read_id", [3, 3], ["03", "03"], "FF FF FE 06 82 07 01 03 03 6B", [3, 3]),
    ("sync_read_model_number", [1], ["2A 01"], "FF FF FE 05 82 00 02 01 77", [298]),
    ("sync_read_current_position", [1], ["00 00 80 3F 00 00 00 00 00 00 80 BF"],
     "FF FF FE 05 82 32 0C 01 3B", [{"top": 1.0, "middle": 0.0, "bottom": -1.0}]),
    ("sync_read_uq_ud_limit", [1], ["FF FF 10 00 00 80"], "FF FF FE 05 82 12 06 01 61",
     [{"top": -1, "middle": 16, "bottom": -32768}]),
    ("sync_read_torque_enable", [1, 2, 3], ["00 02 01", "01 00 00", "FF FF FF"],
     "FF FF FE 07 82 28 03 01 02 03 47",
     [{"top": False, "middle": True, "bottom": True}, {"top": True, "middle": False,
                                                        "bottom": False},
      dict.fromkeys(MOTORS, True)]),
    ("sync_read_index_sensor", [1], ["05 00 FF"], "FF FF FE 05 82 63 03 01 13",
     [{"top": 5, "middle": 0, "bottom": 255}]),
    ("sync_read_full_state", [2], ["00 00 80 3F 00 00 00 00 00 00 80 BF"],
     "FF FF FE 05 82 64 0C 02 08",
     [{"position": {"top": 1.0, "middle": 0.0, "bottom": -1.0}}]),
    ("sync_read_full_state", [], [], "FF FF FE 04 82 64 0C 0B", []),
])
def test_sync_read_exact_bytes(bus, ctl, method, ids, params, request_hex, values):
    for i, p in zip(ids, params):
        bus.fault("raw", id=i, data=WIRE.status(i, bytes.fromhex(p)))
    assert same(values, getattr(ctl, method)(ids))
    assert bus.frames() == [request_hex]
    settle(bus)


@pytest.mark.parametrize("method, ids, fault, text", [
    ("sync_read_axis_sensor", [1, 2], {"kind": "silence", "id": 2}, TIMED_OUT),
    ("sync_read_flux_pid", [2, 1], {"kind": "wrong_id", "id": 2, "reply_id": 1}, "Parsing error"),
    ("sync_read_full_state", [1, 2], {"kind": "param_count", "id": 2, "params": bytes(11)},
     "reply has 11 bytes, expected 12"),
    ("sync_read_torque_enable", [1], {"kind": "param_count", "params": bytes(4)},
     "reply has 4 bytes, expected 3"),
])
def test_a_failing_reply_fails_the_whole_sync_read(bus, ctl, method, ids, fault, text):
    bus.fault(**fault)
    with pytest.raises(RuntimeError) as err:
        getattr(ctl, method)(ids)
    assert str(err.value) == text
    settle(bus)
    bus.set(2, 7, b"\x02")
    assert ctl.sync_read_id([2, 1]) == [2, 0]


# ---- sync writes ----------------------------------------------------------------------------

@pytest.mark.parametrize("method, ids, values, request_hex", [
    ("sync_write_id", [1], [5], "FF FF FE 06 83 07 01 01 05 6A"),
    ("sync_write_torque_enable", [3], [types.SimpleNamespace(top=True, middle=False, bottom=True)],
     "FF FF FE 08 83 28 03 03 01 00 01 46"),
    ("sync_write_board_state", [1, 2], [0, 255], WIRE.sync_write(80, 1, [(1, b"\x00"),
                                                                       (2, b"\xff")])),
    ("sync_write_uq_ud_limit", [2, 2], [Motors(-1, 16, -32768), Motors(0, 1, 2)],
     WIRE.sync_write(18, 6, [(2, bytes.fromhex("FF FF 10 00 00 80")),
                              (2, bytes.fromhex("00 00 01 00 02 00"))])),
    ("sync_write_velocity_limit_max", [1], [Motors(1e39, -1e39, 0.1)],
     WIRE.sync_write(12, 12, [(1, bytes.fromhex("00 00 80 7F 00 00 80 FF CD CC CC 3D"))])),
])
def test_sync_write_exact_bytes(bus, ctl, method, ids, values, request_hex):
    assert getattr(ctl, method)(ids, values) is None
    assert bus.frames() == [request_hex]


@pytest.mark.parametrize("reg", [r for r in WRITABLE if r.wire.startswith("MotorValue")],
                         ids=names([r for r in WRITABLE if r.wire.startswith("MotorValue")]))
def test_sync_write_per_motor_register(bus, ctl, reg):
    kind = ELEMENT[reg.wire]
    if kind == "Pid":
        first = read_pids(bus, ctl, ODD)
        second = read_pids(bus, ctl, bytes(range(12)), "torque_pid")
        values = [types.SimpleNamespace(**first), Motors(*second.values())]
        rows = [ODD, bytes(range(12))]
    else:
        values, rows = {
            "f32": ([Motors(1, 2.5, -0.0), Motors(-1.0, 0.0, 3)],
                    [bytes.fromhex("00 00 80 3F 00 00 20 40 00 00 00 80"),
                     bytes.fromhex("00 00 80 BF 00 00 00 00 00 00 40 40")]),
            "i16": ([Motors(-1, 32767, 0), Motors(1, -32768, 2)],
                    [bytes.fromhex("FF FF FF 7F 00 00"), bytes.fromhex("01 00 00 80 02 00")]),
            "bool": ([Motors(True, False, False), Motors(False, False, True)],
                     [bytes([1, 0, 0]), bytes([0, 0, 1])]),
        }[kind]
    assert getattr(ctl, f"sync_write_{reg.name}")(ids=[3, 1], values=values) is None
    assert bus.frames() == [WIRE.sync_write(reg.addr, reg.size, [(3, rows[0]), (1, rows[1])])]
    assert [bus.get(i, reg.addr, reg.size) for i in (3, 1)] == rows


@pytest.mark.parametrize("call, exc, text", [
    (lambda c: c.sync_write_id((1,), (5,)), TypeError,
     "argument 'ids': 'tuple' object is not an instance of 'list'"),
    (lambda c: c.sync_write_id([1], (5,)), TypeError,
     "argument 'values': 'tuple' object is not an instance of 'list'"),
    (lambda c: c.sync_write_id([1, 256], [5, 6]), OverflowError, RANGE_TEXT),
    (lambda c: c.sync_write_torque_enable([1, "x"], [None, None]), TypeError,
     "'str' object cannot be interpreted as an integer"),
    (lambda c: c.sync_write_velocity_limit([1], [{"top": 1.0, "middle": 1.0, "bottom": 1.0}]),
     AttributeError, "'dict' object has no attribute 'top'"),
    (lambda c: c.sync_write_velocity_limit([1, 2], [Motors(1.0, 1.0, 1.0), Motors(1, "2", 3)]),
     TypeError, "failed to extract field MotorValue.middle"),
    (lambda c: c.sync_write_uq_ud_limit([1], [Motors(40000, 0, 0)]), TypeError,
     "failed to extract field MotorValue.top"),
    (lambda c: c.sync_write_flux_pid([1], [Motors(None, None, None)]), TypeError,
     "failed to extract field MotorValue.top"),
    (lambda c: c.sync_write_id([], []), ValueError, "sync write needs at least one id"),
    (lambda c: c.sync_write_velocity_limit([1, 2], [Motors(1.0, 1.0, 1.0)]), ValueError,
     "sync write has 2 ids but only 1 values"),
    # A surplus value is converted (and refused) even though it would not be sent.
    (lambda c: c.sync_write_torque_enable([1], [Motors(True, True, True), Motors(1, 1, 1)]),
     TypeError, "failed to extract field MotorValue.top"),
    (lambda c: c.sync_write_velocity_limit(list(range(20)), [Motors(1.0, 1.0, 1.0)] * 20),
     ValueError, too_long(262, 253)),
])
def test_sync_write_refusals_send_nothing(bus, ctl, call, exc, text):
    refused(bus, lambda: call(ctl), exc, text)


def test_the_most_boards_of_twelve_bytes_that_fit_one_instruction(bus, ctl):
    bus.reset(ids=range(19))
    ctl.sync_write_velocity_limit(list(range(19)), [Motors(1.0, 2.0, 3.0)] * 19)
    [frame] = bus.frames()
    assert len(bytes.fromhex(frame)) == 6 + 2 + 19 * 13
    assert ctl.sync_read_velocity_limit([0, 18]) == [{"top": 1.0, "middle": 2.0,
                                                       "bottom": 3.0}] * 2


def test_sync_write_reads_no_reply(bus, ctl):
    pids = read_pids(bus, ctl, ODD, "position_pid")
    # Boards that do not exist, and the broadcast id, go unnoticed.
    assert ctl.sync_write_position_pid([9, 254], [types.SimpleNamespace(**pids)] * 2) is None
    assert bus.frames() == [WIRE.sync_write(32, 12, [(9, ODD), (254, ODD)])]
    assert ctl.ping(1) is True
