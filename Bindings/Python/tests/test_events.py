# OnCapture through framelynx.connect: counted on the connecting thread while it serves messages,
# none after Stop or after the connection is closed; a failing handler's exception comes back.
import threading

import pytest

import framelynx

RATE = 30


class Counter:
    def __init__(self):
        self.count = 0
        self.threads = set()

    def OnCapture(self):
        self.count += 1
        self.threads.add(threading.get_ident())


def test_events_over_two_seconds_and_none_after_stop(capture):
    handler = Counter()
    with framelynx.connect(capture, handler):
        assert capture.Start(0, 320, 240, RATE, False) == 0
        begin = capture.captureCurrentTime
        framelynx.pump(2.0)
        frames = capture.GetCurrentArray(0, None)[1]
        assert capture.Stop() == 0
        # At most one event per stored frame; at least a good share of them on a loaded machine.
        assert RATE <= handler.count <= frames, (handler.count, frames, begin)
        assert handler.threads == {threading.get_ident()}
        handler.count = 0
        framelynx.pump(0.5)
        assert handler.count == 0


def test_a_closed_connection_gets_nothing(capture):
    handler = Counter()
    connection = framelynx.connect(capture, handler)
    connection.close()
    connection.close()
    assert capture.Start(0, 320, 240, RATE, False) == 0
    framelynx.pump(0.5)
    assert handler.count == 0


def test_a_failing_handler_raises_from_pump(capture):
    class Failing:
        def OnCapture(self):
            raise RuntimeError("handler failed")

    with framelynx.connect(capture, Failing()):
        assert capture.Start(0, 320, 240, RATE, False) == 0
        with pytest.raises(RuntimeError, match="handler failed"):
            framelynx.pump(5.0)


def test_a_handler_without_the_method_is_left_alone(capture):
    with framelynx.connect(capture, object()):
        assert capture.Start(0, 320, 240, RATE, False) == 0
        framelynx.pump(0.3)
