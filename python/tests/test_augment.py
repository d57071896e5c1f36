import hashlib
import multiprocessing
import pickle
import random
import subprocess
import sys

import numpy as np
import pytest

import qvhost
from qvhost import _native
from qvhost.augment import Reverb

RATE = 16000
KEYS = ("reverb-time", "diffusion", "decay", "brightness", "dry-out", "wet-out")


def clips(batch=6, channels=2, seconds=0.25, seed=0):
    rng = np.random.default_rng(seed)
    frames = int(seconds * RATE)
    envelope = np.exp(-20.0 * np.arange(frames) / RATE)
    return (0.3 * envelope * rng.standard_normal((batch, channels, frames))).astype(np.float32)


def digest(audio, labels):
    return hashlib.sha256(np.ascontiguousarray(audio).tobytes() + repr(labels).encode()).hexdigest()


def settings_rows(labels):
    return np.array([[label["settings"][k] for k in KEYS] for label in labels])


def exact(rows, channels, rate=RATE):
    return _native.measure_responses(qvhost.DEFAULT_EFFECT, list(KEYS),
                                     np.ascontiguousarray(rows), float(rate), channels, 4)


def column(name):
    return list(_native.measure_columns()).index(name)


def test_the_same_seed_gives_the_same_bytes_for_any_jobs_chunking_or_process(tmp_path):
    audio = clips(batch=8)
    ranges = dict(t30=(0.5, 2.0), drr_db=(0, 12), edt_ratio=(0.9, 1.05), p=0.75, tail="auto")
    whole = Reverb(seed=7, jobs=1, **ranges)(audio, RATE)
    threads = Reverb(seed=7, jobs=4, **ranges)(audio, RATE)
    chunked = Reverb(seed=7, jobs=3, **ranges)
    first, second = chunked(audio[:3], RATE), chunked(audio[3:], RATE)
    assert digest(*whole) == digest(*threads)
    # Chunks are padded to their own longest tail; each example's frames are its own.
    for k, label in enumerate(whole[1]):
        part, j = (first, k) if k < 3 else (second, k - 3)
        assert part[1][j] == label
        assert np.array_equal(part[0][j][:, :label["frames"]], whole[0][k][:, :label["frames"]])
    script = ("import numpy as np, hashlib, sys; from qvhost.augment import Reverb; "
              "a = np.load(sys.argv[1]); o, l = Reverb(seed=7, **eval(sys.argv[2]))(a, 16000); "
              "print(hashlib.sha256(o.tobytes() + repr(l).encode()).hexdigest())")
    path = tmp_path / "audio.npy"
    np.save(path, audio)
    done = subprocess.run([sys.executable, "-c", script, str(path), repr(ranges)],
                          capture_output=True, text=True, check=True)
    assert done.stdout.strip() == digest(*whole)


def _render_in_child(aug, audio, pipe):
    pipe.send(digest(*aug(audio, RATE, index=0)))


def test_a_forked_child_renders_on_threads_of_its_own():
    # The parent's render threads are not in the child, which inherits the transform as it is.
    audio = clips(batch=6)
    aug = Reverb(t30=(0.3, 1.0), seed=5, jobs=3)
    expected = digest(*aug(audio, RATE, index=0))
    context = multiprocessing.get_context("fork")
    ours, theirs = context.Pipe()
    child = context.Process(target=_render_in_child, args=(aug, audio, theirs))
    child.start()
    try:
        assert ours.poll(120), "the child's render did not finish"
        assert ours.recv() == expected
    finally:
        child.join(10)
        if child.is_alive():
            child.kill()


def test_an_example_is_keyed_by_its_index_alone():
    audio = clips(batch=5)
    aug = Reverb(t30=(0.3, 2.0), seed=3)
    all_five, labels = aug(audio, RATE, index=10)
    alone, label = Reverb(t30=(0.3, 2.0), seed=3)(audio[2], RATE, index=12)
    assert np.array_equal(all_five[2], alone) and labels[2] == label
    again = Reverb(t30=(0.3, 2.0), seed=3)(audio, RATE, index=[14, 13, 12, 11, 10])
    assert again[1][2] == labels[2] and again[1][0]["settings"] == labels[4]["settings"]
    other = Reverb(t30=(0.3, 2.0), seed=4)(audio, RATE, index=10)
    assert labels[0]["settings"] != other[1][0]["settings"]


