import os
import subprocess
from pathlib import Path

import numpy as np
import pytest
import soundfile

import qvhost
from conftest import sound_bytes, RATE, burst, write_sound


@pytest.mark.parametrize("subtype", ["FLOAT", "PCM_16"])
def test_render_file_process_and_qvhost_write_the_same_bytes(tmp_path, qvhost_bin, subtype):
    audio = burst(1.5)
    source = write_sound(tmp_path / "in.wav", audio, subtype)
    subprocess.run([qvhost_bin, "render", qvhost.DEFAULT_EFFECT, source, tmp_path / "cli.wav",
                    "--set", "reverb-time=250", "--set", "decay=25@0,80@1s", "--tail", "0.5s",
                    "-q"], check=True)
    qvhost.render_file(qvhost.DEFAULT_EFFECT, source, tmp_path / "py.wav",
                       reverb_time=250, decay=[(0, 25), (1, 80)], tail=0.5)

    fx = qvhost.load()
    fx.reverb_time = 250
    dtype = "float32" if subtype == "FLOAT" else "int16"
    samples, rate = soundfile.read(source, dtype=dtype, always_2d=True)
    wet = fx.process(samples.T, rate, tail=0.5, automation={"decay": [(0, 25), (1, 80)]})
    soundfile.write(tmp_path / "array.wav", wet.T, rate, subtype=subtype)

    cli = sound_bytes(tmp_path / "cli.wav")
    assert sound_bytes(tmp_path / "py.wav") == cli
    assert sound_bytes(tmp_path / "array.wav") == cli


def test_render_file_fails_as_qvhost_does(tmp_path):
    source = write_sound(tmp_path / "in.wav", burst(0.2, 3))
    with pytest.raises(ValueError, match="has 3 channels; this effect takes mono or stereo"):
        qvhost.render_file(qvhost.DEFAULT_EFFECT, source, tmp_path / "out.wav")
    for bad in [dict(decay=120), dict(loudness=1), dict(tail="1min"), dict(quality="best")]:
        with pytest.raises(ValueError):
            qvhost.render_file(qvhost.DEFAULT_EFFECT, source, tmp_path / "out.wav", **bad)
    with pytest.raises(FileNotFoundError) as missing:
        qvhost.render_file(qvhost.DEFAULT_EFFECT, tmp_path / "missing.wav", tmp_path / "out.wav")
    assert missing.value.filename == str(tmp_path / "missing.wav")
    with pytest.raises(ValueError, match="cannot read"):
        qvhost.render_file(qvhost.DEFAULT_EFFECT, tmp_path, tmp_path / "out.wav")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["in.wav"]


def test_keyframe_times_are_checked_in_pythons_words(tmp_path):
    source = write_sound(tmp_path / "in.wav", burst(0.2))
    for keys, match in [([(-1, 20)], "decay, keyframe 1: the time must be 0 or more seconds"),
                        ([(0.1, 20), (0, 30)], "keyframe 2 .at 0 s. comes before keyframe 1")]:
        with pytest.raises(ValueError, match=match) as raised:
            qvhost.render_file(qvhost.DEFAULT_EFFECT, source, tmp_path / "out.wav", decay=keys)
        assert "--set" not in str(raised.value)


def test_a_range_of_clock_times_renders_as_one_of_seconds(tmp_path):
    source = write_sound(tmp_path / "in.wav", burst(0.5))
    for name, span in [("seconds.wav", (0.1, 0.3)), ("clock.wav", ("0:00.1", "0:00.3")),
                       ("text.wav", "0:00.1..0:00.3")]:
        qvhost.render_file(qvhost.DEFAULT_EFFECT, source, tmp_path / name, range=span)
    assert sound_bytes(tmp_path / "clock.wav") == sound_bytes(tmp_path / "seconds.wav")
    assert sound_bytes(tmp_path / "text.wav") == sound_bytes(tmp_path / "seconds.wav")


def test_every_path_argument_takes_str_bytes_and_pathlike_of_any_bytes(tmp_path):
    source = write_sound(tmp_path / "in.wav", burst(0.1))
    odd = os.fsencode(tmp_path) + b"/bad\xffname"
    os.mkdir(odd)
    preset = odd + b"/p\xfe.json"
    with open(preset, "w") as file:
        file.write('{"sliders": {"decay": 40}}')
    for kind in (os.fsdecode, bytes, lambda b: Path(os.fsdecode(b))):
        out = kind(odd + b"/out\xff.wav")
        qvhost.render_file(kind(os.fsencode(qvhost.DEFAULT_EFFECT)), kind(os.fsencode(source)),
                           out, preset=kind(preset))
        assert os.path.getsize(out) > 0
        os.remove(out)
        fx = qvhost.load(kind(os.fsencode(qvhost.DEFAULT_EFFECT)), preset=kind(preset))
        assert fx.decay == 40
    impulse = np.zeros((2, RATE // 10), np.float32)
    impulse[:, 0] = 1
    response = odd + b"/ir\xff.wav"
    write_sound(response, qvhost.load(preset="small room").process(impulse, RATE, tail=1.0))
    assert "settings" in qvhost.fit(match=response)
    with pytest.raises(ValueError, match="embedded null byte"):
        fx.apply_preset(os.fsdecode(preset) + "\0x")
    with pytest.raises(ValueError, match="embedded null byte"):
        qvhost.render_file(qvhost.DEFAULT_EFFECT, source, str(tmp_path / "o.wav\0x"))
    for empty in ("", b""):
        with pytest.raises(ValueError, match="not ''"):
            fx.apply_preset(empty)
        with pytest.raises(ValueError, match="not ''"):
            qvhost.render_file(qvhost.DEFAULT_EFFECT, source, tmp_path / "o.wav", preset=empty)
    assert not (tmp_path / "o.wav").exists()


@pytest.mark.parametrize("call", ["process", "render_file", "fit"])
def test_integers_are_whole_and_in_range(tmp_path, call):
    source = write_sound(tmp_path / "in.wav", burst(0.1))
    run = {
        "process": lambda n: qvhost.load().process(burst(0.1), 44100, block=n),
        "render_file": lambda n: qvhost.render_file(qvhost.DEFAULT_EFFECT, source,
                                                    tmp_path / "o.wav", block=n),
        "fit": lambda n: qvhost.fit(t30=1, rate=n),
    }[call]
    for wrong, error in ((2**40, ValueError), (0, ValueError), (2.5, TypeError),
                         (True, TypeError)):
        with pytest.raises(error):
            run(wrong)
