#!/usr/bin/python3
"""qvhost.augment.Reverb against the usual ways of reverberating training clips in Python.

    /usr/bin/python3 bench/augment_bench.py [BUILD_DIR] [--clips 256] [--seconds 4] [--repeat 5]

256 clips of 4 s at 16 kHz, mono and stereo, through
  (a) torchaudio's sox `reverb` effect, clip by clip (one thread);
  (b) scipy.signal.fftconvolve of each clip with the effect's own 2 s impulse response at a
      setting of T30 about 1 s (one thread);
  (c) fx.process in a Python loop, each clip with the settings Reverb drew for it;
  (d) Reverb(t30=(0.3, 1.5), drr_db=(0, 12)), draws and labels included, on 1, 4 and all cores.
Each figure is the best of --repeat rounds, the contenders taken in turn within each round, so
that a load that comes and goes on the machine touches all alike. Prints clips per second, the
real-time factor (seconds of sound per second) and each against the faster of (a) and (b).
"""

import argparse
import os
import sys
import time

import numpy as np

RATE = 16000


def speech_like(clips, channels, seconds, seed=0):
    """Noise in syllable-long bursts with pauses the reverb rings into."""
    rng = np.random.default_rng(seed)
    frames = int(seconds * RATE)
    t = np.arange(frames) / RATE
    envelope = (np.sin(2 * np.pi * 3.0 * t) > 0.2).astype(np.float32)
    return (0.2 * envelope * rng.standard_normal((clips, channels, frames))).astype(np.float32)


def impulse_response(qvhost, channels, seconds=2.0):
    """The effect's response (Dry Out 0) at Reverb Time 60 ms: T30 about 1 s at 16 kHz."""
    fx = qvhost.load()
    fx.reverb_time, fx.dry_out, fx.wet_out = 60, 0, 100
    impulse = np.zeros((channels, int(seconds * RATE)), np.float32)
    impulse[:, 0] = 1.0
    return fx.process(impulse, RATE)


def contenders(qvhost, audio, cores):
    import torch
    import torchaudio
    from scipy.signal import fftconvolve
    from qvhost.augment import Reverb

    channels = audio.shape[1]
    response = impulse_response(qvhost, channels)
    tensors = [torch.from_numpy(clip) for clip in audio]
    settings = [label["settings"] for label in Reverb(t30=(0.3, 1.5), drr_db=(0, 12), seed=1)(
        audio[:, :, :16], RATE)[1]]
    fx = qvhost.load()

    def sox():
        for clip in tensors:
            torchaudio.sox_effects.apply_effects_tensor(clip, RATE, [["reverb", "50", "50", "100"]])

    def convolve():
        for clip in audio:
            fftconvolve(clip, response, axes=-1)[:, :clip.shape[1]]

    def loop():
        for clip, values in zip(audio, settings):
            for key, value in values.items():
                fx[key] = value
            fx.process(clip, RATE)

    def batch(jobs):
        aug = Reverb(t30=(0.3, 1.5), drr_db=(0, 12), seed=1, jobs=jobs)
        return lambda: aug(audio, RATE)

    rows = [("(a) torchaudio sox reverb, per clip", 1, sox),
            ("(b) scipy fftconvolve, 2 s response", 1, convolve),
            ("(c) fx.process in a Python loop", 1, loop)]
    rows += [(f"(d) qvhost.augment.Reverb, jobs={j}", j, batch(j)) for j in cores]
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--clips", type=int, default=256)
    parser.add_argument("--seconds", type=float, default=4.0)
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    sys.path.insert(0, os.path.join(args.build, "python"))
    import qvhost
    import torch
    torch.set_num_threads(1)
    every = os.cpu_count() or 1
    cores = sorted({1, min(4, every), every})
    print(f"{args.clips} clips of {args.seconds:g} s at {RATE} Hz; best of {args.repeat} rounds; "
          f"{every} cores")
    for channels in (1, 2):
        audio = speech_like(args.clips, channels, args.seconds)
        rows = contenders(qvhost, audio, cores)
        best = [float("inf")] * len(rows)
        for _ in range(args.repeat):
            for k, (_, _, run) in enumerate(rows):
                started = time.perf_counter()
                run()
                best[k] = min(best[k], time.perf_counter() - started)
        baseline = min(best[0], best[1])
        print(f"\n{'mono' if channels == 1 else 'stereo'}\n")
        print("| contender | cores | clips/s | real time × | against the faster of (a), (b) |")
        print("|---|---:|---:|---:|---:|")
        for (name, jobs, _), seconds in zip(rows, best):
            rate = args.clips / seconds
            print(f"| {name} | {jobs} | {rate:,.0f} | {rate * args.seconds:,.0f} | "
                  f"{baseline / seconds:.2f} |")


if __name__ == "__main__":
    main()
