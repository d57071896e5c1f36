"""Settings from acoustic targets through the calibration, and the labels of settings.

Everything is vectorised over the examples of a batch: no fit, no render per example."""

import math

import numpy as np

from . import _calibration as cal

DEFAULT_DECAY = 25.0
DEFAULT_DIFFUSION = 75.0
DEFAULT_BRIGHTNESS = 10.0
DEFAULT_DRY, DEFAULT_WET = 90.0, 10.0
SHORTEST_MS = float(cal.REVERB_TIME_MS[0])
LONGEST_MS = cal.SLIDER_MAX
# The longest T30 drawn: beyond it the table is extrapolated further than it was checked.
LONGEST_T30_S = 30.0
# Dry Out at least this many times what makes the direct sound the response's onset (within
# 20 dB of its loudest frame), as the direct-to-reverberant ratio is measured from there.
ONSET_MARGIN = 1.5
TIMES = 2 + len(cal.BAND_HZ)
_COL = {name: k for k, name in enumerate(cal.COLUMNS)}


def _invert_rising(curve, grid, y):
    """x on `grid` where each row of `curve` (made non-decreasing) reaches y, linear between
    points; past the last point the curve rises one for one (decay times in proportion)."""
    curve = np.maximum.accumulate(curve, axis=1)
    count = (curve <= y[:, None]).sum(axis=1)
    j = cal.clamp(count - 1, 0, curve.shape[1] - 2)
    rows = np.arange(len(y))
    lo, hi = curve[rows, j], curve[rows, j + 1]
    with np.errstate(divide="ignore", invalid="ignore"):
        w = np.where(hi > lo, (y - lo) / (hi - lo), 0.0)
    x = grid[j] + w * (grid[j + 1] - grid[j])
    last = count >= curve.shape[1]
    x[last] = grid[-1] + (y[last] - curve[last, -1])
    x[count == 0] = -np.inf
    return x


def solve(calibration, channels, t30, edt_ratio, brightness, diffusion):
    """(reverb time ms, decay %) for each target T30 (and EDT/T30 ratio, or NaN for the default
    Decay), at each Brightness and Diffusion. Unreachable targets come out beyond the slider
    ranges: callers check with `reachable`."""
    limit = cal.decay_limit(brightness)
    share = np.minimum(DEFAULT_DECAY / limit, 1.0)
    log_grid = np.log(cal.REVERB_TIME_MS)
    want = np.log(t30)
    asks_ratio = ~np.isnan(edt_ratio)
    log_ms = np.zeros_like(want)
    for _ in range(3 if asks_ratio.any() else 1):
        curve = calibration.curve_over_reverb_time(channels, brightness, diffusion, share)
        log_ms = _invert_rising(curve, log_grid, want)
        if not asks_ratio.any():
            break
        # The ratio falls as Decay rises; solved over the decay grid at this Reverb Time.
        k = np.flatnonzero(asks_ratio)
        shares = cal.DECAY_SHARE
        n = len(shares)
        points = (np.repeat(brightness[k], n), np.repeat(diffusion[k], n),
                  np.tile(shares, len(k)), np.repeat(np.exp(np.clip(log_ms[k], -50, 50)), n))
        ratio = (calibration.lookup(channels, *points, _COL["edt_s"]) -
                 calibration.lookup(channels, *points, _COL["t30_s"])).reshape(len(k), n)
        s = _invert_rising(-ratio, shares, -np.log(edt_ratio[k]))
        share[k] = s
    return np.exp(log_ms), share * limit, share


def reachable(calibration, channels, brightness, diffusion, share):
    """The T30 range (s) that Reverb Time reaches at each point, up to LONGEST_T30_S."""
    lo = np.exp(calibration.lookup(channels, brightness, diffusion, share,
                                   np.full(np.shape(brightness), SHORTEST_MS))[:, 0])
    hi = np.exp(calibration.lookup(channels, brightness, diffusion, share,
                                   np.full(np.shape(brightness), LONGEST_MS))[:, 0])
    return lo, np.minimum(hi, LONGEST_T30_S)


def edt_ratio_range(calibration, channels, t30, brightness, diffusion):
    """The EDT/T30 range Decay reaches at each target T30 (Reverb Time following it), where
    the ratio falls from its value at the lowest Decay (past its lowest it is not followed)."""
    n = len(t30)
    shares = cal.DECAY_SHARE
    b, f = np.repeat(brightness, len(shares)), np.repeat(diffusion, len(shares))
    share = np.tile(shares, n)
    curve = calibration.curve_over_reverb_time(channels, b, f, share)
    log_ms = _invert_rising(curve, np.log(cal.REVERB_TIME_MS), np.repeat(np.log(t30), len(shares)))
    rows = calibration.lookup(channels, b, f, share,
                              np.clip(np.exp(log_ms), SHORTEST_MS, LONGEST_MS))
    ratio = np.exp(rows[:, _COL["edt_s"]] - rows[:, _COL["t30_s"]]).reshape(n, len(shares))
    falling = np.fmin.accumulate(ratio, axis=1)
    return np.nanmin(falling, axis=1), ratio[:, 0]


def mix_for_drr(rows, channels, drr_db):
    """(dry %, wet %, lowest reachable DRR) with Dry Out + Wet Out = 100 for each target DRR;
    NaN targets get the sliders' defaults."""
    first = rows[:, _COL["first_sum"]]
    direct = rows[:, _COL["direct_energy"]]
    peak = rows[:, _COL["peak_energy"]]
    # q = dry / wet, in units of the wet response's root energy.
    q_min = ONSET_MARGIN * np.sqrt(peak / (100.0 * channels))
    lowest = _drr(channels, q_min, first, direct)
    ratio = 10.0 ** (np.asarray(drr_db, float) / 10.0)
    disc = first ** 2 - channels * (direct - ratio * (1.0 - direct))
    with np.errstate(invalid="ignore"):
        q = (-first + np.sqrt(disc)) / channels
    q = np.where(np.isnan(drr_db), DEFAULT_DRY / DEFAULT_WET, q * _amplitude(rows))
    return 100.0 * q / (1.0 + q), 100.0 / (1.0 + q), lowest


def _amplitude(rows):
    """The wet response's root energy: a dry gain against it is the q of the energy shares."""
    return np.exp(0.5 * rows[:, _COL["energy"]])


def _drr(channels, q, first, early):
    with np.errstate(divide="ignore", invalid="ignore"):
        return 10.0 * np.log10((channels * q * q + 2.0 * first * q + early) / (1.0 - early))


def labels(rows, channels, dry, wet):
    """The label measures of each example from its interpolated table row and its mix."""
    q = dry / wet / _amplitude(rows)
    first = rows[:, _COL["first_sum"]]
    out = {"t30_s": np.exp(rows[:, _COL["t30_s"]]), "edt_s": np.exp(rows[:, _COL["edt_s"]]),
           "bands": np.exp(rows[:, 2:TIMES]),
           "c50_db": _drr(channels, q, first, rows[:, _COL["energy_50ms"]]),
           "c80_db": _drr(channels, q, first, rows[:, _COL["energy_80ms"]]),
           "drr_db": _drr(channels, q, first, rows[:, _COL["direct_energy"]])}
    return out


def decay_limit(brightness):
    return cal.decay_limit(brightness)


def log_uniform(lo, hi, u):
    return np.exp(math.log(lo) + u * (math.log(hi) - math.log(lo)))
