import json
import re
import subprocess
from pathlib import Path

import numpy as np
import pytest
import soundfile

import qvhost
from conftest import RATE, burst


def table(qvhost_bin):
    """The presets and their sliders as `qvhost presets --json` lists them."""
    listed = subprocess.run([qvhost_bin, "presets", qvhost.DEFAULT_EFFECT, "--json"],
                            check=True, capture_output=True, text=True)
    return {p["name"]: p["sliders"] for p in json.loads(listed.stdout)["presets"]}


def test_load_and_apply_preset_set_the_tables_sliders_in_any_spelling(qvhost_bin):
    presets = table(qvhost_bin)
    fx = qvhost.load()
    assert fx.presets == list(presets)
    for name, sliders in presets.items():
        for spelling in (name, name.upper().replace(" ", "_")):
            fx.apply_preset(spelling)
            assert {key: fx[key] for key in sliders} == sliders
    loaded = qvhost.load(preset="large hall")
    assert {key: loaded[key] for key in presets["Large Hall"]} == presets["Large Hall"]


def test_a_preset_sounds_as_its_sliders():
    audio = burst(0.5)
    by_preset = qvhost.load(preset="Hall")
    by_sliders = qvhost.load()
    for key in ("reverb-time", "diffusion", "decay", "brightness", "dry-out", "wet-out"):
        by_sliders[key] = by_preset[key]
    np.testing.assert_array_equal(by_preset.process(audio, RATE, tail=0.5),
                                  by_sliders.process(audio, RATE, tail=0.5))


def test_preset_files_saved_by_qvhost_are_read_by_path(tmp_path, qvhost_bin):
    saved = tmp_path / "mine.json"
    subprocess.run([qvhost_bin, "presets", qvhost.DEFAULT_EFFECT, "--save", str(saved),
                    "--preset", "room", "--set", "decay=41"], check=True)
    fx = qvhost.load()
    fx.apply_preset(saved)
    assert fx.decay == 41 and fx.reverb_time == table(qvhost_bin)["Room"]["reverb-time"]
    # A path is a file even without .json.
    (tmp_path / "plain").write_text(json.dumps({"sliders": {"Wet Out": 12.5}}))
    fx.apply_preset(tmp_path / "plain")
    assert fx.wet_out == 12.5


@pytest.mark.parametrize("preset, message", [
    ("larg hall", "did you mean 'large-hall'"),
    ("cathedral", "presets: small-room"),
    ("/nonexistent/mine.json", "cannot read the preset file"),
])
def test_unknown_presets_are_refused_and_change_nothing(preset, message):
    fx = qvhost.load()
    with pytest.raises(ValueError, match=message):
        fx.apply_preset(preset)
    assert fx.reverb_time == 100
    with pytest.raises(ValueError, match=message):
        qvhost.load(preset=preset)


def test_render_file_takes_a_preset(tmp_path, qvhost_bin):
    soundfile.write(tmp_path / "in.wav", burst(0.5).T, RATE, subtype="PCM_16")
    qvhost.render_file(qvhost.DEFAULT_EFFECT, tmp_path / "in.wav", tmp_path / "py.wav",
                       preset="chamber", decay=30)
    subprocess.run([qvhost_bin, "render", qvhost.DEFAULT_EFFECT, tmp_path / "in.wav",
                    tmp_path / "cli.wav", "-q", "--preset", "chamber", "--set", "decay=30"],
                   check=True)
    assert (tmp_path / "py.wav").read_bytes() == (tmp_path / "cli.wav").read_bytes()


def test_presets_are_the_file_beside_the_library_loaded(tmp_path):
    """A copy of the reverb has none until a file lies beside it; a malformed one is named."""
    link = tmp_path / "copy.qvx"
    link.symlink_to(qvhost.DEFAULT_EFFECT)
    assert qvhost.load(link).presets == []
    beside = tmp_path / "copy.presets.json"
    beside.write_text('[{"name": "Cave", "character": "a cave", "sliders": {"decay": 50}}]')
    message = f'{beside}: preset "Cave": sets no value for reverb-time'
    with pytest.raises(ValueError, match=re.escape(message)):
        qvhost.load(link).presets
