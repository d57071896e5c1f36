#!/usr/bin/python3
"""The reverb's LV2 plug-in in Ardour, headless: sessions made by Lua scripts under ardour7-lua
with the Dummy backend, the plug-in on a track of recorded noise with a preset and automation,
exported (Ardour freewheels and runs the LV2 worker inside schedule_work) and played in real
time (captured through the Dummy backend's loopback), compared with qvhost renders.

ArdourSessionTest.py QVHOST EFFECT BUNDLES [--report]
Exits 77 (skipped) where Ardour is not installed. --report prints the figures and checks
nothing, for measuring another build's bundle (its work folder is kept, the path printed).
"""
import os
import shutil
import subprocess
import sys
import tempfile

import numpy as np
import soundfile

RATE = 48000
URI = "urn:qvhost:KELO%20Aud%20Reverb"
HERE = os.path.dirname(os.path.abspath(__file__))
LUA = shutil.which("ardour7-lua")
# A float WAV export; the format is one Ardour ships.
EXPORT_PRESET = "3c0b5a4e-5f0e-4a61-9c56-7a1d2b9e0f31"
EXPORT_PRESET_XML = """<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="%s" name="Float WAV">
  <ExportFormat id="20b4ab09-6452-4cb3-bd66-b921cdbd2942"/>
  <ExportFilename>
    <Folder relative="1" path="export"/>
    <Field name="label" enabled="1"/>
  </ExportFilename>
</ExportPreset>
""" % EXPORT_PRESET
CROSSFADE = 960  # the bridge's 20 ms
# How late playback may take a change: its worker runs on a thread of its own, on a machine
# that may be busy.
WORKER_SLACK = 16 * 1024
# The recording's first second is cut out: Ardour runs the start of the range through the
# plug-ins before an export begins, which a silent start keeps from the reverb.
GAPS = [(0, RATE), (84000, 110000), (130000, 160000)]
# Reverb Time through four values inside its slider's range (which Ardour holds automation
# to), each change in silence except the last.
REVERB_TIMES = [(0, 100.0), (90000, 300.0), (140000, 200.0), (176000, 50.0)]
# Linear ramps of the sliders that move within a pass: (control index, qvhost name, keys);
# every point on a multiple of 16 frames, a whole tick in the session's tempo, and every value
# inside the slider's range, which Ardour holds automation to.
# Dry Out and Wet Out only scale the output; Decay and Brightness shape the reverb's state,
# so what a block gets wrong where a ramp turns stays in the tail.
OUTPUT_RAMPS = [
    (4, "dry-out", [(0, 90.0), (80000, 90.0), (110000, 20.0), (170000, 100.0)]),
    (5, "wet-out", [(0, 20.0), (64000, 20.0), (90000, 95.0), (140000, 60.0)]),
]
STATE_RAMPS = [
    (2, "decay", [(0, 50.0), (60000, 50.0), (100000, 80.0), (150000, 30.0)]),
    (3, "brightness", [(0, 20.0), (70000, 20.0), (120000, 90.0)]),
]


class Ardour:
    def __init__(self, work, bundles):
        self.work = work
        config = os.path.join(work, "config")
        os.makedirs(os.path.join(config, "ardour7", "export"))
        with open(os.path.join(config, "ardour7", "export", "float.preset"), "w") as f:
            f.write(EXPORT_PRESET_XML)
        self.env = dict(os.environ, LV2_PATH=bundles, XDG_CONFIG_HOME=config)

    def lua(self, script, *args):
        run = subprocess.run([LUA, os.path.join(HERE, script), *map(str, args)],
                             env=self.env, capture_output=True, text=True, timeout=120)
        # ardour7-lua exits 0 after a script error, which is on its output; and it may abort
        # while it shuts down (with or without plug-ins), after the script's work is done.
        if "Error:" in run.stdout + run.stderr:
            raise RuntimeError("%s failed:\n%s%s" % (script, run.stdout, run.stderr))

    def session(self, name, plugin, preset, automation, buffer):
        """Copies the recording, sets it up and exports it; the export's samples."""
        folder = os.path.join(self.work, name)
        shutil.copytree(os.path.join(self.work, "recording"), folder)
        gaps = ",".join("%d:%d" % gap for gap in GAPS)
        self.lua("SessionSetup.lua", folder, "rec", plugin, preset, automation, gaps)
        out = os.path.join(self.work, name + "-export")
        self.lua("Export.lua", folder, "rec", buffer, out, EXPORT_PRESET)
        return read(os.path.join(out, "export.wav")), folder

    def playback(self, folder, seconds, buffer):
        """Plays the session in real time and returns what its output recorded."""
        self.lua("Record.lua", "playback", folder, "rec", seconds, buffer)
        takes = sorted(os.path.join(root, f) for root, _, files in os.walk(folder)
                       for f in files if f.startswith("Take") and "Capture" in f)
        left, right = (read(take)[:, 0] for take in takes)
        return np.stack([left, right], axis=1)


