"""Quorvane effects (.qvx) on numpy arrays and sound files, through the project's host.

    fx = qvhost.load()                  # the project's reverb
    fx["Reverb Time"] = 300             # or fx.reverb_time = 300
    fx.apply_preset("large hall")       # or qvhost.load(preset="large hall"), or a .json file
    wet = fx.process(audio, 44100, tail=2.0)
"""

import json
import math
import numbers
import os
from collections import namedtuple

from . import _native
from ._native import EffectError

__all__ = ["DEFAULT_EFFECT", "Effect", "EffectError", "Slider", "fit", "ir", "load", "presets",
           "render_file"]

DEFAULT_EFFECT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "Aud_Reverb.qvx")

Slider = namedtuple("Slider", "name key min max default")
Slider.__doc__ = """A slider: its name as the effect gives it, the key that sets it (any
spelling that normalises to it works: "Reverb Time", "reverb_time"), its valid range and default."""


def load(path=None, effect=None, preset=None):
    """Loads an effect library (default: the project's reverb) and returns its first effect,
    or the one whose match name is `effect`, with the sliders of `preset` when given (as for
    Effect.apply_preset)."""
    fx = Effect(_native.Effect(_path("path", path if path is not None else DEFAULT_EFFECT),
                               effect or ""))
    if preset is not None:
        fx.apply_preset(preset)
    return fx


class Effect:
    """One instance of an effect. Sliders are set by name (fx["Wet Out"] = 35) or attribute
    (fx.wet_out = 35), range-checked with ValueError. One object renders one stream; separate
    objects render on separate threads at once."""

    def __init__(self, native):
        object.__setattr__(self, "_native", native)

    @property
    def sliders(self):
        return [Slider(*s) for s in self._native.sliders]

    @property
    def presets(self):
        """The names of the effect's built-in presets (`qvhost presets` measures them)."""
        return list(self._native.presets)

    def apply_preset(self, preset):
        """Sets the sliders of a preset: a built-in one by name, in any case ("Large Hall",
        "large-hall"), or a preset file (a path, or a name ending in .json) as
        `qvhost presets --save` writes it. Each slider it sets is held at its value, its
        keyframes dropped; ValueError for an unknown preset or a file that is none."""
        self._native.apply_preset(_preset_name(preset))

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
        """Runs `audio` through the effect and returns an array of the same dtype, shape and
        memory order, `tail` seconds longer.

        `audio` is float32, float64 (run as float32), int16 or int8, mono or stereo, of shape
        (frames,), (channels, frames) or (frames, channels), as soundfile.read returns it: the
        axis of length 1 or 2 holds the channels, and when both axes are that short, the first
        does, (channels, frames). More than two channels are refused.

        `sample_rate` is a whole number of Hz, 1 to 768000. With reset=False the call continues
        the stream the previous one left, so a sound processed in pieces comes out as from one
        call. `automation` maps slider names to keyframes [(time, value), ...], the time
        counted from the start of the stream, linear between them, in time order, as
        `qvhost render --set NAME=V@T,...`; a reset drops the keyframes of the stream before.
        Times (`tail` too) are seconds or qvhost's time text: "1.5s", "250ms", "22050f"."""
        if not _is_number(sample_rate):
            raise TypeError(f"the sample rate must be a number of Hz, not "
                            f"{type(sample_rate).__name__}")
        if automation is not None:
            automation = {name: _keyframes(f"automation of {name}", keys)
                          for name, keys in automation.items()}
        return self._native.process(audio, float(sample_rate), bool(reset),
                                    _time_text("tail", tail), str(quality),
                                    _whole("block", block, _native.MAX_BLOCK_FRAMES, "frames"),
                                    automation)


def _path(what, value):
    """A path as the host library takes it: the file system's own bytes, from str (surrogate
    escapes included, as os.fsdecode gives them), bytes or os.PathLike."""
    try:
        path = os.fsencode(value)
    except TypeError:
        raise TypeError(f"{what} must be a path (str, bytes or os.PathLike), not "
                        f"{type(value).__name__}") from None
    if b"\0" in path:
        raise ValueError(f"{what}: embedded null byte")
    return path


def _preset_name(preset):
    """A built-in preset's name or a preset file's path, as the host library reads it."""
    name = _path("preset", preset)
    if not name:
        raise ValueError("preset must name a preset or a preset file, not ''")
    if isinstance(preset, os.PathLike) and b"/" not in name:
        name = b"./" + name  # a path is a file even without .json
    return name


def _whole(what, value, largest, unit):
    """`value` as an int of 1 to `largest`: TypeError for a fraction, ValueError out of range."""
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{what} must be a whole number of {unit}, not {value!r}")
    if not 1 <= value <= largest:
        raise ValueError(f"{what} must be 1 to {largest} {unit}, not {value}")
    return int(value)


def _is_number(value):
    return isinstance(value, numbers.Real) and not isinstance(value, bool)


