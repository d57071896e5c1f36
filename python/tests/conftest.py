import os

import numpy as np
import pytest
import soundfile

import qvhost

RATE = 44100


def burst(seconds, channels=2, seed=0):
    """Noise with a decaying envelope, (channels, frames) float32, deterministic."""
    frames = int(seconds * RATE)
    rng = np.random.default_rng(seed)
    envelope = np.exp(-4.0 * np.arange(frames) / RATE)
    return (0.5 * envelope * rng.uniform(-1, 1, (channels, frames))).astype(np.float32)


def write_sound(path, audio, subtype="FLOAT"):
    soundfile.write(path, audio.T, RATE, subtype=subtype)
    return path


@pytest.fixture
def fx():
    return qvhost.load()


@pytest.fixture(scope="session")
def qvhost_bin():
    return os.environ.get("QVHOST_BIN", "qvhost")
