"""Reverberation for training data: seeded, batched, with acoustic labels.

    aug = qvhost.augment.Reverb(t30=(0.3, 1.5), drr_db=(-3, 12), seed=1)
    wet, labels = aug(batch, 16000)        # batch: (batch, channels, frames) float32
    labels[0]["t30_s"], labels[0]["settings"]

Each example's settings are drawn from acoustic targets (T30, the direct-to-reverberant ratio,
optionally EDT/T30, Brightness, Diffusion) through a calibration measured once per sample rate,
and its labels are what those settings measure. The batch renders on C++ threads without the
GIL, each clip a fresh stream of the effect. The seed is the only source of randomness, and
example n of a seed is the same whatever the threads, the batches or the process.
"""

import math
import numbers
import os
import threading
import warnings

import numpy as np

from .. import DEFAULT_EFFECT, _native
from . import _calibration, _draws, _settings

__all__ = ["Reverb", "reachable_t30"]

# Where the labels follow the effect: at higher Brightness, and at Diffusion outside these, the
# effect's own T30 and EDT jump by 5 to 25 % between Reverb Times 0.5 % apart (the delay lines'
# whole-sample lengths), so no calibration labels them within 5 %.
_RANGES = {"edt_ratio": (0.05, 20.0), "brightness": (2.0, 25.0), "diffusion": (30.0, 80.0)}
_COLUMN = {"apply": 0, "t30": 1, "drr_db": 2, "edt_ratio": 3, "brightness": 4, "diffusion": 5}
_TAILS = ("none", "auto")
# tail="auto" renders at most this many times the example's longer decay time past the clip.
AUTO_TAIL_DECAYS = 2.0
AUTO_TAIL_LONGEST_S = 60.0

_STREAM_FRAMES = (1 << 31) - 1  # what one stream of the effect holds
_calibrations = {}
_calibrations_lock = threading.Lock()


def _calibration_for(rate):
    """The calibration of `rate`: shipped, or measured here once per process (a minute or more)."""
    with _calibrations_lock:
        if rate not in _calibrations:
            if os.path.exists(_calibration.table_path(rate)):
                _calibrations[rate] = _calibration.Calibration.load(rate)
            else:
                warnings.warn(f"qvhost.augment: no calibration shipped for {rate} Hz; measuring "
                              f"one now (docs/augment-calibration.py ships one)", stacklevel=3)
                _calibrations[rate] = _calibration.Calibration(
                    rate, {c: _calibration.measure_table(rate, c) for c in (1, 2)})
        return _calibrations[rate]


def _cores():
    """The cores this process may run on (a container or taskset may allow fewer than exist)."""
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def _is_number(value):
    return isinstance(value, numbers.Real) and not isinstance(value, bool)


def _range(name, value, bounds=None, why=""):
    """(lo, hi) from a pair or one number, finite and in order; None stays None."""
    if value is None:
        return None
    pair = (value, value) if _is_number(value) else value
    try:
        lo, hi = pair
    except (TypeError, ValueError):
        raise TypeError(f"{name} must be (low, high) or a number, not {value!r}") from None
    if not (_is_number(lo) and _is_number(hi)):
        raise TypeError(f"{name} must be (low, high) numbers, not {value!r}")
    lo, hi = float(lo), float(hi)
    if not (math.isfinite(lo) and math.isfinite(hi)):
        raise ValueError(f"{name} must be finite, not {value!r}")
    if lo > hi:
        raise ValueError(f"{name}: the low end {lo:g} is above the high end {hi:g}")
    if bounds and not (bounds[0] <= lo and hi <= bounds[1]):
        raise ValueError(f"{name} {(lo, hi)} is outside what the labels follow: "
                         f"{bounds[0]:g} to {bounds[1]:g}{why}")
    return lo, hi


def _sample_rate(value):
    if not _is_number(value):
        raise TypeError(f"the sample rate must be a number of Hz, not {type(value).__name__}")
    if not (1 <= value <= 768000) or value != math.floor(value):
        raise ValueError(f"the sample rate must be a whole number of Hz, 1 to 768000, not {value!r}")
    return int(value)


