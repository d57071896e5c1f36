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


def test_names_that_are_no_utf8_are_shown_escaped(fixture_effect):
    # The fixture's "Level" slider holds the byte 0xFF, as a careless effect's name might.
    fx = qvhost.load(fixture_effect("fail-on-slider"))
    level = next(s for s in fx.sliders if s.name.startswith("Level"))
    assert "\\xff" in level.name and "\\xff" in level.key
    assert level.key.replace("-", "_") in dir(fx)
    with pytest.raises(KeyError) as unknown:
        fx["loudness"] = 1
    assert unknown.value.args[0].startswith("unknown slider 'loudness' (sliders: fail, level-")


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


@pytest.mark.parametrize("layout", ["channels_first", "frames_first"])
@pytest.mark.parametrize("order", ["C", "F"])
@pytest.mark.parametrize("channels", [1, 2])
def test_both_axis_orders_and_memory_orders_come_back_as_given(fx, layout, order, channels):
    audio = burst(0.3, channels)
    expected = fx.process(audio, RATE, tail=0.1)
    frames_first = layout == "frames_first"
    given = np.asarray(audio.T if frames_first else audio, order=order)  # soundfile: (frames, 2), C
    out = fx.process(given, RATE, tail=0.1)
    assert np.array_equal(out, expected.T if frames_first else expected)
    assert out.flags[f"{order}_CONTIGUOUS"]


@pytest.mark.parametrize("shape,out_shape", [
    ((2, 2), (2, 2 + 441)),    # both axes could be channels: the first one is
    ((1, 2), (1, 2 + 441)),
    ((2, 1), (2, 1 + 441)),
    ((1000, 1), (1000 + 441, 1)),
    ((0, 2), (441, 2)),        # an empty stereo file as soundfile reads it
    ((2, 0), (2, 441)),
])
def test_the_channel_axis_is_the_one_of_one_or_two(fx, shape, out_shape):
    assert fx.process(np.zeros(shape, np.float32), RATE, tail=0.01).shape == out_shape


@pytest.mark.parametrize("shape", [(3, 1000), (1000, 3), (4, 5), (48000, 6)])
def test_more_than_two_channels_are_refused_as_qvhost_refuses_them(fx, shape):
    with pytest.raises(ValueError, match=f"audio has {min(shape)} channels; this effect takes "
                                         "mono or stereo"):
        fx.process(np.zeros(shape, np.float32), RATE)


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
    # The rates qvhost renders at: whole numbers of Hz up to 768000.
    (dict(sample_rate=1_000_000), ValueError, "whole number of Hz, 1 to 768000, not 1000000"),
    (dict(sample_rate=44100.5), ValueError, "whole number of Hz, 1 to 768000, not 44100.5"),
    (dict(sample_rate="48000"), TypeError, "sample rate must be a number of Hz, not str"),
    (dict(tail=-1), ValueError, "tail must be 0 or more seconds, not -1"),
    (dict(tail=math.nan), ValueError, "tail"),
    (dict(tail="2 bars"), ValueError, "'2 bars' is no time"),
    (dict(quality="best"), ValueError, "quality"),
    (dict(block=0), ValueError, "block"),
    (dict(automation={"decay": []}), ValueError, "no keyframes"),
    (dict(automation={"decay": [(0, 120)]}), ValueError, "out of range"),
    (dict(automation={"decay": [(-1, 20)]}), ValueError,
     "automation of decay, keyframe 1: the time must be 0 or more seconds, not -1"),
    (dict(automation={"decay": [(0, 20), ("1x", 30)]}), ValueError,
     "automation of decay, keyframe 2: '1x' is no time"),
    (dict(automation={"decay": [(0, "lots")]}), ValueError,
     "automation of decay, keyframe 1: the value must be a number, not 'lots'"),
    (dict(automation={"decay": [(0, math.nan)]}), ValueError, "decay nan is out of range"),
    (dict(automation={"decay": [(1, 20), (1, 30)]}), ValueError, "two keyframes"),
    (dict(automation={"decay": [(0, 10), (1, 20), (0.5, 30)]}), ValueError,
     r"decay: keyframe 3 \(at 0.5 s\) comes before keyframe 2 \(at 1 s\)"),
    (dict(automation={"volume": [(0, 1)]}), KeyError, "volume"),
])
def test_bad_requests_raise_and_leave_the_effect_usable(fx, call, error, match):
    args = dict(audio=np.zeros(100, np.float32), sample_rate=RATE) | call
    with pytest.raises(error, match=match) as raised:
        fx.process(args.pop("audio"), args.pop("sample_rate"), **args)
    assert "--set" not in str(raised.value)
    assert fx.process(burst(0.1), RATE).shape == (2, 4410)


def test_slider_values_are_refused_in_pythons_words(fx):
    with pytest.raises(ValueError) as raised:
        fx.wet_out = float("nan")
    assert str(raised.value) == "wet-out nan is out of range (0 to 400)"


def test_times_are_seconds_or_qvhosts_time_text(fx):
    audio = burst(1.0)
    as_numbers = fx.process(audio, RATE, tail=0.25, automation={"decay": [(0, 25), (0.5, 80)]})
    as_text = fx.process(audio, RATE, tail="250ms",
                         automation={"decay": [("0s", 25), ("22050f", 80)]})
    assert np.array_equal(as_text, as_numbers)
    # Times too small for a unit-less decimal still count (5e-05 s is 2.2 frames).
    assert fx.process(audio, RATE, tail=5e-5).shape == (2, audio.shape[1] + 2)


@pytest.mark.parametrize("fail,dtype,code,message", [
    (1, "float32", 77, "failing on request"),
    # The effect gives no message here: the code's meaning takes its place.
    (0, "int16", 3, "a damaged saved state, or a render with no state"),
])
def test_the_effects_own_failures_carry_its_code_and_a_message(fixture_effect, fail, dtype, code,
                                                               message):
    fx = qvhost.load(fixture_effect("fail-on-slider"))
    fx.fail = fail
    with pytest.raises(qvhost.EffectError) as failure:
        fx.process(np.zeros((2, 1000), dtype), RATE)
    assert failure.value.code == code and failure.value.message == message
    assert str(failure.value) == f"the effect failed at audio render with code {code}: {message}"
    fx.fail = 0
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
