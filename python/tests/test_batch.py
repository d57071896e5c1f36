import os
import subprocess

import pytest

import qvhost
import qvhost.batch
from conftest import sound_bytes, burst, write_sound

SETTINGS = {"reverb_time": 250, "decay": [(0, 20), (0.3, 70)], "tail": 0.2}


@pytest.fixture
def inputs(tmp_path):
    folder = tmp_path / "in"
    folder.mkdir()
    return [write_sound(folder / f"in{k}.wav", burst(0.3 + 0.05 * k, 1 + k % 2, seed=k), "PCM_16")
            for k in range(6)]


def qvhost_batch(qvhost_bin, inputs, out_dir, *extra):
    return subprocess.run([qvhost_bin, "render", qvhost.DEFAULT_EFFECT, *map(str, inputs),
                           "--out-dir", str(out_dir), "--set", "reverb-time=250",
                           "--set", "decay=20@0,70@0.3", "--tail", "0.2", "-q", *extra],
                          capture_output=True, text=True)


def test_the_python_batch_writes_what_qvhost_batches_write(tmp_path, qvhost_bin, inputs):
    assert qvhost_batch(qvhost_bin, inputs, tmp_path / "cli", "-j", "3").returncode == 0
    report = qvhost.batch.render_files(inputs, tmp_path / "py", SETTINGS, jobs=3)
    assert [r.status for r in report] == ["done"] * len(inputs)
    for source, r in zip(inputs, report):
        assert r.input == str(source) and r.output == str(tmp_path / "py" / source.name)
        assert sound_bytes(tmp_path / "py" / source.name) == \
            sound_bytes(tmp_path / "cli" / source.name)
    assert sorted(os.listdir(tmp_path / "py")) == sorted(p.name for p in inputs)


def test_failures_are_reported_and_cost_only_their_file(tmp_path, inputs):
    write_sound(inputs[2], burst(0.2, 3))
    inputs[4].write_text("not a sound")
    out = tmp_path / "out"
    (out).mkdir()
    (out / inputs[1].name).write_text("kept")
    report = qvhost.batch.render_files(inputs, out, SETTINGS, skip_existing=True)
    assert [r.status for r in report] == ["done", "skipped", "failed", "done", "failed", "done"]
    assert "has 3 channels" in report[2].message and "cannot read" in report[4].message
    assert (out / inputs[1].name).read_text() == "kept"
    assert sorted(os.listdir(out)) == sorted(inputs[k].name for k in (0, 1, 3, 5))


def test_inputs_that_would_share_an_output_are_refused(tmp_path, inputs):
    other = tmp_path / "other"
    other.mkdir()
    twin = write_sound(other / inputs[0].name, burst(0.1))
    with pytest.raises(ValueError, match="would both be written"):
        qvhost.batch.render_files([inputs[0], twin], tmp_path / "out")


def test_a_batch_that_cannot_run_is_refused_before_its_first_file(tmp_path, inputs):
    out = tmp_path / "out"
    with pytest.raises(TypeError, match="a list of paths"):
        qvhost.batch.render_files(str(inputs[0]), out)
    with pytest.raises(TypeError, match="a list of paths"):
        qvhost.batch.render_files(inputs[0], out)
    with pytest.raises(ValueError, match="unknown slider 'loudness'"):
        qvhost.batch.render_files(inputs, out, {"loudness": 3, "tail": 0.1})
    assert not out.exists()


def test_outputs_are_written_as_qvhost_writes_them(tmp_path, inputs):
    out = tmp_path / "out"
    out.mkdir()
    # A link to another name in out_dir: both would reach one file.
    (out / inputs[0].name).symlink_to(inputs[1].name)
    with pytest.raises(ValueError, match="would both be written"):
        qvhost.batch.render_files(inputs[:2], out)
    # A link elsewhere is followed; a replaced file keeps its mode (and, as root, owner).
    elsewhere = tmp_path / "elsewhere.wav"
    elsewhere.write_text("old")
    (out / inputs[0].name).unlink()
    (out / inputs[0].name).symlink_to(elsewhere)
    (out / inputs[2].name).write_text("old")
    os.chmod(out / inputs[2].name, 0o600)
    if os.geteuid() == 0:
        os.chown(out / inputs[2].name, 1234, 1234)
    (out / inputs[3].name).mkdir()
    report = qvhost.batch.render_files(inputs[:4], out, skip_existing=False)
    assert [r.status for r in report] == ["done", "done", "done", "failed"]
    assert "is a folder" in report[3].message
    assert (out / inputs[0].name).is_symlink() and elsewhere.stat().st_size > 100
    replaced = os.stat(out / inputs[2].name)
    assert replaced.st_mode & 0o777 == 0o600
    if os.geteuid() == 0:
        assert (replaced.st_uid, replaced.st_gid) == (1234, 1234)
    skipped = qvhost.batch.render_files(inputs[:4], out, skip_existing=True)
    assert [r.status for r in skipped] == ["skipped", "skipped", "skipped", "failed"]


def test_names_that_are_no_utf8_are_rendered_and_reported(tmp_path, inputs):
    odd = os.fsencode(tmp_path) + b"/bad\xffname.wav"
    os.link(inputs[0], odd)
    for given in (odd, os.fsdecode(odd)):
        report = qvhost.batch.render_files([given, inputs[1]], tmp_path / "out")
        assert [r.status for r in report] == ["done", "done"]
        assert report[0].input == os.fsdecode(odd)
        assert os.path.getsize(report[0].output) > 100
