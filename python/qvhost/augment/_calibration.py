"""The calibration: exact measures of the reverb's impulse response on a grid of its sliders, one
table per sample rate and channel count, and their interpolation between the grid points.

Reverb Time runs on a log grid; Decay as a share of the most a setting keeps ringing out at its
Brightness (the limit `qvhost fit` keeps to), so every grid point is a setting that fades.
Decay times are of the reverberation alone (Dry Out 0, Wet Out 100); the energies of that
response give the clarity and direct-to-reverberant ratio of any mix of dry and wet exactly.
"""

import math
import os

import numpy as np

from .. import DEFAULT_EFFECT, _native

REVERB_TIME_MS = np.array([2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 128, 192, 256, 384, 512],
                          float)
DECAY_SHARE = np.array([0, 0.15, 0.3, 0.45, 0.6, 0.7, 0.8, 0.85, 0.9, 0.95, 1.0])
DIFFUSION = np.array([0, 30, 50, 65, 75, 82, 88, 92, 95], float)
BRIGHTNESS = np.array([2, 5, 10, 17, 25, 35, 50, 70, 100], float)
BAND_HZ = (125, 250, 500, 1000, 2000, 4000, 8000)
COLUMNS = ("t30_s", "edt_s") + tuple(f"t30_{hz}_s" for hz in BAND_HZ) + (
    "first_sum", "direct_energy", "energy_50ms", "energy_80ms", "energy", "peak_energy")
# Above this a point is not rendered: it is extrapolated from the one at the shorter Reverb
# Time, in proportion (decay times grow in proportion to Reverb Time there, within 1 %).
LONGEST_MEASURED_S = 40.0
# Each response is rendered this many times its longer decay time at the shorter Reverb Time
# before it, scaled, plus half a second.
RENDERED_DECAYS = 2.5
FIRST_LENGTH_S = 2.0
TABLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tables")
SLIDER_MAX = 5000.0


def clamp(x, lo, hi):
    """np.clip without the checks it makes on every call, which cost more than the clamping
    itself at a batch's sizes."""
    return np.minimum(np.maximum(x, lo), hi)


def decay_limit(brightness):
    """The most Decay (%) is drawn at this Brightness (%): 95, and 5 points under where line 4's
    loop would return all it takes, (1 + c) / (2 (1 - c)) with c Brightness's low-pass pole."""
    t = np.cos(np.asarray(brightness, float) / 100.0 * math.pi) * 2.0 - 4.0
    c = (-t - np.sqrt(t * t - 4.0)) * 0.5
    return np.minimum(95.0, 100.0 * (1.0 + c) / (2.0 * (1.0 - c)) - 5.0)


def table_path(rate):
    return os.path.join(TABLES, f"rate-{int(rate)}.npz")


def measure_table(rate, channels, jobs=None, path=DEFAULT_EFFECT, progress=None):
    """Measures the grid at `rate` for `channels`: an array (brightness, diffusion, decay share,
    reverb time, column) of COLUMNS."""
    renderer_keys = list(_native.BatchRenderer(path).slider_keys)
    shape = (len(BRIGHTNESS), len(DIFFUSION), len(DECAY_SHARE), len(REVERB_TIME_MS))
    table = np.full(shape + (len(COLUMNS),), np.nan)
    b, f, u = np.meshgrid(BRIGHTNESS, DIFFUSION, DECAY_SHARE, indexing="ij")
    decay = u * decay_limit(b)
    values = {"diffusion": f, "decay": decay, "brightness": b, "dry-out": 0.0, "wet-out": 100.0}
    measured_columns = list(_native.measure_columns())
    picks = [measured_columns.index(c) for c in COLUMNS]
    for k, ms in enumerate(REVERB_TIME_MS):
        todo = np.ones(shape[:3], bool)
        lengths = np.full(shape[:3], FIRST_LENGTH_S)
        if k > 0:
            scale = ms / REVERB_TIME_MS[k - 1]
            previous = table[..., k - 1, :]
            longest = np.fmax(previous[..., 0], previous[..., 1])
            todo = ~(longest * scale > LONGEST_MEASURED_S)
            # Decay times in proportion, energies as they were (the response only stretches).
            stretched = previous.copy()
            stretched[..., :2 + len(BAND_HZ)] *= scale
            table[~todo, k, :] = stretched[~todo]
            # Long enough to fall far below the T30 fit's -35 dB: the same measures as a
            # render until it rings out, in less time.
            lengths = np.where(np.isfinite(longest), RENDERED_DECAYS * longest * scale + 0.5,
                               0.0)
        if todo.any():
            rows = np.stack([np.broadcast_to(values[key], shape[:3])[todo] if key != "reverb-time"
                             else np.full(todo.sum(), ms) for key in renderer_keys], axis=1)
            measured = _native.measure_responses(path, renderer_keys, np.ascontiguousarray(rows),
                                                 float(rate), int(channels),
                                                 int(jobs or os.cpu_count() or 1),
                                                 list(lengths[todo]))
            table[todo, k, :] = measured[:, picks]
        if progress:
            progress(k + 1, len(REVERB_TIME_MS))
    return table