def read(path):
    samples, rate = soundfile.read(path, dtype="float64", always_2d=True)
    assert rate == RATE, path
    return samples


def qvhost(tools, source, name, settings):
    out = os.path.join(os.path.dirname(source), name + ".wav")
    subprocess.run([tools[0], "render", tools[1], source, out, "-q", "--quality", "draft",
                    "--block", "1", "--type", "float", "--preset", "hall", *settings], check=True)
    return read(out)


def keys_text(keys):
    return ",".join("%g@%d" % (value, frame) for frame, value in keys)


def steps(keys):
    """Keys held until the next one, as automation points: Ardour merges points closer than
    a tick (16 frames here), so each step takes ten ticks."""
    points = []
    for i, (frame, value) in enumerate(keys):
        points.append((frame, value))
        if i + 1 < len(keys):
            points.append((keys[i + 1][0] - 160, value))
    return points


def rms(x):
    return float(np.sqrt(np.mean(np.square(x))))


def db(ratio):
    return 20 * np.log10(ratio)


def largest_step(x):
    return float(np.abs(np.diff(x, axis=0)).max())


def reverb_time_changes(ardour, tools, source, checks, report):
    automation = "0=" + keys_text(steps(REVERB_TIMES))
    exported, folder = ardour.session("reverb-time", URI, "Hall", automation, 1024)
    fixed = [qvhost(tools, source, "fixed-%g" % rt, ["--set", "reverb-time=%g" % rt])
             for _, rt in REVERB_TIMES]
    ends = [frame for frame, _ in REVERB_TIMES[1:]] + [len(exported)]
    for i, (change, rt) in enumerate(REVERB_TIMES):
        # A step takes ten ticks, so a pass may start on the way and another at the value.
        settled = change + (3 * 1024 if i > 0 else 0)
        window = slice(settled, ends[i])
        difference = float(np.abs(exported[window] - fixed[i][window]).max())
        report("Reverb Time %g ms from frame %d: export - fixed render, largest %.3g" %
               (rt, change, difference))
        checks.append((difference == 0.0, "the export is a fixed render at %g ms" % rt))
    # The tail across the first change, in silence: against the nearer fixed render.
    tail = slice(90000 + 1024 + CROSSFADE, 110000)
    level = db(rms(exported[tail]) / rms(fixed[1][tail]))
    report("tail across 100 -> 300 ms: %.2f dB against the fixed 300 ms render" % level)
    checks.append((abs(level) < 3, "the tail keeps its level across a change"))

    reverb_time_ramp(ardour, tools, source, checks, report)
    played = ardour.playback(folder, len(exported) / RATE + 1, 1024)
    lag = best_lag(played, exported)
    played = played[lag:lag + len(exported)]
    changes = [frame for frame, _ in REVERB_TIMES[1:]]
    # Playback takes a change a block or two later (the worker runs on its own thread):
    # apart from the crossfade's own difference there, the two are one. The changes are far
    # enough apart for the slack.
    outside = np.ones(len(exported), bool)
    for change in changes:
        outside[change:change + WORKER_SLACK + CROSSFADE] = False
    difference = float(np.abs(played - exported)[outside].max())
    # Along a crossfade both lie between the old pass and the new one.
    apart = np.zeros(exported.shape)
    for i, change in enumerate(changes):
        window = slice(change, change + WORKER_SLACK + CROSSFADE)
        apart[window] = np.abs(fixed[i][window] - fixed[i + 1][window])
    beyond = float((np.abs(played - exported) - apart)[~outside].max())
    report("playback - export: %.3g away from the changes; along their crossfades at most "
           "%.3g beyond the old and new passes' own difference (playback %d frames late)" %
           (difference, beyond, lag))
    checks.append((difference == 0.0, "the export is what playback plays"))
    checks.append((beyond <= 1e-6, "playback and export differ only as their crossfades do"))


