#!/usr/bin/python3
"""Batch throughput and the Python binding's cost, against the built qvhost.

    /usr/bin/python3 bench/batch_bench.py [BUILD_DIR] [--repeat N]

1. 32 one-minute stereo files through `qvhost render ... --out-dir DIR -j J` for J = 1, 2,
   4, 8 and the number of cores: seconds, real time rendered per second, speed-up over -j 1.
2. One long file (ten minutes, stereo) through `qvhost render`, qvhost.render_file, and
   soundfile + fx.process + soundfile: seconds and their ratios to qvhost render.
Each figure is the best of --repeat runs, taken in turn, so a load that comes and goes on the
machine touches every contender alike.
"""

import argparse
import os
import resource
import subprocess
import sys
import tempfile
import time

import numpy as np
import soundfile

RATE = 44100


def make_sound(path, seconds, seed):
    rng = np.random.default_rng(seed)
    frames = int(seconds * RATE)
    # Speech-like: noise in bursts, with gaps the reverb rings into.
    envelope = (np.sin(np.arange(frames) * (2 * np.pi * 1.7 / RATE)) > 0).astype(np.float32)
    audio = 0.3 * envelope * rng.uniform(-1, 1, (frames, 2)).astype(np.float32).T
    soundfile.write(path, audio.T, RATE, subtype="PCM_16")


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def best_of(repeat, runs):
    """runs: name -> callable; returns name -> (the shortest of `repeat` timed calls, the CPU
    seconds its child processes used in that call)."""
    best = {name: (float("inf"), 0.0) for name in runs}
    for _ in range(repeat):
        for name, run in runs.items():
            cpu = children_cpu()
            started = time.perf_counter()
            run()
            seconds = time.perf_counter() - started
            if seconds < best[name][0]:
                best[name] = (seconds, children_cpu() - cpu)
    return best


def batch_throughput(qvhost_bin, effect, folder, repeat):
    inputs = []
    for k in range(32):
        inputs.append(os.path.join(folder, f"in{k:02}.wav"))
        make_sound(inputs[-1], 60.0, k)
    cores = os.cpu_count()
    jobs = sorted({1, 2, 4, 8, cores})

    def run(j):
        out = os.path.join(folder, f"out-j{j}")
        return lambda: subprocess.run([qvhost_bin, "render", effect, *inputs, "--out-dir", out,
                                       "-j", str(j), "-q"], check=True)

    timed = best_of(repeat, {j: run(j) for j in jobs})
    print(f"batch: 32 files of 60 s stereo 16-bit, {cores} cores, best of {repeat},"
          f" load average before {os.getloadavg()[0]:.1f}")
    print("   -j   seconds   x real time   speed-up   speed-up / j   CPU s")
    for j in jobs:
        seconds, cpu = timed[j]
        speedup = timed[1][0] / seconds
        print(f"{j:5} {seconds:9.3f} {32 * 60 / seconds:13.0f} {speedup:10.2f}"
              f" {speedup / j:14.2f} {cpu:7.2f}")


def binding_overhead(qvhost_bin, effect, folder, repeat):
    import qvhost

    source = os.path.join(folder, "long.wav")
    make_sound(source, 600.0, 99)

    def cli():
        subprocess.run([qvhost_bin, "render", effect, source, os.path.join(folder, "cli.wav"),
                        "--tail", "2", "-q"], check=True)

    def render_file():
        qvhost.render_file(effect, source, os.path.join(folder, "py.wav"), tail=2)

    fx = qvhost.load(effect)

    def process_file():
        audio, rate = soundfile.read(source, dtype="int16", always_2d=True)
        wet = fx.process(audio.T, rate, tail=2)
        soundfile.write(os.path.join(folder, "array.wav"), wet.T, rate, subtype="PCM_16")

    in_memory = np.ascontiguousarray(soundfile.read(source, dtype="int16", always_2d=True)[0].T)

    def process():
        fx.process(in_memory, RATE, tail=2)

    timed = best_of(repeat, {"qvhost render": cli, "qvhost.render_file": render_file,
                             "soundfile + fx.process": process_file,
                             "fx.process (in memory)": process})
    print(f"binding: one file of 600 s stereo 16-bit, best of {repeat}")
    for name, (seconds, _) in timed.items():
        print(f"  {name:24} {seconds:7.3f} s   {seconds / timed['qvhost render'][0]:.3f}"
              " x qvhost render")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()
    sys.path.insert(0, os.path.join(args.build, "python"))
    qvhost_bin = os.path.join(args.build, "bin", "qvhost")
    effect = os.path.join(args.build, "effects", "Aud_Reverb.qvx")
    with tempfile.TemporaryDirectory() as folder:
        batch_throughput(qvhost_bin, effect, folder, args.repeat)
        binding_overhead(qvhost_bin, effect, folder, args.repeat)


if __name__ == "__main__":
    main()