def _time_text(what, value):
    """A time as qvhost reads it: text as it is ("2s", "250ms", "44100f"), numbers in seconds."""
    if isinstance(value, str):
        return value
    if not _is_number(value):
        raise TypeError(f"{what} must be seconds or a time like '1.5s', not "
                        f"{type(value).__name__}")
    if not 0 <= value < math.inf:
        raise ValueError(f"{what} must be 0 or more seconds, not {value!r}")
    # repr reads back as the same double: the effect hears the time to the bit.
    return repr(float(value))


def _keyframes(origin, keys):
    """[(time text, value), ...] from [(time, value), ...], each checked and named by its place."""
    checked = []
    for k, key in enumerate(keys, 1):
        where = f"{origin}, keyframe {k}"
        try:
            time, value = key
        except (TypeError, ValueError):
            raise TypeError(f"{where}: expected (time, value), not {key!r}") from None
        try:
            value = float(value)
        except (TypeError, ValueError) as error:
            raise type(error)(f"{where}: the value must be a number, not {value!r}") from None
        checked.append((_time_text(f"{where}: the time", time), value))
    return checked


_RENDER_OPTIONS = {"effect": "effect_name", "preset": "preset", "quality": "quality",
                   "block": "block_frames", "range": "range", "tail": "tail", "passes": "passes",
                   "format": "container", "type": "sample_type", "quiet": "quiet"}


def _slider_names(settings):
    """The keywords of render_file's `settings` that name sliders."""
    return [key for key in settings if key not in _RENDER_OPTIONS]


def _range_text(value):
    """--range text from (start, end), either None; clock times need START..END."""
    if isinstance(value, str):
        return value
    start, end = ("" if t is None else _time_text("range", t) for t in value)
    return f"{start}{'..' if ':' in start + end else ':'}{end}"


def render_file(effect_path, input, output, **settings):
    """`qvhost render EFFECT INPUT OUTPUT` in this process, with the same code and the same
    bytes out. Keywords are qvhost's render options (effect, preset, quality, block, range, tail,
    passes, format, type, quiet; times as numbers of seconds or qvhost's text) and, any other
    keyword, a slider: reverb_time=300 or decay=[(0, 25), (5, 80)]. The output appears only
    when complete. Raises FileNotFoundError for a missing input, EffectError for the effect's
    failures, ValueError for the rest."""
    _render_file(effect_path, input, output, None, settings)


def _render_file(effect_path, input, output, stop, settings):
    """render_file, stopped when `stop` (a _native.StopFlag, or None) is set."""
    options = _native.RenderOptions()
    options.plugin = _path("effect_path", effect_path)
    source = _path("input", input)
    options.input = source
    options.output = _path("output", output)
    options.quiet = True
    if source != b"-":
        os.stat(input)  # raises FileNotFoundError, as open() would, naming the path as given
    for key, value in settings.items():
        if key not in _RENDER_OPTIONS:
            if _is_number(value):
                options.add_slider(key, float(value))
            else:
                options.add_keyframes(key, _keyframes(key, value))
        elif key in ("tail", "passes"):
            setattr(options, _RENDER_OPTIONS[key], _time_text(key, value))
        elif key == "range":
            options.range = _range_text(value)
        elif key == "block":
            options.block_frames = _whole("block", value, _native.MAX_BLOCK_FRAMES, "frames")
        elif key == "preset":
            options.preset = _preset_name(value)
        else:
            setattr(options, _RENDER_OPTIONS[key], value)
    _native.render(options, stop)


def fit(t30=None, edt=None, *, brightness=None, diffusion=None, band=None, rate=None,
        channels=None, match=None, match_recording=None, png=None, svg=None, path=None,
        effect=None):
    """`qvhost fit`: settings found from a target, as the dict `qvhost fit --json` prints.

    fit(t30=2.5) finds the Reverb Time (and Decay, if it must move) whose reverberation has
    that T30; edt= too, or both; brightness= and diffusion= are held, band="1k" measures in
    one octave band, rate= (Hz, 48000 when not given) and channels= (1 or 2; stereo when not
    given, measured on both channels' energy) set the render the decay time is met in.
    fit(match="ir.wav") fits every slider to an impulse response, rendering in its layout and
    rate; png= and svg= draw both sets of decay curves. fit(match_recording="clip.wav")
    estimates the T30 of a reverberant recording from its pauses and fits that. Times are
    seconds or qvhost's text ("250ms").
    result["settings"] maps slider keys to values (Effect accepts them); a target out of reach
    has result["reached"] False and result["reason"]. Raises ValueError for bad input.
    While it runs, glibc keeps the trials' freed memory for the next trial (its malloc
    thresholds are process-wide); at the end the fit hands back what it freed."""
    options = _native.FitOptions()
    options.plugin = _path("path", path if path is not None else DEFAULT_EFFECT)
    options.effect_name = effect or ""
    for name, value in (("t30", t30), ("edt", edt)):
        if value is None:
            continue
        if _is_number(value) and not 0 < value < math.inf:
            raise ValueError(f"{name} must be a positive number of seconds, not {value!r}")
        setattr(options, name, _time_text(name, value))
    for name, value in (("brightness", brightness), ("diffusion", diffusion)):
        if value is not None:
            if not _is_number(value):
                raise TypeError(f"{name} must be a number from 0 to 100, not "
                                f"{type(value).__name__}")
            setattr(options, name, repr(float(value)))
    if band is not None:
        options.band = str(band)
    if rate is not None:
        options.rate = _whole("rate", rate, _native.MAX_RATE, "Hz")
    if channels is not None:
        options.channels = _channels(channels)
    for name, value in (("match", match), ("match_recording", match_recording), ("png", png),
                        ("svg", svg)):
        if value is not None:
            setattr(options, name, _path(name, value))
    return json.loads(_native.fit(options))


