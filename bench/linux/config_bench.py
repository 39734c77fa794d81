#!/usr/bin/env python3
"""The configuration window's figures (make bench-config), on a virtual X
display with software rendering, beside the real service on the simulated
keyboard, from the timing lines the window prints with ORVANE_CONFIG_TIMINGS=1:
  - start to the first drawn frame: the window started STARTS times;
  - its resident memory once drawn and idle;
  - both beside the floor measured in the same run: a bare libadwaita
    window (a header bar and a label, bench/linux/bare_window.c) started the
    same way, also STARTS times;
  - a painted key to its saved file (Paint pressed through the accessibility
    tree; the window times its own handler up to the file read back);
  - the keyboard picture redrawn after that paint, an edit touching one key
    (the window times from the editing layer's change notice up to the frame
    drawn);
  - the keyboard picture redrawn after a state change (orvctl switching the
    slot; the window times from taking the change up to the frame drawn).
Run under dbus-run-session:  config_bench.py [build folder, default build/linux]
"""
import os
import re
import statistics
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "tests", "linux"))
from config_desk import Atspi, Desk, wait_for  # noqa: E402

STARTS = int(os.environ.get("ORV_BENCH_STARTS", "7"))
PAINTS = 20
SWITCHES = 20
TIMING = re.compile(r"^(first-frame|saved|redraw) ([0-9.]+)", re.M)


def timings(desk, kind):
    return [float(v) for k, v in TIMING.findall(desk.window_output()) if k == kind]


def resident_mib(pid, field="VmRSS"):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024
    return float("nan")


def row(what, values, unit, target):
    values = sorted(values)
    median = statistics.median(values)
    verdict = "ok" if median < target else "MISSED"
    print(f"{what}: median {median:.1f} {unit}, worst {values[-1]:.1f} {unit} over {len(values)} "
          f"(target median < {target} {unit}): {verdict}", flush=True)
    return median < target


build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build/linux")
with Desk(os.path.join(build, "orvane-hid"), os.path.join(build, "orvane-config"),
          os.path.join(build, "orvctl")) as desk:
    desk.start_display()
    desk.start_service()
    met = True

    def starts(path):
        """First frames (ms), resident and anonymous memory (MiB) of STARTS starts."""
        desk.window_path = path
        firsts, memory, private = [], [], []
        for _ in range(STARTS):
            window = desk.start_window(ORVANE_CONFIG_TIMINGS="1")
            wait_for(lambda: timings(desk, "first-frame"), 60, "the first frame's line")
            firsts.append(timings(desk, "first-frame")[0])
            time.sleep(2)  # drawn and idle
            memory.append(resident_mib(window.pid))
            private.append(resident_mib(window.pid, "RssAnon"))
            desk.end(window)
        return firsts, memory, private

    bare_firsts, bare_memory, _ = starts(os.path.join(build, "bench", "linux", "orv_bare_window"))
    firsts, memory, private = starts(os.path.join(build, "orvane-config"))
    met &= row("start to the first drawn frame", firsts, "ms", 1000)
    met &= row("resident memory, drawn and idle", memory, "MiB", 80)
    print(f"  of which its own (anonymous) memory: median {statistics.median(private):.1f} MiB; the rest "
          "is the shared libraries' and fonts' pages it has mapped", flush=True)
    for what, ours, floor, unit, most in (("first frame", firsts, bare_firsts, "ms", 2.0),
                                          ("resident memory", memory, bare_memory, "MiB", 1.6)):
        ratio = statistics.median(ours) / statistics.median(floor)
        verdict = "ok" if ratio <= most else "MISSED"
        print(f"{what} beside a bare libadwaita window's: median {statistics.median(ours):.1f} against "
              f"{statistics.median(floor):.1f} {unit} ({min(floor):.1f}-{max(floor):.1f}): {ratio:.2f}x "
              f"(target at most {most}x): {verdict}", flush=True)
        met &= ratio <= most

    window = desk.start_window(ORVANE_CONFIG_TIMINGS="1")
    tab = desk.wait_node("page tab", "Key Colours")
    desk.click(tab)
    wait_for(lambda: desk.has_state(tab, Atspi.StateType.SELECTED), 10, "the Key Colours view")
    pane = desk.wait_node("scroll pane", "Key Colours")
    keys = desk.wait_node("panel", "Keyboard colours", root=pane)
    names = ["Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "A", "S", "D", "F", "G", "H", "J", "K",
             "L", "Z", "X", "C", "V", "B", "N", "M"]
    redraws_before = len(timings(desk, "redraw"))
    for name in names[:PAINTS]:
        before = len(timings(desk, "saved"))
        desk.click(desk.wait_node("push button", name, root=keys))
        # Paint runs only with keys selected: it turns sensitive with the selection.
        desk.press("push button", "Paint Selected Keys", root=pane)
        wait_for(lambda: len(timings(desk, "saved")) > before, 30, f"the saved line of key {name}")
        time.sleep(0.3)  # the paint's frame drawn
    paint_redraws = timings(desk, "redraw")[redraws_before:]
    met &= row("a painted key to its saved file", timings(desk, "saved"), "ms", 10)
    met &= row("keyboard picture redrawn after a paint of one key", paint_redraws, "ms", 5)

    redraws_before = len(timings(desk, "redraw"))
    for i in range(SWITCHES):
        count = len(timings(desk, "redraw"))
        desk.orvctl("slot", str(1 + i % 2))
        wait_for(lambda: len(timings(desk, "redraw")) > count, 30, "the redraw line")
        time.sleep(0.3)
    met &= row("keyboard picture redrawn after a state change", timings(desk, "redraw")[redraws_before:],
               "ms", 16)
sys.exit(0 if met else 1)
