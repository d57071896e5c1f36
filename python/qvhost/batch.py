"""Many sound files through one effect: on a pool of threads here, or over a Dask cluster.

    report = qvhost.batch.render_files(paths, "out", {"reverb_time": 300, "tail": 2})
    report = qvhost.batch.render_files(paths, "out", settings, client=distributed.Client(...))

Each file is rendered by qvhost.render_file, so it holds the bytes `qvhost render` writes, and
as `qvhost render` writes them: the output appears only when complete (a worker that died
half-way, which Dask renders again elsewhere, leaves nothing behind), a link in `out_dir` is
followed and a replaced file keeps its mode and owner. Ctrl-C stops every file being rendered
and raises KeyboardInterrupt; the files finished by then stay.
"""

import os
from collections import namedtuple
from concurrent.futures import ThreadPoolExecutor

import qvhost
from qvhost import _native

FileReport = namedtuple("FileReport", "input output status message")
FileReport.__doc__ = """One file of a batch: status "done", "skipped" (its output existed, with
skip_existing) or "failed", with the reason in message."""


def _render_one(effect_path, source, output, settings, stop=None):
    """One file; runs on a thread here (stopped by `stop`) or on a Dask worker."""
    try:
        qvhost._render_file(effect_path, source, output, stop, settings)
    except (qvhost.EffectError, ValueError, OSError) as error:
        return FileReport(source, output, "failed", str(error))
    return FileReport(source, output, "done", "")


def _plan(inputs, out_dir):
    outputs = {}
    for source in inputs:
        output = os.path.join(out_dir, os.path.basename(source))
        # Two names may reach one file through a link in out_dir.
        reached = os.path.realpath(output)
        if reached in outputs:
            first, _ = outputs[reached]
            raise ValueError(f"{first} and {source} would both be written to {reached}")
        outputs[reached] = (source, output)
    return list(outputs.values())


def _as_text(path):
    """An absolute path as str, undecodable bytes as surrogate escapes (os.fsdecode)."""
    return os.path.abspath(os.fsdecode(os.fspath(path)))


def render_files(inputs, out_dir, settings=None, client=None, *, effect_path=None,
                 skip_existing=False, jobs=None):
    """Renders every input into out_dir under its own file name and returns a FileReport per
    input, in their order. `settings` are render_file's keywords (sliders and options). Without
    a client, `jobs` threads (default: one per core) share the files; with a dask
    distributed.Client, the cluster's workers do, which must reach the same paths. A failed
    file does not stop the others. Before any file: TypeError for one path instead of a list,
    ValueError for a slider the effect does not have."""
    if isinstance(inputs, (str, bytes, os.PathLike)):
        raise TypeError(f"inputs must be a list of paths, not the one path {inputs!r}")
    settings = dict(settings or {})
    effect_path = _as_text(effect_path or qvhost.DEFAULT_EFFECT)
    _check_sliders(effect_path, settings)
    out_dir = _as_text(out_dir)
    plan = _plan([_as_text(p) for p in inputs], out_dir)
    os.makedirs(out_dir, exist_ok=True)
    reports = {}
    todo = []
    for source, output in plan:
        # A folder at the output's name is no output: its render fails and says so.
        if skip_existing and os.path.exists(output) and not os.path.isdir(output):
            reports[source] = FileReport(source, output, "skipped", "")
        else:
            todo.append((source, output))

    calls = [(effect_path, source, output, settings) for source, output in todo]
    for report in (_on_cluster(client, calls) if client is not None
                   else _on_threads(jobs, calls)):
        reports[report.input] = report
    return [reports[source] for source, _ in plan]


def _check_sliders(effect_path, settings):
    """An unknown slider would fail every file: it is refused before the first."""
    names = qvhost._slider_names(settings)
    if not names:
        return
    fx = qvhost.load(effect_path, settings.get("effect"))
    for name in names:
        try:
            fx[name]
        except KeyError as error:
            raise ValueError(error.args[0]) from None


def _on_threads(jobs, calls):
    stop = _native.StopFlag()
    with ThreadPoolExecutor(max_workers=jobs or os.cpu_count()) as pool:
        futures = [pool.submit(_render_one, *call, stop) for call in calls]
        try:
            return [future.result() for future in futures]
        except KeyboardInterrupt:
            # The threads cannot see the signal: the flag stops their renders, and those
            # not started yet, at once.
            stop.set()
            raise


def _on_cluster(client, calls):
    from distributed import as_completed

    # pure=False: a file rendered twice is two tasks, never a cached result.
    futures = client.map(_render_one, *zip(*calls), pure=False) if calls else []
    call_of = dict(zip(futures, calls))
    reports = []
    try:
        for future in as_completed(futures):
            try:
                reports.append(future.result())
            except Exception as error:  # the cluster gave up on the file: it killed every worker
                _, source, output, _ = call_of[future]
                reports.append(FileReport(source, output, "failed",
                                          f"{type(error).__name__}: {error}"))
    except KeyboardInterrupt:
        client.cancel(futures)
        raise
    return reports
