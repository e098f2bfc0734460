# Members by name through IDispatch and the type information: names in any case, property
# defaults, arguments converted by the object, errors as ComError, and the object's thread.
import threading

import pytest

import framelynx
from conftest import wait_for_frame


def test_member_names_in_any_case(capture):
    for name in ("GetDriverCount", "getdrivercount", "GETDRIVERCOUNT"):
        assert getattr(capture, name)() == 6
    for name in ("captureWidth", "CAPTUREWIDTH", "capturewidth"):
        assert getattr(capture, name) == 320
    assert capture.get_captureWidth() == 320
    assert capture.GET_CAPTUREHEIGHT() == 240
    assert capture.GetDriverName(0) == "Virtual Camera (24-bit RGB)"
    assert "Start" in dir(capture)
    with pytest.raises(AttributeError):
        capture.NoSuchMember


def test_defaults_before_any_start(capture):
    assert (capture.captureDriverNum, capture.captureWidth, capture.captureHeight,
            capture.captureFramesRate) == (0, 320, 240, 30)
    assert capture.captureOverlay is True
    assert capture.eventEnabled is True
    assert capture.IsStarted() is False
    assert capture.captureCurrentTime == 0


def test_the_one_writable_property(capture):
    capture.eventEnabled = False
    assert capture.eventEnabled is False
    capture.put_eventEnabled(True)
    assert capture.get_eventEnabled() is True
    with pytest.raises(framelynx.ComError) as raised:
        capture.captureWidth = 640
    assert raised.value.name == "DISP_E_BADPARAMCOUNT"


def test_start_with_a_string_for_a_number(capture):
    assert capture.Start(0, "352", 288, 30.0, False) == 0
    assert capture.IsStarted() is True
    assert (capture.captureWidth, capture.captureHeight) == (352, 288)
    _, _, image = wait_for_frame(capture)
    assert image.shape == (288, 352, 4)
    assert capture.Stop() == 0
    assert capture.IsStarted() is False


def test_a_refused_argument_raises_with_its_position(capture):
    with pytest.raises(framelynx.ComError) as raised:
        capture.Start(0, "wide", 240, 30, False)
    error = raised.value
    assert (error.code, error.name, error.sentence) == (0x80020005, "DISP_E_TYPEMISMATCH", "type mismatch")
    assert error.argument == 1
    assert "Start" in str(error) and "argument 1" in str(error)
    # Image (the second argument of the call) must be a byte array.
    with pytest.raises(framelynx.ComError) as raised:
        capture.GetCurrentArray(0, "not an array")
    assert raised.value.argument == 1
    with pytest.raises(framelynx.ComError) as raised:
        capture.GetDriverName(99)
    assert (raised.value.name, raised.value.argument) == ("E_FAIL", None)
    with pytest.raises(TypeError):
        capture.GetDriverName(0, 1)


def test_unknown_classes():
    with pytest.raises(framelynx.ComError) as raised:
        framelynx.Dispatch("Framelynx.NoSuchClass")
    assert raised.value.name == "CO_E_CLASSSTRING"
    with pytest.raises(framelynx.ComError) as raised:
        framelynx.Dispatch("{00000000-0000-0000-0000-00000000BEEF}")
    assert raised.value.name == "REGDB_E_CLASSNOTREG"


def test_a_released_object_raises(capture):
    framelynx.release(capture)
    with pytest.raises(ValueError):
        capture.GetDriverCount()
    with pytest.raises(ValueError):
        capture.captureWidth
    assert "released" in repr(capture)


def test_another_thread_raises_and_has_its_own_apartment(capture):
    outcome = {}

    def other():
        try:
            capture.GetDriverCount()
        except framelynx.ComError as error:
            outcome["foreign"] = error.name
        # The thread's own object works in the thread's own apartment; dropped there.
        own = framelynx.Dispatch("Framelynx.VideoCapture")
        outcome["own"] = own.GetDriverCount()
        # Dropped here, released later on the main thread.
        outcome["object"] = framelynx.Dispatch("AtlTest.Counter")
        del own

    thread = threading.Thread(target=other)
    thread.start()
    thread.join()
    assert outcome["foreign"] == "RPC_E_WRONG_THREAD"
    assert outcome["own"] == 6
    with pytest.raises(framelynx.ComError):
        outcome["object"].Count
    del outcome["object"]  # a foreign object dropped here: its apartment is gone, nothing crashes
    assert capture.GetDriverCount() == 6