def reachable_t30(sample_rate, channels=2, brightness=_settings.DEFAULT_BRIGHTNESS,
                  diffusion=_settings.DEFAULT_DIFFUSION, decay=_settings.DEFAULT_DECAY):
    """The T30 range (s) the calibration reaches at these sliders, over Reverb Time."""
    calibration = _calibration_for(_sample_rate(sample_rate))
    b = np.array([float(brightness)])
    share = np.array([float(decay)]) / _settings.decay_limit(b)
    lo, hi = _settings.reachable(calibration, channels, b, np.array([float(diffusion)]), share)
    return float(lo[0]), float(hi[0])


class Reverb:
    """Draws settings per example (or per batch) from acoustic targets and reverberates.

    t30=(lo, hi): broadband T30 of the reverberation in seconds, uniform in T30 or, with
    t30_scale="log", in log T30. drr_db=(lo, hi): direct-to-reverberant ratio in dB, set by Dry
    Out against Wet Out (their sum 100); None keeps their defaults. p: the probability that an
    example is reverberated (the rest stay dry). per_example=False draws once per call. seed: an
    integer, a numpy.random.Generator (one 64-bit key is drawn from it here) or None (fresh
    entropy, not reproducible). tail: "none" (the input's length), seconds, or "auto" (until the
    reverberation has fallen 60 dB below the output's loudest 10 ms, at most twice the longer of
    T30 and EDT, at most 60 s; a batch is padded with silence to its longest). jobs: threads
    (default one per core). More ranges: edt_ratio=(lo, hi) (EDT/T30, set by Decay),
    brightness=(lo, hi) and diffusion=(lo, hi) in %; a number holds one value.
    """

    def __init__(self, t30, drr_db=None, p=1.0, per_example=True, seed=None, tail="none",
                 jobs=None, *, t30_scale="linear", **more_ranges):
        unknown = sorted(set(more_ranges) - set(_RANGES))
        if unknown:
            raise TypeError(f"Reverb() got an unknown range {unknown[0]!r} "
                            f"(ranges: t30, drr_db, {', '.join(_RANGES)})")
        self._t30 = _range("t30", t30)
        if self._t30 is None:
            raise TypeError("t30 must be (low, high) seconds")
        if self._t30[0] <= 0:
            raise ValueError(f"t30 must be above 0 s, not {t30!r}")
        if t30_scale not in ("linear", "log"):
            raise ValueError(f"t30_scale must be 'linear' or 'log', not {t30_scale!r}")
        self._t30_scale = t30_scale
        self._drr = _range("drr_db", drr_db)
        self._more = {name: _range(name, more_ranges.get(name), _RANGES[name],
                                   " (beyond, the effect's own decay times jump by 5 to 25 % "
                                   "between neighbouring Reverb Times)" if name != "edt_ratio"
                                   else "")
                      for name in _RANGES}
        if not _is_number(p) or not 0.0 <= p <= 1.0:
            raise ValueError(f"p must be a probability, 0 to 1, not {p!r}")
        self._p = float(p)
        if not isinstance(per_example, (bool, np.bool_)):
            raise TypeError(f"per_example must be True or False, not {per_example!r}")
        self._per_example = bool(per_example)
        self._tail = self._checked_tail(tail)
        if jobs is not None and (not isinstance(jobs, numbers.Integral) or jobs < 1):
            raise ValueError(f"jobs must be a whole number of threads, 1 or more, not {jobs!r}")
        self._jobs = None if jobs is None else int(jobs)
        if seed is None:
            self._key, self._fresh = int(np.random.SeedSequence().generate_state(1, np.uint64)[0]), True
        elif isinstance(seed, np.random.Generator):
            self._key, self._fresh = int(seed.integers(0, 1 << 64, dtype=np.uint64)), False
        elif isinstance(seed, numbers.Integral) and not isinstance(seed, bool):
            self._key, self._fresh = _draws.key_of(int(seed)), False
        else:
            raise TypeError(f"seed must be an integer, a numpy.random.Generator or None, "
                            f"not {type(seed).__name__}")
        self._next = 0
        self._setup()

    @staticmethod
    def _checked_tail(tail):
        if isinstance(tail, str):
            if tail not in _TAILS:
                raise ValueError(f"tail must be 'none', 'auto' or seconds, not {tail!r}")
            return tail
        if not _is_number(tail) or not 0 <= tail < math.inf:
            raise ValueError(f"tail must be 'none', 'auto' or 0 or more seconds, not {tail!r}")
        return float(tail)

    def _setup(self):
        self._lock = threading.Lock()
        self._renderer = None
        self._checked = set()

    # Settings only: the renderer's threads and effects are made again where it is unpickled.
    # A transform without a seed draws fresh entropy there, so copies never repeat each other.
    def __getstate__(self):
        state = {k: v for k, v in self.__dict__.items()
                 if k not in ("_lock", "_renderer", "_checked")}
        return state

    def __setstate__(self, state):
        self.__dict__.update(state)
        if self._fresh:
            self._key = int(np.random.SeedSequence().generate_state(1, np.uint64)[0])
        self._setup()

    def __repr__(self):
        ranges = "".join(f", {k}={v}" for k, v in self._more.items() if v is not None)
        return (f"Reverb(t30={self._t30}, drr_db={self._drr}, p={self._p}, "
                f"per_example={self._per_example}, tail={self._tail!r}{ranges})")

    def __call__(self, audio, sample_rate, *, index=None):
        """(audio, labels): `audio` float32 (channels, frames) or (batch, channels, frames),
        mono or stereo, a numpy array or a CPU torch tensor (a tensor comes back). `index` keys
        the examples (an int for the first, or one per example): example n of a seed is the
        same anywhere. Without it the transform counts the examples it has seen (in a DataLoader
        worker the worker's number keys them too, so workers never repeat each other)."""
        tensor = _torch_tensor(audio)
        array = tensor.numpy() if tensor is not None else audio
        rate = _sample_rate(sample_rate)
        batch = self._checked_audio(array)
        count = batch.shape[0]
        with self._lock:
            indices = self._indices(index, count)
            settings, measures = self._draw(indices, rate, batch.shape[1])
            tails, auto = self._tails(measures, rate, count)
            if batch.shape[2] + int(tails.max()) > _STREAM_FRAMES:
                raise ValueError(f"tail {self._tail!r}: a clip and its tail may be at most "
                                 f"{_STREAM_FRAMES} frames")
            if self._renderer is None:
                self._renderer = _native.BatchRenderer(DEFAULT_EFFECT)
            ordered = np.ascontiguousarray(settings[:, _order(self._renderer.slider_keys)])
            aside = _LabelsAside(settings, measures, indices)
            try:
                out, lengths = self._renderer.render(batch, ordered, float(rate), tails, auto,
                                                     self._jobs or _cores())
            except BaseException:
                aside.discard()
                raise
            labels = aside.result()
            if index is None:
                self._next += count
        for label, frames in zip(labels, lengths.tolist()):
            label["frames"] = frames
        if np.ndim(array) == 2:
            out, labels = out[0], labels[0]
        if tensor is not None:
            import torch
            out = torch.from_numpy(out)
        return out, labels

    @staticmethod
    def _checked_audio(audio):
        if not isinstance(audio, np.ndarray):
            raise TypeError(f"audio must be a numpy array or a torch tensor, not "
                            f"{type(audio).__name__}")
        if audio.ndim not in (2, 3):
            raise ValueError(f"audio must be (channels, frames) or (batch, channels, frames), "
                             f"not of shape {audio.shape}")
        if audio.dtype != np.float32:
            raise TypeError(f"audio must be float32, not {audio.dtype} (astype(numpy.float32))")
        batch = audio[None] if audio.ndim == 2 else audio
        if batch.shape[1] not in (1, 2):
            raise ValueError(f"audio has {batch.shape[1]} channels; the reverb takes mono or "
                             f"stereo, (channels, frames)")
        if batch.shape[0] == 0 or batch.shape[2] == 0:
            raise ValueError(f"audio of shape {audio.shape} holds no samples")
        # NaN and infinite samples are refused by the renderer, on its threads.
        return np.ascontiguousarray(batch)

    def _indices(self, index, count):
        if index is None:
            first = self._next
            worker = _torch_worker()
            base = np.arange(first, first + count, dtype=np.uint64)
            if worker is not None:
                # Interleaves the workers' counts: worker w of W takes n * W + w.
                base = base * np.uint64(worker[1]) + np.uint64(worker[0])
            return base
        if isinstance(index, numbers.Integral) and not isinstance(index, bool):
            if index < 0:
                raise ValueError(f"index must be 0 or more, not {index}")
            return np.arange(index, index + count, dtype=np.uint64)
        keys = np.asarray(index)
        if keys.shape != (count,) or keys.dtype.kind not in "iu" or (keys < 0).any():
            raise ValueError(f"index must be an int or {count} whole numbers 0 or more")
        return keys.astype(np.uint64)

    def _draw(self, indices, rate, channels):
        """Settings (n, sliders in _SLIDERS order, NaN rows dry) and the measures they label."""
        u = _draws.uniforms(self._key, indices)
        if not self._per_example:
            u = np.repeat(u[:1], len(indices), axis=0)
        count = len(indices)
        lo, hi = self._t30
        t = u[:, _COLUMN["t30"]]
        t30 = (_settings.log_uniform(lo, hi, t) if self._t30_scale == "log"
               else lo + t * (hi - lo))

        def drawn(name, default):
            span = self._drr if name == "drr_db" else self._more[name]
            if span is None:
                return np.full(count, default)
            return span[0] + u[:, _COLUMN[name]] * (span[1] - span[0])

        b = drawn("brightness", _settings.DEFAULT_BRIGHTNESS)
        f = drawn("diffusion", _settings.DEFAULT_DIFFUSION)
        ratio = drawn("edt_ratio", np.nan)
        drr = drawn("drr_db", np.nan)
        calibration = _calibration_for(rate)
        self._check_reachable(calibration, rate, channels)
        ms, decay, share = _settings.solve(calibration, channels, t30, ratio, b, f)
        ms = _calibration.clamp(ms, _settings.SHORTEST_MS, _settings.LONGEST_MS)
        share = _calibration.clamp(share, 0.0, 1.0)
        decay = share * _settings.decay_limit(b)
        rows = calibration.lookup(channels, b, f, share, ms)
        dry, wet, _ = _settings.mix_for_drr(rows, channels, drr)
        measures = _settings.labels(rows, channels, dry, wet)
        settings = np.stack([ms, f, decay, b, dry, wet], axis=1)
        settings[u[:, _COLUMN["apply"]] >= self._p] = np.nan
        return settings, measures

    def _check_reachable(self, calibration, rate, channels):
        """Refuses, before anything is drawn, ranges the effect cannot reach at this rate: on a
        grid over the asked box of T30, Brightness, Diffusion and EDT/T30, with its ends."""
        if (rate, channels) in self._checked:
            return
        axes = []
        for name, default in (("brightness", _settings.DEFAULT_BRIGHTNESS),
                              ("diffusion", _settings.DEFAULT_DIFFUSION),
                              ("edt_ratio", np.nan)):
            span = self._more[name]
            axes.append(np.array([default]) if span is None else np.linspace(*span, 5))
        b, f, ratio = (a.ravel() for a in np.meshgrid(*axes, indexing="ij"))
        where = lambda k: (f"at {rate} Hz, {'stereo' if channels == 2 else 'mono'}, "
                           f"Brightness {b[k]:g} %, Diffusion {f[k]:g} %")
        lo, hi = self._t30
        for t in np.unique(np.geomspace(lo, hi, 5)):
            target = np.full(len(b), t)
            if not np.isnan(ratio).all():
                lowest, highest = _settings.edt_ratio_range(calibration, channels, target, b, f)
                bad = ~((lowest <= ratio) & (ratio <= highest))
                if bad.any():
                    k = int(np.flatnonzero(bad)[0])
                    raise ValueError(f"edt_ratio {self._more['edt_ratio']}: no Decay gives "
                                     f"EDT/T30 {ratio[k]:g} at T30 {t:g} s {where(k)}: it "
                                     f"reaches {lowest[k]:.2f} to {highest[k]:.2f} there")
            ms, decay, share = _settings.solve(calibration, channels, target, ratio, b, f)
            share = np.clip(share, 0.0, 1.0)
            lo, hi = _settings.reachable(calibration, channels, b, f, share)
            bad = ~((lo <= t) & (t <= hi))
            if bad.any():
                k = int(np.flatnonzero(bad)[0])
                raise ValueError(f"t30 {self._t30} s cannot be reached {where(k)}: the effect "
                                 f"reaches T30 {lo[k]:.3g} to {hi[k]:.3g} s there")
            if self._drr is not None:
                rows = calibration.lookup(channels, b, f, share, np.clip(ms, _settings.SHORTEST_MS, _settings.LONGEST_MS))
                lowest = _settings.mix_for_drr(rows, channels, np.full(len(b), np.nan))[2]
                if self._drr[0] < lowest.max():
                    k = int(np.argmax(lowest))
                    raise ValueError(f"drr_db {self._drr} cannot be reached {where(k)}, T30 "
                                     f"{t:g} s: the direct-to-reverberant ratio goes down to "
                                     f"{lowest[k]:.1f} dB there")
        self._checked.add((rate, channels))

    def _tails(self, measures, rate, count):
        if self._tail == "none":
            return np.zeros(count, np.int64), False
        if self._tail == "auto":
            longest = np.fmax(measures["t30_s"], measures["edt_s"])
            seconds = np.minimum(AUTO_TAIL_DECAYS * longest, AUTO_TAIL_LONGEST_S)
            seconds = np.where(np.isnan(seconds), AUTO_TAIL_LONGEST_S, seconds)
            return np.ceil(seconds * rate).astype(np.int64), True
        return np.full(count, round(self._tail * rate), np.int64), False


