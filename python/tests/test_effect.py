import math
import threading

import numpy as np
import pytest

import qvhost
from conftest import RATE, burst


def test_sliders_are_listed_and_set_by_any_spelling(fx):
    sliders = {s.key: s for s in fx.sliders}
    assert sliders["reverb-time"] == qvhost.Slider("Reverb Time (ms)", "reverb-time", 0, 5000, 100)
    assert len(sliders) == 6
    fx["Reverb Time"] = 300
    assert fx.reverb_time == 300 and fx["reverb-time"] == 300
    fx.wet_out = 35.5
    assert fx["Wet Out"] == 35.5


@pytest.mark.parametrize("value", [-1, 5000.5, math.nan, math.inf])
def test_slider_values_out_of_range_are_refused(fx, value):
    with pytest.raises(ValueError, match="reverb-time"):
        fx["reverb-time"] = value
    assert fx.reverb_time == 100


def test_unknown_sliders_are_refused(fx):
    with pytest.raises(KeyError, match="sliders: reverb-time, diffusion"):
        fx["loudness"] = 1
    with pytest.raises(AttributeError):
        fx.reverbtime = 1
    with pytest.raises(AttributeError):
        fx.loudness


@pytest.mark.parametrize("dtype", ["float32", "float64", "int16", "int8"])
@pytest.mark.parametrize("channels", [None, 1, 2])
def test_dtypes_and_shapes_come_back_as_given(fx, dtype, channels):
    audio = burst(0.5, channels or 1)
    if dtype.startswith("int"):
        audio = (audio * np.iinfo(dtype).max).astype(dtype)
    else:
        audio = audio.astype(dtype)
    if channels is None:
        audio = audio[0]
    out = fx.process(audio, RATE, tail=0.25)
    assert out.dtype == audio.dtype
    assert out.shape == audio.shape[:-1] + (audio.shape[-1] + RATE // 4,)
    assert np.any(out[..., audio.shape[-1]:] != 0)  # the reverb rings on in the tail
    if dtype == "float64":
        # float64 runs through the effect as float32.
        assert np.array_equal(out, fx.process(audio.astype("float32"), RATE, tail=0.25))


def test_arrays_of_any_layout_read_as_their_values(fx):
    audio = burst(0.5, 4)[::2, ::3]  # strided in both axes
    expected = fx.process(np.ascontiguousarray(audio), RATE)
    assert np.array_equal(fx.process(audio, RATE), expected)
    assert np.array_equal(fx.process(np.asfortranarray(audio), RATE), expected)
    assert np.array_equal(fx.process(audio.astype(">f4"), RATE), expected)


@pytest.mark.parametrize("quality", ["high", "draft"])
@pytest.mark.parametrize("pieces,automation", [
    ([1000, 4097, 1, 30000], None),  # any cut, with sliders held
    ([4096, 8192, 16384, 4096], {"decay": [(0.0, 25), (0.5, 80)], "Reverb Time": [(0.2, 50)]}),
])
def test_a_stream_in_pieces_equals_one_call(fx, quality, pieces, automation):
    audio = burst(1.0)
    fx["reverb-time"] = 400
    whole = fx.process(audio, RATE, tail=0.5, quality=quality, automation=automation)
    edges = np.cumsum([0] + pieces)
    parts = [fx.process(audio[:, a:b], RATE, quality=quality, reset=(a == 0),
                        automation=automation if a == 0 else None)
             for a, b in zip(edges[:-1], edges[1:])]
    parts.append(fx.process(audio[:, edges[-1]:], RATE, reset=False, tail=0.5, quality=quality))
    assert np.array_equal(np.concatenate(parts, axis=1), whole)


def test_reset_starts_the_stream_anew(fx):
    audio = burst(0.5)
    first = fx.process(audio, RATE)
    fx.process(audio, RATE, automation={"decay": [(0, 90)]})
    assert np.array_equal(fx.process(audio, RATE), first)
    assert not np.array_equal(fx.process(audio, RATE, reset=False), first)


def test_empty_audio_gives_empty_audio_or_the_tail(fx):
    assert fx.process(np.zeros((2, 0), np.float32), RATE).shape == (2, 0)
    fx.process(burst(0.2), RATE)
    ring = fx.process(np.zeros((2, 0), np.float32), RATE, reset=False, tail=0.1)
    assert ring.shape == (2, 4410) and np.any(ring != 0)


@pytest.mark.parametrize("call,error,match", [
    (dict(audio=np.zeros(100, np.int32)), TypeError, "int32"),
    (dict(audio=np.zeros(100, complex)), TypeError, "complex"),
    (dict(audio=np.array(["a", "b"])), TypeError, "float32"),
    (dict(audio=np.zeros((1, 2, 3), np.float32)), ValueError, "shape"),
    (dict(audio=np.zeros((0, 100), np.float32)), ValueError, "channels"),
    (dict(sample_rate=math.nan), ValueError, "sample rate"),
    (dict(sample_rate=0), ValueError, "sample rate"),
    (dict(sample_rate=-math.inf), ValueError, "sample rate"),
    (dict(tail=-1), ValueError, "tail"),
    (dict(tail=math.nan), ValueError, "tail"),
    (dict(quality="best"), ValueError, "quality"),
    (dict(block=0), ValueError, "block"),
    (dict(automation={"decay": []}), ValueError, "no keyframes"),
    (dict(automation={"decay": [(0, 120)]}), ValueError, "out of range"),
    (dict(automation={"decay": [(-1, 20)]}), ValueError, "no time"),
    (dict(automation={"decay": [(1, 20), (1, 30)]}), ValueError, "two keyframes"),
    (dict(automation={"volume": [(0, 1)]}), KeyError, "volume"),
])
def test_bad_requests_raise_and_leave_the_effect_usable(fx, call, error, match):
    args = dict(audio=np.zeros(100, np.float32), sample_rate=RATE) | call
    with pytest.raises(error, match=match):
        fx.process(args.pop("audio"), args.pop("sample_rate"), **args)
    assert fx.process(burst(0.1), RATE).shape == (2, 4410)


def test_the_effects_own_failures_carry_its_code():
    fx = qvhost.load()
    with pytest.raises(qvhost.EffectError) as failure:
        fx.process(np.zeros((3, 1000), np.float32), RATE)
    assert failure.value.code == 1
    assert "with code 1" in str(failure.value)
    assert fx.process(burst(0.1), RATE).shape == (2, 4410)


def test_a_stream_continues_only_in_its_own_format(fx):
    fx.process(burst(0.1), RATE)
    for change in [dict(sample_rate=48000), dict(quality="draft"), dict(block=512)]:
        args = dict(sample_rate=RATE) | change
        with pytest.raises(ValueError, match="reset=True"):
            fx.process(burst(0.1), args.pop("sample_rate"), reset=False, **args)
    with pytest.raises(ValueError, match="reset=True"):
        fx.process(burst(0.1, 1), RATE, reset=False)


def test_loading_what_is_no_effect_raises(tmp_path):
    with pytest.raises(ValueError, match="missing.qvx"):
        qvhost.load(tmp_path / "missing.qvx")
    with pytest.raises(ValueError, match="registers no effect named"):
        qvhost.load(effect="No Such Effect")


def test_separate_effects_render_on_threads_at_once():
    audio = burst(2.0)
    expected = qvhost.load().process(audio, RATE, tail=0.5)
    effects = [qvhost.load() for _ in range(4)]
    results = [None] * 4
    # One object shared by two threads as well: its calls wait for each other.
    shared = effects[0]
    shared_results = []

    def run(k):
        results[k] = effects[k].process(audio, RATE, tail=0.5)
        shared_results.append(shared.process(audio, RATE, tail=0.5))

    threads = [threading.Thread(target=run, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for out in results + shared_results:
        assert np.array_equal(out, expected)
