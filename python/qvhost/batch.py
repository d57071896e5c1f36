"""Many sound files through one effect: on a pool of threads here, or over a Dask cluster.

    report = qvhost.batch.render_files(paths, "out", {"reverb_time": 300, "tail": 2})
    report = qvhost.batch.render_files(paths, "out", settings, client=distributed.Client(...))

Each file is rendered by qvhost.render_file, so it holds the bytes `qvhost render` writes.
Outputs are staged in a hidden folder inside `out_dir` and moved into place when complete, so
a file whose worker died half-way (Dask renders it again elsewhere) leaves nothing behind.
"""

import os
import shutil
import uuid
from collections import namedtuple
from concurrent.futures import ThreadPoolExecutor

import qvhost

FileReport = namedtuple("FileReport", "input output status message")
FileReport.__doc__ = """One file of a batch: status "done", "skipped" (its output existed, with
skip_existing) or "failed", with the reason in message."""


def _render_one(effect_path, source, output, staging, settings):
    """One file, staged and moved into place; runs on a thread here or on a Dask worker."""
    staged = os.path.join(staging, f"{uuid.uuid4().hex}-{os.path.basename(output)}")
    try:
        qvhost.render_file(effect_path, source, staged, **settings)
        os.replace(staged, output)
    except (qvhost.EffectError, ValueError, OSError) as error:
        return FileReport(source, output, "failed", str(error))
    return FileReport(source, output, "done", "")


def _plan(inputs, out_dir):
    outputs = {}
    for source in inputs:
        output = os.path.join(out_dir, os.path.basename(source))
        if output in outputs:
            raise ValueError(f"{outputs[output]} and {source} would both be written to {output}")
        outputs[output] = source
    return [(source, output) for output, source in outputs.items()]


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
    effect_path = os.path.abspath(effect_path or qvhost.DEFAULT_EFFECT)
    _check_sliders(effect_path, settings)
    out_dir = os.path.abspath(out_dir)
    plan = _plan([os.path.abspath(os.fspath(p)) for p in inputs], out_dir)
    os.makedirs(out_dir, exist_ok=True)
    reports = {}
    todo = []
    for source, output in plan:
        if skip_existing and os.path.exists(output):
            reports[source] = FileReport(source, output, "skipped", "")
        else:
            todo.append((source, output))

    staging = os.path.join(out_dir, f".qvhost-batch-{uuid.uuid4().hex}")
    os.mkdir(staging)
    try:
        calls = [(effect_path, source, output, staging, settings) for source, output in todo]
        for report in (_on_cluster(client, calls) if client is not None
                       else _on_threads(jobs, calls)):
            reports[report.input] = report
    finally:
        shutil.rmtree(staging, ignore_errors=True)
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
    with ThreadPoolExecutor(max_workers=jobs or os.cpu_count()) as pool:
        return list(pool.map(lambda call: _render_one(*call), calls))


def _on_cluster(client, calls):
    from distributed import as_completed

    # pure=False: a file rendered twice is two tasks, never a cached result.
    futures = client.map(_render_one, *zip(*calls), pure=False) if calls else []
    call_of = dict(zip(futures, calls))
    reports = []
    for future in as_completed(futures):
        try:
            reports.append(future.result())
        except Exception as error:  # the cluster gave up on the file: it killed every worker
            _, source, output, _, _ = call_of[future]
            reports.append(FileReport(source, output, "failed", f"{type(error).__name__}: {error}"))
    return reports
