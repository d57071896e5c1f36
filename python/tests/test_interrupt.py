"""Ctrl-C in a long call raises KeyboardInterrupt at once, as the command line stops at once,
and leaves no output behind."""
import os
import signal
import threading
import time

import numpy as np
import pytest

import qvhost
import qvhost.batch
from qvhost.augment import Reverb
from conftest import RATE, burst, write_sound

# Each call below renders minutes of sound; the interrupt comes well before its end.
DELAY = 0.3
# Generous: "at once" against the seconds each call would still take.
PROMPT = 1.0


def interrupted_after(call):
    """Seconds from SIGINT to KeyboardInterrupt."""
    sent = []

    def interrupt():
        time.sleep(DELAY)
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    thread = threading.Thread(target=interrupt)
    thread.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            call()
        return time.monotonic() - sent[0]
    finally:
        thread.join()


@pytest.fixture
def short_input(tmp_path):
    return write_sound(tmp_path / "in.wav", burst(0.1))


def test_every_long_call_stops_at_once_and_writes_nothing(tmp_path, short_input):
    impulse = np.zeros((2, RATE), np.float32)
    impulse[:, 0] = 1.0
    response = tmp_path / "response.wav"
    fx = qvhost.load(preset="long wash")
    write_sound(response, fx.process(impulse, RATE, tail=9.0))
    out = tmp_path / "out.wav"
    several = [write_sound(tmp_path / f"in{k}.wav", burst(0.1, seed=k)) for k in range(3)]
    calls = {
        "render_file": lambda: qvhost.render_file(qvhost.DEFAULT_EFFECT, short_input, out,
                                                  tail=6000),
        "process": lambda: fx.process(impulse, RATE, tail=3000),
        "fit": lambda: qvhost.fit(match=response),
        "batch": lambda: qvhost.batch.render_files(several, tmp_path / "batch", {"tail": 6000},
                                                   jobs=2),
        "augment": lambda: Reverb(t30=(1.0, 2.0), tail=3000.0, seed=1)(impulse[:, :1600], RATE),
    }
    for name, call in calls.items():
        assert interrupted_after(call) < PROMPT, name
    assert not out.exists()
    assert os.listdir(tmp_path / "batch") == []
    # The stream starts anew after an interrupted process: the next call renders as usual.
    assert np.array_equal(fx.process(impulse, RATE), qvhost.load(preset="long wash").process(
        impulse, RATE))