@pytest.mark.parametrize("channels, tail", [(1, 0.1), (2, 0.1), (2, "auto"), (1, "none")])
def test_the_batch_renders_what_the_effect_renders_with_the_labelled_settings(channels, tail):
    audio = clips(batch=6, channels=channels)
    out, labels = Reverb(t30=(0.2, 1.0), drr_db=(0, 10), p=0.5, seed=11, tail=tail)(audio, RATE)
    applied = [label["applied"] for label in labels]
    assert any(applied) and not all(applied)
    fx = qvhost.load()
    frames = audio.shape[2]
    for clip, result, label in zip(audio, out, labels):
        length = label["frames"]
        if tail == 0.1:
            assert length == frames + int(0.1 * RATE)
        assert result.shape == (channels, out.shape[2]) and not result[:, length:].any()
        if not label["applied"]:
            assert label["t30_s"] is None
            assert np.array_equal(result[:, :frames], clip) and not result[:, frames:].any()
            continue
        for key, value in label["settings"].items():
            fx[key] = value
        expected = fx.process(clip, RATE, tail=f"{length - frames}f")
        assert np.array_equal(result[:, :length], expected)


def test_the_auto_tail_ends_60_db_under_the_loudest_window_within_its_cap():
    audio = clips(batch=3, channels=2, seconds=0.2)
    out, labels = Reverb(t30=(0.4, 0.8), seed=5, tail="auto")(audio, RATE)
    window = int(0.01 * RATE)
    clip = audio.shape[2]
    for result, label in zip(out, labels):
        frames = label["frames"]
        assert clip < frames <= clip + 2 * max(label["t30_s"], label["edt_s"]) * RATE + 1
        energy = (result.astype(float) ** 2).sum(axis=0)
        loudest = energy[:clip // window * window].reshape(-1, window).mean(axis=1).max()
        tail = energy[clip:frames].reshape(-1, window).mean(axis=1)
        # The first window after the clip that lies 60 dB under the loudest is the last.
        assert tail[-1] <= loudest * 1e-6 and (tail[:-1] > loudest * 1e-6).all()
        assert not result[:, frames:].any()


WIDE = dict(t30=(0.2, 8.0), t30_scale="log", drr_db=(1, 15), brightness=(2, 25),
            diffusion=(30, 80))


# The effect's own T30 jumps by up to 4 % between Reverb Times 2 % apart (the delay lines'
# whole-sample lengths), which a calibration follows only on average: a few labels in a thousand
# land just past 5 %, and the early energy behind C50 and C80 jumps more.
@pytest.mark.parametrize("channels, ranges", [
    (2, WIDE), (1, WIDE),
    (2, dict(t30=(0.5, 8.0), t30_scale="log", drr_db=(0, 15), edt_ratio=(0.9, 1.05))),
])
def test_labels_are_within_5_percent_of_exact_measures_on_1000_draws(channels, ranges):
    aug = Reverb(seed=29 + channels, **ranges)
    _, labels = aug(np.zeros((1000, channels, 8), np.float32), RATE)
    rows = settings_rows(labels)
    wet = rows.copy()
    wet[:, 4], wet[:, 5] = 0.0, 100.0
    decays = exact(wet, channels)
    whole = exact(rows, channels)
    for name in ("t30_s", "edt_s"):
        error = 100 * np.abs(np.array([label[name] for label in labels]) /
                             decays[:, column(name)] - 1.0)
        assert np.percentile(error, 99) < 5.0 and error.max() < 6.0, name
    for name, within in (("drr_db", 100), ("c80_db", 95), ("c50_db", 95)):
        error = np.abs(np.array([label[name] for label in labels]) - whole[:, column(name)])
        assert np.percentile(error, within) < 1.0 and error.max() < 4.0, name


@pytest.mark.parametrize("rate", [8000, 22050, 24000, 44100, 48000])
def test_every_shipped_rate_labels_its_own_renders(rate):
    _, labels = Reverb(seed=rate, **WIDE)(np.zeros((100, 2, 8), np.float32), rate)
    rows = settings_rows(labels)
    rows[:, 4], rows[:, 5] = 0.0, 100.0
    truth = exact(rows, 2, rate)[:, column("t30_s")]
    error = 100 * np.abs(np.array([label["t30_s"] for label in labels]) / truth - 1.0)
    assert error.max() < 6.0


def test_drawn_t30_covers_the_asked_range_uniformly_in_t30_or_log_t30():
    silent = np.zeros((2000, 1, 8), np.float32)
    for scale, transform in (("linear", lambda t: t), ("log", np.log)):
        _, labels = Reverb(t30=(0.5, 4.0), t30_scale=scale, seed=1)(silent, RATE)
        t30 = transform(np.array([label["t30_s"] for label in labels]))
        lo, hi = transform(0.5), transform(4.0)
        shares = np.histogram(t30, bins=10, range=(lo, hi))[0] / len(t30)
        assert t30.min() >= lo - 0.03 * (hi - lo) and t30.max() <= hi + 0.03 * (hi - lo)
        assert shares.min() > 0.07 and shares.max() < 0.13, (scale, shares)


def test_drawing_never_touches_the_global_random_states():
    np.random.seed(123)
    random.seed(123)
    numpy_state, python_state = np.random.get_state(), random.getstate()
    audio = clips(batch=2)
    for seed in (None, 5, np.random.default_rng(5)):
        Reverb(t30=(0.3, 1.0), p=0.5, seed=seed, tail="auto")(audio, RATE)
    after = np.random.get_state()
    assert random.getstate() == python_state
    assert all(np.array_equal(a, b) if isinstance(a, np.ndarray) else a == b
               for a, b in zip(numpy_state, after))
    # Nor is drawing led by them.
    np.random.seed(1)
    one = Reverb(t30=(0.3, 1.0), seed=5)(audio, RATE)
    np.random.seed(2)
    assert digest(*one) == digest(*Reverb(t30=(0.3, 1.0), seed=5)(audio, RATE))


def test_a_transform_pickles_as_its_settings_and_goes_on_where_it_was():
    audio = clips(batch=2)
    aug = Reverb(t30=(0.3, 1.0), drr_db=(0, 6), diffusion=(50, 80), seed=9, tail=0.05)
    aug(audio, RATE)
    copy = pickle.loads(pickle.dumps(aug))
    assert digest(*copy(audio, RATE)) == digest(*aug(audio, RATE))
    assert len(pickle.dumps(aug)) < 1000
    # Without a seed every copy draws fresh entropy, so copies never repeat each other.
    unseeded = Reverb(t30=(0.3, 1.0))
    a, b = pickle.loads(pickle.dumps(unseeded)), pickle.loads(pickle.dumps(unseeded))
    assert a(audio, RATE)[1][0]["settings"] != b(audio, RATE)[1][0]["settings"]


@pytest.mark.parametrize("make, words", [
    (lambda: Reverb(t30=(0.3, 1.0))(np.zeros((2, 100)), RATE), "float32"),
    (lambda: Reverb(t30=(0.3, 1.0))(np.zeros(100, np.float32), RATE), "shape"),
    (lambda: Reverb(t30=(0.3, 1.0))(np.zeros((1, 3, 100), np.float32), RATE), "3 channels"),
    (lambda: Reverb(t30=(0.3, 1.0))(np.zeros((2, 0), np.float32), RATE), "no samples"),
    (lambda: Reverb(t30=(0.3, 1.0))(np.zeros((0, 1, 9), np.float32), RATE), "no samples"),
    (lambda: Reverb(t30=(0.3, 1.0))([[0.0]], RATE), "numpy array"),
    (lambda: Reverb(t30=(0.3, 1.0))(np.zeros((1, 9), np.float32), 44100.5), "whole number"),
    (lambda: Reverb(t30=(0.3, 1.0), p=1.5), "probability"),
    (lambda: Reverb(t30=(0.3, 1.0), p=-0.1), "probability"),
    (lambda: Reverb(t30=(1.0, 0.3)), "above the high end"),
    (lambda: Reverb(t30=(0.0, 1.0)), "above 0"),
    (lambda: Reverb(t30=(0.3, float("nan"))), "finite"),
    (lambda: Reverb(t30=(0.3, 1.0), brightness=(5, 50)), "2 to 25"),
    (lambda: Reverb(t30=(0.3, 1.0), diffusion=(10, 60)), "30 to 80"),
    (lambda: Reverb(t30=(0.3, 1.0), decay=(10, 20)), "unknown range 'decay'"),
    (lambda: Reverb(t30=(0.3, 1.0), tail="long"), "tail"),
    (lambda: Reverb(t30=(0.3, 1.0), seed=1.5), "seed"),
    (lambda: Reverb(t30=(0.3, 1.0), tail=1e6)(np.zeros((1, 9), np.float32), RATE), "at most"),
    (lambda: Reverb(t30=(0.3, 1.0), jobs=0), "jobs"),
    (lambda: Reverb(t30=(0.001, 1.0))(np.zeros((1, 9), np.float32), RATE), "reaches T30"),
    (lambda: Reverb(t30=(0.3, 50.0))(np.zeros((1, 9), np.float32), RATE), "to 30 s"),
    (lambda: Reverb(t30=(1.0, 2.0), edt_ratio=(0.1, 0.2))(np.zeros((1, 9), np.float32), RATE),
     "no Decay gives EDT/T30"),
    (lambda: Reverb(t30=(0.3, 1.0), drr_db=(-40, 0))(np.zeros((1, 9), np.float32), RATE),
     "ratio goes down to"),
])
def test_bad_input_is_refused_with_a_clear_exception(make, words):
    with pytest.raises((TypeError, ValueError), match=words):
        make()


@pytest.mark.parametrize("bad", [np.nan, np.inf])
def test_a_refused_batch_leaves_the_transform_as_it_was(bad):
    audio = clips(batch=3)
    aug = Reverb(t30=(0.3, 1.0), seed=2)
    spoiled = audio.copy()
    spoiled[1, 0, 5] = bad
    with pytest.raises(ValueError, match="example 1 holds NaN or infinite"):
        aug(spoiled, RATE)
    assert digest(*aug(audio, RATE)) == digest(*Reverb(t30=(0.3, 1.0), seed=2)(audio, RATE))


def test_per_batch_draws_one_setting_for_the_whole_batch():
    _, labels = Reverb(t30=(0.3, 3.0), drr_db=(0, 10), per_example=False, seed=4)(clips(4), RATE)
    assert all(label["settings"] == labels[0]["settings"] for label in labels)


@pytest.fixture
def torch():
    return pytest.importorskip("torch", reason="torch is not installed (Debian's python3-torch)")


def test_a_tensor_comes_back_a_tensor_with_the_arrays_samples(torch):
    audio = clips(batch=2)
    out, labels = Reverb(t30=(0.3, 1.0), seed=8)(torch.from_numpy(audio), RATE)
    expected, expected_labels = Reverb(t30=(0.3, 1.0), seed=8)(audio, RATE)
    assert isinstance(out, torch.Tensor) and out.dtype == torch.float32
    assert np.array_equal(out.numpy(), expected) and labels == expected_labels
    with pytest.raises(TypeError, match="float32"):
        Reverb(t30=(0.3, 1.0))(torch.zeros((1, 9), dtype=torch.float64), RATE)


class Clips:
    """A data set whose items are keyed by their index, as a reproducible pipeline keys them."""

    def __init__(self, aug, audio):
        self.aug, self.audio = aug, audio

    def __len__(self):
        return len(self.audio)

    def __getitem__(self, i):
        out, label = self.aug(self.audio[i], RATE, index=i)
        return out, label["t30_s"]


class UnkeyedClips(Clips):
    def __getitem__(self, i):
        return self.aug(self.audio[i], RATE)[1]["t30_s"]


def test_dataloader_workers_give_what_one_process_gives(torch):
    from torch.utils.data import DataLoader
    audio = clips(batch=8, seconds=0.1)
    aug = Reverb(t30=(0.3, 1.0), seed=12, jobs=1)
    here = [item for item in DataLoader(Clips(aug, audio), batch_size=None, num_workers=0)]
    there = [item for item in DataLoader(Clips(aug, audio), batch_size=None, num_workers=2)]
    for (a, t30_a), (b, t30_b) in zip(here, there):
        assert torch.equal(a, b) and t30_a == t30_b
    # Unkeyed, the workers' counts interleave: no two workers draw the same examples.
    unkeyed = list(DataLoader(UnkeyedClips(aug, audio), batch_size=None, num_workers=2))
    assert len(set(unkeyed)) == len(unkeyed)
