# Frames as numpy views of the component's arrays: upright, equal to the camera's own picture,
# refilled in place, and alive after the object that made them is gone.
import gc
import os
import subprocess

import numpy

import framelynx
from conftest import DEADLINE_SECONDS, wait_for_frame

WIDTH, HEIGHT = 640, 480
CELL = 8  # stamp cell width in pixels at this size


def stamp(row):
    """The sequence number in a row's 32 black and white cells, most significant bit first."""
    bits = row[CELL // 2::CELL, :3][:32].mean(axis=1) > 127
    return int("".join("1" if bit else "0" for bit in bits), 2)


def camera_picture(sequence):
    """The 24-bit camera's frame `sequence` as it stores it: rows bottom-up, B, G, R."""
    raw = subprocess.run([os.environ["CAMERA_FRAME"], str(sequence), str(WIDTH), str(HEIGHT)],
                         capture_output=True, check=True, timeout=DEADLINE_SECONDS).stdout
    return numpy.frombuffer(raw, numpy.uint8).reshape(HEIGHT, WIDTH, 3)


def test_a_frame_is_an_upright_view_of_the_cameras_picture(capture):
    assert capture.Start(0, WIDTH, HEIGHT, 30, False) == 0
    index, time, image = wait_for_frame(capture)
    assert index > 0
    assert 0 <= framelynx.tick_count() - time < DEADLINE_SECONDS * 1000
    assert image.shape == (HEIGHT, WIDTH, 4) and image.dtype == numpy.uint8
    assert image.strides == (-WIDTH * 4, 4, 1)  # the array's last row first: no copy
    assert not image.flags.owndata

    sequence = stamp(image[0])
    assert all(stamp(image[row]) == sequence for row in (1, HEIGHT // 2, HEIGHT - 1))
    picture = camera_picture(sequence)
    numpy.testing.assert_array_equal(image[0, :, :3], picture[HEIGHT - 1])  # the top line
    numpy.testing.assert_array_equal(image[:, :, :3], picture[::-1])


def test_the_same_array_is_refilled(capture):
    assert capture.Start(0, WIDTH, HEIGHT, 30, False) == 0
    index, _, image = wait_for_frame(capture)
    first = stamp(image[0])
    next_index, _, refilled = wait_for_frame(capture, index, image)
    assert refilled is image
    assert next_index > index
    assert stamp(image[0]) != first
    assert stamp(image[HEIGHT - 1]) == stamp(image[0])
    # No newer frame than the one just read: Result 1, the array as it was.
    result, same_index, _, same = capture.GetCurrentArray(2**31 - 1, image)
    assert (result, same_index, same is image) == (1, 2**31 - 1, True)


def test_an_array_of_the_callers_own_is_copied_and_filled(capture):
    assert capture.Start(0, WIDTH, HEIGHT, 30, False) == 0
    own = numpy.zeros((HEIGHT, WIDTH, 4), numpy.uint8)
    _, _, image = wait_for_frame(capture, 0, own)
    assert image is not own and not own.any()
    assert stamp(image[0]) == stamp(image[HEIGHT - 1])
    numpy.testing.assert_array_equal(image[:, :, :3], camera_picture(stamp(image[0]))[::-1])


def test_a_view_outlives_its_object(capture):
    assert capture.Start(0, WIDTH, HEIGHT, 30, False) == 0
    _, _, image = wait_for_frame(capture)
    top = image[0].copy()
    capture.Stop()
    framelynx.release(capture)
    del capture
    gc.collect()
    numpy.testing.assert_array_equal(image[0], top)
    assert stamp(image[HEIGHT - 1]) == stamp(top)
