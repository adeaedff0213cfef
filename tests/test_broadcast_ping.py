"""ping(254) on a bus whose servos answer a broadcast ping, as real ones do.

The ping waits for a status that carries id 254; a servo answers with its own id, so the
ping is False, and the statuses of the other servos, left on the line, must not spoil
the next call.
"""
import pytest

from conftest import open_controller
from models import MODELS


@pytest.fixture(params=MODELS, ids=str)
def model(request):
    return request.param


@pytest.mark.parametrize("first_reply_id, answered", [(None, False), (254, True)])
def test_ping_to_the_broadcast_id_wants_a_reply_from_id_254(bus, model, first_reply_id,
                                                            answered):
    bus.reset(ids=(3, 1, 2))
    if first_reply_id is not None:
        bus.fault("wrong_id", id=1, reply_id=first_reply_id)
    controller = open_controller(model.cls, bus)
    assert controller.ping(254) is answered
    assert controller.ping(2) is True
    assert bus.frames() == [model.wire.ping(254), model.wire.ping(2)]
    del controller
