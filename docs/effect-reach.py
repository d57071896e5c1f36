#!/usr/bin/python3
"""How far the effect's decay can be shaped: renders its stereo impulse response (the
reverberation alone, Dry Out 0) with `qvhost render` over a sweep of Brightness, Decay,
Diffusion and Reverb Time, measures each octave band's T30 against the 1 kHz T30 and the
broadband EDT / T30 and C80 (both channels' energy), and writes the Markdown table of the lowest
and highest values met into docs/presets-and-fit.md, printing it too. Needs a build in build/, numpy, scipy and soundfile.
    docs/effect-reach.py"""
import itertools
import os
import subprocess
import sys
import tempfile

import numpy as np
import scipy.signal
import soundfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
QVHOST = os.path.join(ROOT, "build/bin/qvhost")
EFFECT = os.path.join(ROOT, "build/effects/Aud_Reverb.qvx")
RATE = 48000
BANDS = [125, 250, 500, 1000, 2000, 4000, 8000]
BRIGHTNESS = [1, 3, 10, 25, 50, 75, 100]
SHAPES = [(0, 30), (25, 75), (40, 20), (50, 50), (70, 90), (85, 60)]  # Decay, Diffusion
REVERB_TIMES = [40, 150, 300]


def schroeder(energy, low_db, high_db):
    """Decay time (s) of a line fitted to the backward-integrated curve from low to high dB."""
    onset = int(np.argmax(energy >= 0.01 * energy.max()))
    tail = np.cumsum(energy[onset:][::-1])[::-1]
    db = 10 * np.log10(np.maximum(tail / tail[0], 1e-300))
    span = (db <= low_db) & (db >= high_db)
    if span.sum() < 10 or db[-1] > high_db - 10:
        return None
    t = np.nonzero(span)[0] / RATE
    slope = np.polyfit(t, db[span], 1)[0]
    return -60 / slope if slope < 0 else None


def measure(response):
    both = (response ** 2).sum(axis=1)
    out = {"t30": schroeder(both, -5, -35), "edt": schroeder(both, 0, -10)}
    onset = int(np.argmax(both >= 0.01 * both.max()))
    early = both[onset:onset + int(0.08 * RATE)].sum()
    out["c80"] = 10 * np.log10(early / both[onset + int(0.08 * RATE):].sum())
    for hz in BANDS:
        centre = 1000 * 10 ** (round(10 * np.log10(hz / 1000) / 3) * 0.3)
        sos = scipy.signal.butter(3, [centre / 10 ** 0.15, centre * 10 ** 0.15], "bandpass",
                                  fs=RATE, output="sos")
        band = scipy.signal.sosfilt(sos, response, axis=0)
        out[hz] = schroeder((band ** 2).sum(axis=1), -5, -35)
    return out


def main():
    work = tempfile.mkdtemp()
    impulse = os.path.join(work, "impulse.wav")
    frames = np.zeros((8, 2), dtype=np.float32)
    frames[0] = 1.0
    soundfile.write(impulse, frames, RATE, subtype="FLOAT")
    ranges = {}
    points = 0
    for brightness, (decay, diffusion), reverb_time in itertools.product(
            BRIGHTNESS, SHAPES, REVERB_TIMES):
        out = os.path.join(work, "response.wav")
        subprocess.run([QVHOST, "render", "-q", EFFECT, impulse, out, "--tail", "30s",
                        "--set", f"brightness={brightness}", "--set", f"decay={decay}",
                        "--set", f"diffusion={diffusion}", "--set", f"reverb-time={reverb_time}",
                        "--set", "dry-out=0"], check=True)
        response, _ = soundfile.read(out, always_2d=True)
        m = measure(response)
        points += 1
        values = {}
        if m[1000]:
            values.update({f"{hz} Hz" if hz < 1000 else f"{hz // 1000} kHz": m[hz] / m[1000]
                           for hz in BANDS if m[hz] and hz != 1000})
        if m["t30"] and m["edt"]:
            values["EDT / T30"] = m["edt"] / m["t30"]
        values["C80 (dB, Dry Out 0)"] = m["c80"]
        for name, value in values.items():
            low, high = ranges.get(name, (value, value))
            ranges[name] = (min(low, value), max(high, value))
    print(f"Over {points} settings (Brightness {BRIGHTNESS}, Decay/Diffusion {SHAPES}, "
          f"Reverb Time {REVERB_TIMES} ms), stereo, both channels' energy:", file=sys.stderr)
    table = ["| measure | lowest | highest |", "|---|---|---|"]
    for name, (low, high) in ranges.items():
        label = name if "dB" in name or "/" in name else f"T30 {name} / T30 1 kHz"
        table.append(f"| {label} | {low:.2f} | {high:.2f} |")
    subprocess.run([sys.executable, os.path.join(ROOT, "docs/fill-page.py"),
                    os.path.join(ROOT, "docs/presets-and-fit.md"), "effect-reach"],
                   input="\n".join(table) + "\n", text=True, check=True)


if __name__ == "__main__":
    main()
