import os
from pathlib import Path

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


def sound_bytes(path):
    """The file's bytes with the time stamp of a float WAV's PEAK chunk zeroed: libsndfile
    writes the second the file was made there, the only byte that may differ between renders."""
    data = bytearray(Path(path).read_bytes())
    peak = data.find(b"PEAK")
    if peak >= 0:
        data[peak + 12:peak + 16] = bytes(4)
    return bytes(data)


def write_sound(path, audio, subtype="FLOAT"):
    soundfile.write(path, audio.T, RATE, subtype=subtype)
    return path


@pytest.fixture
def fx():
    return qvhost.load()


@pytest.fixture(scope="session")
def fixture_effect():
    """The path of an effect built only to test hosts, by its folder's name."""
    folder = os.environ.get("QV_FIXTURES_DIR")
    if folder is None:
        pytest.skip("QV_FIXTURES_DIR is not set")
    return lambda name: os.path.join(folder, f"{name}.qvx")


@pytest.fixture(scope="session")
def qvhost_bin():
    return os.environ.get("QVHOST_BIN", "qvhost")
