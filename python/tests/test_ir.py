import json
import subprocess

import numpy as np
import pytest
import soundfile

import qvhost


def cli_json(qvhost_bin, *args):
    run = subprocess.run([qvhost_bin, *map(str, args), "--json"], check=True,
                         capture_output=True, text=True)
    return json.loads(run.stdout)


def test_ir_measures_as_the_command_line_in_stereo_by_default(qvhost_bin, tmp_path):
    measured = qvhost.ir(preset="chamber", dry_out=0, png=tmp_path / "ir.png",
                         wav=tmp_path / "ir.wav")
    cli = cli_json(qvhost_bin, "ir", qvhost.DEFAULT_EFFECT, "--preset", "chamber", "--set",
                   "dry-out=0")
    # Only the settings' text differs: each as it was typed.
    assert measured["settings"][-1] == "dry_out=0.0" and cli["settings"][-1] == "dry-out=0"
    assert {**measured, "settings": None} == {**cli, "settings": None}
    assert measured["channels"] == 2 and [c["channel"] for c in measured["per_channel"]] == \
        ["left", "right"]
    assert (tmp_path / "ir.png").stat().st_size > 0
    mono = qvhost.ir(preset="chamber", dry_out=0, channels=1)
    assert mono["per_channel"] == [] and mono["correlation"] is None
    # A response file: the one just written measures as the effect's render did.
    assert qvhost.ir(tmp_path / "ir.wav")["bands"] == measured["bands"]
    swept = qvhost.ir(sweep=("reverb_time", [50, 100]), dry_out=0)
    assert [run["value"] for run in swept["runs"]] == [50, 100]


def test_presets_measures_as_the_command_line(qvhost_bin):
    assert qvhost.presets(channels=1) == cli_json(qvhost_bin, "presets", qvhost.DEFAULT_EFFECT,
                                                  "--channels", "1")
    assert qvhost.presets()["channels"] == 2


def test_bad_arguments_are_refused_in_pythons_words(tmp_path):
    soundfile.write(tmp_path / "three.wav", np.full((100, 3), 0.1), 48000)
    soundfile.write(tmp_path / "ok.wav", np.full((100, 2), 0.1), 48000)
    cases = [
        (dict(channels=3), ValueError, "channels must be 1 or 2, not 3"),
        (dict(response=tmp_path / "ok.wav", channels=1), ValueError, "channels= goes with"),
        (dict(response=tmp_path / "ok.wav", reverb_time=3), ValueError, "reverb_time= goes"),
        (dict(response=tmp_path / "missing.wav"), FileNotFoundError, "missing.wav"),
        (dict(response=tmp_path / "three.wav"), ValueError, "has 3 channels"),
        (dict(reverb_time="long"), TypeError, "reverb_time must be a number"),
        (dict(rate=44100.5), TypeError, "rate must be a whole number"),
        (dict(sweep=3), TypeError, "sweep must be"),
    ]
    for kwargs, error, message in cases:
        with pytest.raises(error, match=message):
            qvhost.ir(**kwargs)
    with pytest.raises(ValueError, match="channels must be 1 or 2"):
        qvhost.presets(channels=0)