def _channels(channels):
    if channels not in (1, 2) or isinstance(channels, bool):
        raise ValueError(f"channels must be 1 or 2, not {channels!r}")
    return int(channels)


def _sweep_text(sweep):
    """--sweep text from "name=v1,v2" or (name, [v1, v2, ...])."""
    if isinstance(sweep, str):
        return sweep
    try:
        name, values = sweep
        return f"{name}=" + ",".join(repr(float(v)) for v in values)
    except (TypeError, ValueError):
        raise TypeError(f"sweep must be (slider, [values]) or 'slider=v1,v2', not {sweep!r}") \
            from None


def ir(response=None, *, path=None, effect=None, preset=None, channels=None, rate=None,
       length=None, quality=None, sweep=None, png=None, svg=None, wav=None, **sliders):
    """`qvhost ir`: the measures of an impulse response, as the dict `qvhost ir --json` prints.

    ir(reverb_time=300) renders a unit impulse through the effect (path=, default the
    project's reverb; effect= picks one by match name) with those sliders over `preset`'s, in
    stereo unless channels=1, at `rate` (48000) and `quality` ("high"), for `length` (seconds
    or qvhost's time text; by default until it has rung out). sweep=("reverb_time", [50, 300])
    measures each value. ir("room.wav") measures a mono or stereo response file as it is.
    Every response has its bands (of both channels' energy for stereo: result["measured_on"]
    says which), result["per_channel"], result["correlation"] (stereo) and
    result["echo_density"]; png=, svg= draw it, wav= writes the effect's response. Raises
    FileNotFoundError for a missing file, ValueError for bad input."""
    options = _native.IrOptions()
    if response is not None:
        given = [name for name, value in (
            ("path", path), ("effect", effect), ("preset", preset), ("channels", channels),
            ("rate", rate), ("length", length), ("quality", quality), ("sweep", sweep),
            ("wav", wav)) if value is not None] + list(sliders)
        if given:
            raise ValueError(f"{given[0]}= goes with the effect; a response file is measured "
                             f"as it is")
        options.plugin = _path("response", response)
        os.stat(options.plugin)  # raises FileNotFoundError, as open() would
    else:
        options.plugin = _path("path", path) if path is not None else DEFAULT_EFFECT
        options.effect_name = effect or ""
        if preset is not None:
            options.preset = _preset_name(preset)
        settings = []
        for key, value in sliders.items():
            if not _is_number(value):
                raise TypeError(f"{key} must be a number, not {type(value).__name__}")
            settings.append(f"{key}={float(value)!r}")
        options.settings = settings
        if channels is not None:
            options.channels = _channels(channels)
        if rate is not None:
            options.rate = _whole("rate", rate, _native.MAX_RATE, "Hz")
        if length is not None:
            options.length = _time_text("length", length)
        if quality is not None:
            options.quality = str(quality)
        if sweep is not None:
            options.sweep = _sweep_text(sweep)
        if wav is not None:
            options.wav = _path("wav", wav)
    for name, value in (("png", png), ("svg", svg)):
        if value is not None:
            setattr(options, name, _path(name, value))
    return json.loads(_native.ir(options))


def presets(path=None, *, channels=2, effect=None, png=None, svg=None):
    """`qvhost presets --json`: every built-in preset measured, in stereo unless channels=1,
    as a dict: result["presets"] lists each one's name, sliders, bands (of both channels'
    energy in stereo), per_channel, correlation and echo_density. png= and svg= draw their
    decay curves. `Effect.presets` only names them."""
    options = _native.PresetsOptions()
    options.plugin = _path("path", path) if path is not None else DEFAULT_EFFECT
    options.effect_name = effect or ""
    options.channels = _channels(channels)
    for name, value in (("png", png), ("svg", svg)):
        if value is not None:
            setattr(options, name, _path(name, value))
    return json.loads(_native.presets(options))
