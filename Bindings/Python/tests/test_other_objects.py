# The same client on another registered object, the platform's atl test counter: a read-write
# property, a method with a value, an error object's description, and an event with arguments.
import pytest

import framelynx

COUNTER_CLSID = "{4D0B6E91-E734-4736-BDCF-668B9E589003}"


def test_properties_and_methods():
    counter = framelynx.Dispatch("AtlTest.Counter")
    assert counter.Count == 0
    counter.Count = 5
    assert counter.count == 5
    assert counter.Add(3) == 8
    assert counter.Add("4") == 12
    same_class = framelynx.Dispatch(COUNTER_CLSID)
    assert same_class.Count == 0


def test_errors_carry_the_objects_description_and_the_argument():
    counter = framelynx.Dispatch("AtlTest.Counter")
    counter.Count = 2**31 - 1
    with pytest.raises(framelynx.ComError) as raised:
        counter.Add(1)
    error = raised.value
    assert (error.name, error.sentence) == ("DISP_E_OVERFLOW", "the value does not fit the type")
    assert error.description == "the count would overflow"
    with pytest.raises(framelynx.ComError) as raised:
        counter.Add("many")
    assert (raised.value.name, raised.value.argument) == ("DISP_E_TYPEMISMATCH", 0)


def test_events_with_arguments():
    counter = framelynx.Dispatch("AtlTest.Counter")
    received = []

    class Handler:
        def Changed(self, count, text):
            received.append((count, text))

    with framelynx.connect(counter, Handler()):
        counter.Count = 7
        counter.Notify("seven")
        counter.Notify("")
    counter.Notify("after")
    assert received == [(7, "seven"), (7, "")]
