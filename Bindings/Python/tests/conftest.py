# The framelynx tests run through the registered servers, as any Python user meets them. Each test
# process gets a platform installation of its own (a fresh prefix: registry database and named
# kernel objects), removed when the process ends, unless FLX_PREFIX is set already; Framelynx.so
# and the atl test server are registered into it by flx-regsvr, a process of its own.
import atexit
import os
import shutil
import subprocess
import tempfile

import pytest

if "FLX_PREFIX" not in os.environ:
    _prefix = tempfile.mkdtemp(prefix="flx-test-")
    os.environ["FLX_PREFIX"] = _prefix
    atexit.register(shutil.rmtree, _prefix, True)

# Registration, and each wait for frames, has this long; a hang fails with a message.
DEADLINE_SECONDS = 20


def _register(module):
    run = subprocess.run([os.environ["FLX_REGSVR"], module], capture_output=True, text=True,
                         timeout=DEADLINE_SECONDS)
    assert run.returncode == 0, run.stdout + run.stderr


@pytest.fixture(scope="session", autouse=True)
def registered():
    _register(os.environ["FRAMELYNX_MODULE"])
    _register(os.environ["ATL_TEST_SERVER"])


@pytest.fixture
def capture():
    import framelynx
    cap = framelynx.Dispatch("Framelynx.VideoCapture")
    yield cap
    try:
        cap.Stop()
    except ValueError:
        pass  # the test released it


def wait_for_frame(cap, index=0, image=None):
    """GetCurrentArray until a frame newer than index arrives, serving messages meanwhile."""
    import framelynx
    deadline = framelynx.tick_count() + DEADLINE_SECONDS * 1000
    while framelynx.tick_count() < deadline:
        result, new_index, time, new_image = cap.GetCurrentArray(index, image)
        if result == 0:
            return new_index, time, new_image
        framelynx.pump(0.01)
    pytest.fail("no frame within %d s" % DEADLINE_SECONDS)
