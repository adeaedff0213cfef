"""Texts the module raises, and the checks every test file makes with them."""
import pytest

RANGE_TEXT = "out of range integral type conversion attempted"
NOT_AN_INT = "'float' object cannot be interpreted as an integer"
C_LONG = "Python int too large to convert to C long"
TIMED_OUT = "Operation timed out"


def too_long(count, allowed):
    return f"packet too long: {count} parameter bytes, the protocol allows {allowed}"


def refused(bus, call, error, text=None):
    """The call raises exactly `error` (with exactly `text` when given) and nothing reaches
    the bus; gives the error's text."""
    with pytest.raises(error) as info:
        call()
    assert type(info.value) is error
    if text is not None:
        assert str(info.value) == text
    assert bus.frames() == []
    text = str(info.value)
    del info   # the error's traceback holds this frame: no cycle left to keep the call's objects
    return text


def settle(bus):
    """Wait until every reply the bus has sent lies in the client's input queue.

    After a failed status read the rest of the replies may still be on their way through
    the pty; the filler queued behind them arrives last, so once it is there they are too,
    and the next request's drain discards them all.
    """
    bus.stale(bytes(16))
