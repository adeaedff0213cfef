"""ping(254) on a bus whose servos answer a broadcast ping, as real ones do.

The ping waits for a status that carries id 254; a servo answers with its own id, so the
ping is False, and the statuses of the other servos, left on the line, must not spoil
the next call.
"""
import pytest

import kestrix
from conftest import open_controller
from virtual_bus.protocol import CODECS, PING, hexstr

CLASSES = [(kestrix.Xl330PyController, "2"), (kestrix.Xl320PyController, "2"),
           (kestrix.AxPyController, "1"), (kestrix.MxPyController, "1"),
           (kestrix.Vantor2dFocPyController, "1"),
           (kestrix.Sts3215PyController, "feetech")]
FIXTURE = {"2": "bus", "1": "bus1", "feetech": "bus_feetech"}


@pytest.mark.parametrize("cls, protocol", CLASSES, ids=lambda c: getattr(c, "__name__", c))
@pytest.mark.parametrize("first_reply_id, answered", [(None, False), (254, True)])
def test_ping_to_the_broadcast_id_wants_a_reply_from_id_254(request, cls, protocol,
                                                            first_reply_id, answered):
    vb = request.getfixturevalue(FIXTURE[protocol])
    vb.reset(ids=(3, 1, 2))
    if first_reply_id is not None:
        vb.fault("wrong_id", id=1, reply_id=first_reply_id)
    controller = open_controller(cls, vb)
    assert controller.ping(254) is answered
    assert controller.ping(2) is True
    assert vb.frames() == [hexstr(CODECS[protocol].instruction(i, PING)) for i in (254, 2)]
    del controller