_SLIDERS = ("reverb-time", "diffusion", "decay", "brightness", "dry-out", "wet-out")


def _order(keys):
    return [_SLIDERS.index(k) for k in keys]


class _LabelsAside:
    """The labels of a batch, made on a thread of their own while the batch renders without the
    GIL; a small batch makes them at once, as a thread would cost more than it saves."""

    _LEAST_EXAMPLES = 32

    def __init__(self, settings, measures, indices):
        self._args, self._labels, self._failure = (settings, measures, indices), None, None
        self._thread = None
        if len(indices) >= self._LEAST_EXAMPLES:
            self._thread = threading.Thread(target=self._make, daemon=True)
            self._thread.start()

    def _make(self):
        try:
            self._labels = _labels(*self._args)
        except BaseException as failure:  # raised again on the caller's thread
            self._failure = failure

    def discard(self):
        if self._thread is not None:
            self._thread.join()

    def result(self):
        if self._thread is None:
            return _labels(*self._args)
        self._thread.join()
        if self._failure is not None:
            raise self._failure
        return self._labels


def _labels(settings, measures, indices):
    """One dict per example, its "frames" still to come; NaN measures (n/a) become None."""
    def listed(values):
        values = np.asarray(values, float)
        return np.where(np.isfinite(values), values, None).tolist()

    rows = settings.tolist()
    t30, edt = listed(measures["t30_s"]), listed(measures["edt_s"])
    bands = listed(measures["bands"])
    levels = [listed(measures[name]) for name in ("c50_db", "c80_db", "drr_db")]
    dry = dict.fromkeys(("settings", "t30_s", "t30_bands_s", "edt_s", "c50_db", "c80_db",
                         "drr_db"))
    labels = []
    for k, (row, index) in enumerate(zip(rows, indices.tolist())):
        label = {"index": index, "applied": row[0] == row[0], "frames": None}
        if label["applied"]:
            label.update(settings=dict(zip(_SLIDERS, row)), t30_s=t30[k],
                         t30_bands_s=dict(zip(_calibration.BAND_HZ, bands[k])), edt_s=edt[k],
                         c50_db=levels[0][k], c80_db=levels[1][k], drr_db=levels[2][k])
        else:
            label.update(dry)
        labels.append(label)
    return labels


def _finite(value):
    return float(value) if np.isfinite(value) else None


def _torch_tensor(audio):
    """The tensor, when `audio` is one (torch stays optional: never imported otherwise)."""
    torch = __import__("sys").modules.get("torch")
    if torch is None or not isinstance(audio, torch.Tensor):
        return None
    if audio.device.type != "cpu":
        raise ValueError(f"audio must be a CPU tensor, not on {audio.device}")
    if audio.dtype != torch.float32:
        raise TypeError(f"audio must be float32, not {audio.dtype}")
    return audio.detach().contiguous()


def _torch_worker():
    """(worker id, workers) inside a torch DataLoader worker, else None."""
    torch = __import__("sys").modules.get("torch")
    if torch is None:
        return None
    info = torch.utils.data.get_worker_info()
    return None if info is None else (info.id, info.num_workers)
