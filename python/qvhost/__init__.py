"""Quorvane effects (.qvx) on numpy arrays and sound files, through the project's host.

    fx = qvhost.load()                  # the project's reverb
    fx["Reverb Time"] = 300             # or fx.reverb_time = 300
    wet = fx.process(audio, 44100, tail=2.0)
"""

import json
import os
from collections import namedtuple

from . import _native
from ._native import EffectError

__all__ = ["DEFAULT_EFFECT", "Effect", "EffectError", "Slider", "fit", "load", "render_file"]

DEFAULT_EFFECT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "Aud_Reverb.qvx")

Slider = namedtuple("Slider", "name key min max default")
Slider.__doc__ = """A slider: its name as the effect gives it, the key that sets it (any
spelling that normalises to it works: "Reverb Time", "reverb_time"), its valid range and default."""


def load(path=None, effect=None):
    """Loads an effect library (default: the project's reverb) and returns its first effect,
    or the one whose match name is `effect`."""
    return Effect(_native.Effect(os.fspath(path) if path is not None else DEFAULT_EFFECT,
                                 effect or ""))


class Effect:
    """One instance of an effect. Sliders are set by name (fx["Wet Out"] = 35) or attribute
    (fx.wet_out = 35), range-checked with ValueError. One object renders one stream; separate
    objects render on separate threads at once."""

    def __init__(self, native):
        object.__setattr__(self, "_native", native)

    @property
    def sliders(self):
        return [Slider(*s) for s in self._native.sliders]

    def __getitem__(self, name):
        return self._native.get(name)

    def __setitem__(self, name, value):
        self._native.set(name, float(value))

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        try:
            return self._native.get(name)
        except KeyError as error:
            raise AttributeError(error.args[0]) from None

    def __setattr__(self, name, value):
        if name.startswith("_") or hasattr(type(self), name):
            raise AttributeError(f"{name} is not a slider")
        try:
            self._native.set(name, float(value))
        except KeyError as error:
            raise AttributeError(error.args[0]) from None

    def __dir__(self):
        return sorted(set(super().__dir__()) | {s.key.replace("-", "_") for s in self.sliders})

    def process(self, audio, sample_rate, *, reset=True, tail=0.0, quality="high", block=4096,
                automation=None):
        """Runs `audio`, shape (channels, frames) or (frames,), float32, float64, int16 or int8,
        through the effect and returns an array of the same dtype and layout, `tail` seconds
        longer. With reset=False the call continues the stream the previous one left, so a
        sound processed in pieces comes out as from one call. `automation` maps slider names to
        keyframes [(seconds, value), ...] counted from the start of the stream, linear between
        them, as `qvhost render --set NAME=V@T,...`; a reset drops the keyframes of the stream
        before."""
        if automation is not None:
            automation = {name: [(float(t), float(v)) for t, v in keys]
                          for name, keys in automation.items()}
        return self._native.process(audio, float(sample_rate), bool(reset), float(tail),
                                    str(quality), int(block), automation)


_RENDER_OPTIONS = {"effect": "effect_name", "quality": "quality", "block": "block_frames",
                   "range": "range", "tail": "tail", "passes": "passes", "format": "container",
                   "type": "sample_type", "quiet": "quiet"}


def _time_text(value):
    """A time for qvhost's options: text as it is ("2s", "250ms", "44100f"), numbers in seconds."""
    return value if isinstance(value, str) else f"{float(value)!r}s"


def _setting_text(name, value):
    """--set text for one slider: a number, or keyframes [(seconds, value), ...]."""
    if isinstance(value, (int, float)):
        return f"{name}={float(value)!r}"
    return f"{name}=" + ",".join(f"{float(v)!r}@{_time_text(t)}" for t, v in value)


def render_file(effect_path, input, output, **settings):
    """`qvhost render EFFECT INPUT OUTPUT` in this process, with the same code and the same
    bytes out. Keywords are qvhost's render options (effect, quality, block, range, tail,
    passes, format, type, quiet; times as numbers of seconds or qvhost's text) and, any other
    keyword, a slider: reverb_time=300 or decay=[(0, 25), (5, 80)]. The output appears only
    when complete. Raises EffectError for the effect's failures, ValueError for the rest."""
    options = _native.RenderOptions()
    options.plugin = os.fspath(effect_path)
    options.input = os.fspath(input)
    options.output = os.fspath(output)
    options.quiet = True
    sliders = []
    for key, value in settings.items():
        if key not in _RENDER_OPTIONS:
            sliders.append(_setting_text(key, value))
        elif key in ("tail", "passes"):
            setattr(options, _RENDER_OPTIONS[key], _time_text(value))
        elif key == "range":
            text = value if isinstance(value, str) else ":".join(
                "" if t is None else _time_text(t) for t in value)
            options.range = text
        else:
            setattr(options, _RENDER_OPTIONS[key], value)
    options.settings = sliders
    _native.render(options)


def fit(t30=None, edt=None, *, brightness=None, diffusion=None, band=None, rate=48000,
        match=None, match_recording=None, png=None, svg=None, path=None, effect=None):
    """`qvhost fit`: settings found from a target, as the dict `qvhost fit --json` prints.

    fit(t30=2.5) finds the Reverb Time (and Decay, if it must move) whose reverberation has
    that T30; edt= too, or both; brightness= and diffusion= are held, band="1k" measures in
    one octave band. fit(match="ir.wav") fits every slider to an impulse response; png= and
    svg= draw both sets of decay curves. fit(match_recording="clip.wav") estimates the T30 of
    a reverberant recording from its pauses and fits that. Times are seconds or qvhost's text ("250ms").
    result["settings"] maps slider keys to values (Effect accepts them); a target out of reach
    has result["reached"] False and result["reason"]. Raises ValueError for bad input."""
    options = _native.FitOptions()
    options.plugin = os.fspath(path) if path is not None else DEFAULT_EFFECT
    options.effect_name = effect or ""
    if t30 is not None:
        options.t30 = _time_text(t30)
    if edt is not None:
        options.edt = _time_text(edt)
    if brightness is not None:
        options.brightness = repr(float(brightness))
    if diffusion is not None:
        options.diffusion = repr(float(diffusion))
    if band is not None:
        options.band = str(band)
    options.rate = int(rate)
    for name, value in (("match", match), ("match_recording", match_recording), ("png", png),
                        ("svg", svg)):
        if value is not None:
            setattr(options, name, os.fspath(value))
    return json.loads(_native.fit(options))