# The axes the interpolation is linear on, where the decay times' logarithms are nearly
# straight: a loop's decay time grows as 1 / (1 - its gain), so Decay and Diffusion are taken
# as -log(1 - gain); Brightness and Reverb Time on log scales.
_AXES = (lambda b: np.log(np.asarray(b, float)),
         lambda f: -np.log1p(-np.asarray(f, float) / 100.0),
         lambda share: -np.log1p(-0.95 * np.asarray(share, float)),
         lambda ms: np.log(np.asarray(ms, float)))


class Calibration:
    """The tables of one rate, for mono and stereo, interpolated multilinearly over (Brightness,
    Diffusion, decay share, Reverb Time) on _AXES, of log decay times and log energies."""

    def __init__(self, rate, tables):
        self.rate = rate
        self._grids = tuple(f(g) for f, g in zip(_AXES, (BRIGHTNESS, DIFFUSION, DECAY_SHARE,
                                                          REVERB_TIME_MS)))
        self._values = {channels: self._prepare(table) for channels, table in tables.items()}
        # Flat (grid point, column), and each column apart for the searches that need one:
        # one gather by flat index is several times cheaper than one by four index arrays.
        self._shape = next(iter(self._values.values())).shape[:-1]
        self._flat = {channels: v.reshape(-1, v.shape[-1]) for channels, v in self._values.items()}
        self._columns = {channels: [np.ascontiguousarray(v[:, c:c + 1])
                                    for c in range(v.shape[-1])]
                         for channels, v in self._flat.items()}
        strides = np.cumprod((1,) + self._shape[:0:-1])[::-1]
        self._strides = [int(x) for x in strides]

    @staticmethod
    def _prepare(table):
        """Log decay times, energies as shares of the whole (log for the whole)."""
        with np.errstate(divide="ignore", invalid="ignore"):
            energy = table[..., COLUMNS.index("energy")]
            out = np.empty(table.shape[:-1] + (len(COLUMNS),))
            times = 2 + len(BAND_HZ)
            out[..., :times] = np.log(table[..., :times])
            out[..., times] = table[..., times] / np.sqrt(energy)
            for c in range(times + 1, len(COLUMNS)):
                out[..., c] = table[..., c] / energy
            out[..., COLUMNS.index("energy")] = np.log(energy)
        return out

    @classmethod
    def load(cls, rate):
        with np.load(table_path(rate)) as data:
            return cls(rate, {1: data["mono"].astype(float), 2: data["stereo"].astype(float)})

    def _cells(self, points):
        """Per axis: lower index and weight of each point, the reverb time axis extrapolated
        beyond its end (in proportion, below)."""
        cells = []
        for axis, grid in enumerate(self._grids):
            x = points[axis]
            i = clamp(np.searchsorted(grid, x, side="right") - 1, 0, len(grid) - 2)
            w = (x - grid[i]) / (grid[i + 1] - grid[i])
            if axis < 3:
                w = clamp(w, 0.0, 1.0)
            else:
                w = np.minimum(w, 1.0)
            cells.append((i, w))
        return cells

    def lookup(self, channels, brightness, diffusion, share, reverb_ms, column=None):
        """The interpolated columns (log times, shares, log energy) for each point: (n, columns),
        or (n, 1) of one column."""
        values = self._flat[channels] if column is None else self._columns[channels][column]
        with np.errstate(divide="ignore"):
            log_ms = np.log(np.asarray(reverb_ms, float))
        cells = self._cells((_AXES[0](brightness), _AXES[1](diffusion), _AXES[2](share),
                             np.minimum(log_ms, self._grids[3][-1])))
        # Corners without a measure (a decay too short or too bent to fit) are left out and
        # the others weighed up; with less than half the weight left the point has none.
        total, weights = 0.0, 0.0
        base = sum(i * stride for (i, _), stride in zip(cells, self._strides))
        for corner in range(16):
            offset, weight = 0, 1.0
            for axis in range(4):
                w = cells[axis][1]
                up = (corner >> axis) & 1
                offset += up * self._strides[axis]
                weight = weight * (w if up else 1.0 - w)
            value = values[base + offset]
            if np.isnan(value).any():
                known = np.isfinite(value)
                total = total + np.where(known, weight[:, None] * value, 0.0)
                weights = weights + np.where(known, weight[:, None], 0.0)
            else:
                total = total + weight[:, None] * value
                weights = weights + weight[:, None]
        with np.errstate(invalid="ignore", divide="ignore"):
            result = np.where(weights >= 0.5, total / weights, np.nan)
        # Past the grid's longest Reverb Time decay times grow in proportion to it.
        beyond = np.maximum(log_ms - self._grids[3][-1], 0.0)
        times = 2 + len(BAND_HZ)
        if column is None:
            result[:, :times] += beyond[:, None]
        elif column < times:
            result += beyond[:, None]
        return result

    def curve_over_reverb_time(self, channels, brightness, diffusion, share, column=0):
        """Column `column` at every grid Reverb Time, for each point: (n, reverb times)."""
        n = np.size(brightness)
        points = [np.broadcast_to(np.asarray(x, float), (n,)) for x in (brightness, diffusion, share)]
        # A batch that draws only Reverb Time and the mix has one curve for all its points.
        same = n > 1 and all((p == p[0]).all() for p in points)
        grid = REVERB_TIME_MS
        count = 1 if same else n
        rows = self.lookup(channels, *(np.repeat(p[:count], len(grid)) for p in points),
                           np.tile(grid, count), column)
        curves = rows[:, 0].reshape(count, len(grid))
        return np.repeat(curves, n, axis=0) if same else curves
