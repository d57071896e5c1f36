import json
import subprocess

import numpy as np
import pytest
import soundfile

import qvhost


def test_fit_finds_the_decay_time_as_the_command_does(qvhost_bin):
    result = qvhost.fit(t30=1.0, diffusion=60)
    assert result["reached"]
    assert abs(result["measured"]["t30_s"] - 1.0) <= 0.05
    assert result["settings"]["diffusion"] == 60
    command = subprocess.run([qvhost_bin, "fit", qvhost.DEFAULT_EFFECT, "--t30",
                              "1.0s", "--diffusion", "60", "--json"],
                             capture_output=True, text=True, check=True)
    assert json.loads(command.stdout) == result
    # The settings are slider keys an effect takes as they are.
    fx = qvhost.load()
    for key, value in result["settings"].items():
        fx[key] = value
    assert fx["reverb-time"] == result["settings"]["reverb-time"]


def test_fit_says_when_a_target_is_out_of_reach():
    result = qvhost.fit(t30="5ms")
    assert not result["reached"]
    assert "shorter than the reverb reaches" in result["reason"]


def test_fit_refuses_a_response_without_a_decay(tmp_path):
    path = tmp_path / "silence.wav"
    soundfile.write(path, np.zeros(48000), 48000)
    with pytest.raises(ValueError, match="silent"):
        qvhost.fit(match=path)


@pytest.mark.parametrize("kwargs, message", [
    ({"t30": -1}, r"^t30 must be a positive number of seconds, not -1$"),
    ({"t30": 0}, r"^t30 must be a positive number of seconds, not 0$"),
    ({"t30": "soon"}, r"^t30: 'soon' is no positive time"),
    ({"t30": 1, "channels": 3}, r"^channels must be 1 or 2, not 3$"),
    ({"t30": 1, "match": "x.wav"}, r"^t30 and match are different fits; give one of them$"),
    ({"match": "x.wav", "rate": 44100}, r"^rate goes with t30 or edt; match fits at the file's"),
])
def test_fit_refuses_in_pythons_words(kwargs, message):
    with pytest.raises(ValueError, match=message) as error:
        qvhost.fit(**kwargs)
    assert "--" not in str(error.value)


def test_fit_takes_a_fractional_rate_as_no_whole_number():
    # As everywhere in the module: a fraction is the wrong type of number.
    with pytest.raises(TypeError, match=r"^rate must be a whole number of Hz, not 44100.5$"):
        qvhost.fit(t30=1, rate=44100.5)


def test_fit_meets_the_decay_time_in_the_layout_asked():
    assert qvhost.fit(t30=1.0)["target"]["channels"] == 2
    mono = qvhost.fit(t30=1.0, channels=1)
    assert mono["target"]["channels"] == 1
    assert abs(mono["measured"]["t30_s"] - 1.0) <= 0.05
