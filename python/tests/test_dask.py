import logging
import os
import signal
import sys
import threading

import pytest

import qvhost
import qvhost.batch
from conftest import sound_bytes, burst, write_sound

distributed = pytest.importorskip("distributed")
cloudpickle = pytest.importorskip("cloudpickle")


class KillOnceMidTask(distributed.WorkerPlugin):
    """Kills its worker's process a moment after the worker begins its third task, once in the
    whole cluster: the marker file says it has happened, and where."""

    def __init__(self, marker):
        self.marker = marker
        self.started = 0

    def transition(self, key, start, finish, **kwargs):
        if finish != "executing":
            return
        self.started += 1
        if self.started != 3:
            return
        try:
            fd = os.open(self.marker, os.O_CREAT | os.O_EXCL | os.O_WRONLY)
        except FileExistsError:
            return
        os.write(fd, str(os.getpid()).encode())
        os.close(fd)
        threading.Timer(0.002, os.kill, (os.getpid(), signal.SIGKILL)).start()


cloudpickle.register_pickle_by_value(sys.modules[__name__])


def test_a_cluster_renders_every_file_though_a_worker_dies(tmp_path):
    folder = tmp_path / "in"
    folder.mkdir()
    inputs = [write_sound(folder / f"in{k:02}.wav", burst(1.0, 2, seed=k), "PCM_16")
              for k in range(20)]
    settings = {"reverb_time": 400, "tail": 0.5}
    expected = {}
    for source in inputs:
        qvhost.render_file(qvhost.DEFAULT_EFFECT, source, tmp_path / "expected.wav", **settings)
        expected[source.name] = sound_bytes(tmp_path / "expected.wav")

    marker = tmp_path / "killed"
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None, silence_logs=logging.CRITICAL) as cluster, \
            distributed.Client(cluster) as client:
        client.register_worker_plugin(KillOnceMidTask(str(marker)))
        report = qvhost.batch.render_files(inputs, tmp_path / "out", settings, client=client)
        survivors = client.run(os.getpid).values()

    assert marker.exists() and int(marker.read_text()) not in survivors
    assert [r.status for r in report] == ["done"] * 20, [r.message for r in report]
    assert sorted(os.listdir(tmp_path / "out")) == sorted(expected)
    for name, data in expected.items():
        assert sound_bytes(tmp_path / "out" / name) == data