def reverb_time_ramp(ardour, tools, source, checks, report):
    """Reverb Time ramped 20 -> 300 ms, then held: pass after pass, each with the recent input's
    tail, at the level of a fixed render at the ramp's mean, and at its end a fixed render at
    the last value."""
    ramp = [(0, 20.0), (RATE, 20.0), (150000, 300.0)]
    exported, _ = ardour.session("reverb-time-ramp", URI, "Hall", "0=" + keys_text(ramp), 1024)
    mean = qvhost(tools, source, "fixed-mean", ["--set", "reverb-time=160"])
    last = qvhost(tools, source, "fixed-last", ["--set", "reverb-time=300"])
    along = slice(100000, 150000)
    level = db(rms(exported[along]) / rms(mean[along]))
    held = slice(150000 + 3 * 1024, len(exported))
    difference = float(np.abs(exported[held] - last[held]).max())
    report("Reverb Time ramp 20 -> 300 ms: %.2f dB against a fixed 160 ms render; held at "
           "300 ms, export - fixed render largest %.3g" % (level, difference))
    checks.append((abs(level) < 3, "a Reverb Time ramp keeps the reverb's level"))
    checks.append((difference == 0.0, "a Reverb Time ramp is followed to its end"))


def best_lag(played, exported):
    loud = np.nonzero(np.abs(exported[:, 0]) > 0)[0][0]
    probe = exported[loud:loud + 4096, 0]
    errors = [np.abs(played[loud + lag:loud + lag + 4096, 0] - probe).max()
              for lag in range(0, 8192)]
    return int(np.argmin(errors))


def automation_ramps(ardour, tools, source, checks, report):
    for name, ramps in (("output", OUTPUT_RAMPS), ("all", OUTPUT_RAMPS + STATE_RAMPS)):
        settings = []
        for _, slider, keys in ramps:
            settings += ["--set", "%s=%s" % (slider, ",".join("%g@%df" % (v, f) for f, v in keys))]
        expected = qvhost(tools, source, "ramps-" + name, settings)
        automation = ";".join("%d=%s" % (index, keys_text(keys)) for index, _, keys in ramps)
        key_frames = sorted({f for _, _, keys in ramps for f, _ in keys if f > 0})
        for buffer in (256, 1024, 4096):
            exported, _ = ardour.session("ramps-%s-%d" % (name, buffer), URI, "Hall", automation,
                                         buffer)
            outside = np.ones(len(exported), bool)
            for key in key_frames:
                outside[max(0, key - buffer):key + 2 * buffer] = False
            difference = float(np.abs(exported - expected)[outside].max())
            relative = db(rms(exported - expected) / rms(expected))
            steps_ratio = largest_step(exported) / largest_step(expected)
            report("%s ramps at %d frames: largest difference %.3g away from keys, all along "
                   "%.1f dB, largest step %.4f of qvhost's" %
                   (name, buffer, difference, relative, steps_ratio))
            if name == "output":
                checks.append((difference < 1e-4,
                               "output ramps at %d frames follow the keyframes" % buffer))
            # A slope continued past a turn raises the level for up to a block (a fifth at
            # 4096 frames at most here), and with it the noise's own largest step; a step in a
            # gain would show many times over.
            checks.append((steps_ratio <= 1.25, "no click at %d frames" % buffer))


def main():
    if len(sys.argv) < 4:
        print(__doc__)
        return 2
    if LUA is None:
        print("ardour7-lua is not installed: skipped")
        return 77
    tools = sys.argv[1:3]
    only_report = "--report" in sys.argv
    checks = []
    with tempfile.TemporaryDirectory() as work:
        if only_report:
            work = tempfile.mkdtemp()
            print("work:", work)
        ardour = Ardour(work, os.path.abspath(sys.argv[3]))
        ardour.lua("Record.lua", "new", os.path.join(work, "recording"), "rec", 4, 1024)
        source, _ = ardour.session("input", "-", "-", "", 1024)
        source_path = os.path.join(work, "input.wav")
        soundfile.write(source_path, source, RATE, subtype="FLOAT")
        reverb_time_changes(ardour, tools, source_path, checks, print)
        if "--no-ramps" not in sys.argv:
            automation_ramps(ardour, tools, source_path, checks, print)
    failed = [what for ok, what in checks if not ok]
    for what in failed:
        print("FAILED:", what)
    return 0 if only_report or not failed else 1


if __name__ == "__main__":
    sys.exit(main())
