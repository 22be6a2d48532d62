"""Whole-program benchmarks of the built program against WebKitGTK's own
MiniBrowser opening the same assembled page folder as files. Run by
bench/run.sh; prints one table. Machines here are noisy: every figure is a
median of several runs, and the ratios are what to compare.

Measures:
  cold start     exec -> the first QR code on the screen: the preview region,
                 found once in a calibration run, polled through the X server
                 until the code's dark modules show (no change to the page)
  memory         peak resident memory (VmHWM) of the program and all its
                 WebKit processes together: idle after start, and after 50
                 exports answered in the save dialog
  bridge         `greet` through __HOST_BRIDGE__ against a bare echo on the
                 same transport: the program with one more script message
                 handler (bench/echo_host.cpp) that answers a text of the
                 same length with itself; and, without the transport, the
                 host's own check and dispatch of that call
                 (bench/bridge_bench.cpp)
  export         click -> file complete for PNG, JPG and PDF, the save dialog
                 answered as soon as it shows; the time the test takes to
                 type the name is left out
"""

import contextlib
import ctypes
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

SOURCE_DIR = Path(os.environ.get("TESSARINE_SOURCE_DIR", Path(__file__).resolve().parents[1]))
sys.path.insert(0, str(SOURCE_DIR / "tests" / "e2e"))
import harness  # noqa: E402

BUILD_DIR = harness.BUILD_DIR
PROGRAM = harness.PROGRAM
ECHO_HOST = BUILD_DIR / "bench" / "echo_host"
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
PAGE_INDEX = BUILD_DIR / "page" / "index.html"
RUNS = int(os.environ.get("BENCH_RUNS", "10"))
EXPORTS = int(os.environ.get("BENCH_EXPORTS", "50"))
# BENCH_ONLY=bridge measures the bridge rows alone, in a minute or two.
BRIDGE_ONLY = os.environ.get("BENCH_ONLY") == "bridge"
# The side of the square watched for the code: the preview is 320 pixels
# wide, and part of it may lie below the bottom of MiniBrowser's smaller
# window.
QR_SIDE = 192


# ---------------------------------------------------------------- X screen

class Screen:
    """Reads pixels of the display's root window with XGetImage."""

    def __init__(self, display_name):
        x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XGetImage.restype = ctypes.c_void_p
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XDestroyImage.argtypes = [ctypes.c_void_p]
        x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
        # A window that is gone is an error reply; without a handler of our
        # own, Xlib's default one would end the process.
        self._ignore_errors = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        x.XSetErrorHandler(self._ignore_errors)
        self.x = x
        self.dpy = x.XOpenDisplay(display_name.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open display {display_name}")
        self.root = x.XDefaultRootWindow(self.dpy)

    def grab(self, left, top, width, height):
        """Rows of 4-byte pixels (B, G, R, x) of a region of the screen."""
        image = self.x.XGetImage(self.dpy, self.root, left, top, width, height, 0xFFFFFFFF, 2)  # ZPixmap
        if not image:
            raise RuntimeError("XGetImage failed")
        try:
            # struct _XImage: width, height, xoffset, format, char *data, ...,
            # bytes_per_line at a fixed offset on x86-64.
            data_ptr = ctypes.c_void_p.from_address(image + 16).value
            bytes_per_line = ctypes.c_int.from_address(image + 44).value
            raw = ctypes.string_at(data_ptr, bytes_per_line * height)
        finally:
            self.x.XDestroyImage(image)
        return [raw[r * bytes_per_line: r * bytes_per_line + 4 * width] for r in range(height)]

    def mapped(self, window):
        """Whether the window still shows (false once unmapped or destroyed)."""
        attributes = _WindowAttributes()
        if not self.x.XGetWindowAttributes(self.dpy, int(window), ctypes.byref(attributes)):
            return False
        return attributes.map_state != 0  # IsUnmapped

    def close(self):
        self.x.XCloseDisplay(self.dpy)


class _WindowAttributes(ctypes.Structure):
    _fields_ = [(n, ctypes.c_int) for n in ("x", "y", "width", "height", "border_width", "depth")] + [
        ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong)] + [
        (n, ctypes.c_int) for n in ("c_class", "bit_gravity", "win_gravity", "backing_store")] + [
        ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
        ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int),
        ("all_event_masks", ctypes.c_long), ("your_event_mask", ctypes.c_long),
        ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


# A pixel counts as dark when its green channel is: the code is drawn in a
# near-black grey (#1f1f1f) on white. Pure black is the empty screen around
# the windows, and does not count.
_DARK = bytes(1 if 0x10 <= v <= 0x50 else 0 for v in range(256))


def dark_count(row):
    return row[1::4].translate(_DARK).count(1)


def find_code(screen, width, height, block=16):
    """The top-left corner of the QR_SIDE square with the most dark 16-pixel
    blocks, and the share of such blocks in it; the code's modules fill such
    blocks densely, text does not."""
    rows = screen.grab(0, 0, width, height)
    bw, bh = width // block, height // block
    dense = [[0] * bw for _ in range(bh)]
    for by in range(bh):
        band = rows[by * block:(by + 1) * block]
        for bx in range(bw):
            dark = sum(dark_count(r[bx * block * 4:(bx + 1) * block * 4]) for r in band)
            dense[by][bx] = 1 if dark >= block * block * 0.3 else 0
    n = QR_SIDE // block
    best, where = -1, (0, 0)
    for by in range(bh - n + 1):
        for bx in range(bw - n + 1):
            s = sum(sum(dense[y][bx:bx + n]) for y in range(by, by + n))
            if s > best:
                best, where = s, (bx * block, by * block)
    return where, best / (n * n)


def code_fraction(screen, corner):
    rows = screen.grab(corner[0], corner[1], QR_SIDE, QR_SIDE)
    return sum(dark_count(r) for r in rows) / (QR_SIDE * QR_SIDE)


def memory_kib(pid):
    """(peak, current) resident memory of the tree under pid, in KiB."""
    peak = current = 0
    for p in harness.descendants(pid):
        with contextlib.suppress(OSError):
            fields = dict(line.split(":", 1) for line in Path(f"/proc/{p}/status").read_text().splitlines()
                          if ":" in line)
            peak += int(fields.get("VmHWM", "0 kB").split()[0])
            current += int(fields.get("VmRSS", "0 kB").split()[0])
    return peak, current


class Launched:
    def __init__(self, display, argv):
        self.log = open(display.root / f"bench-{time.monotonic_ns()}.log", "wb")
        self.t0 = time.monotonic()
        self.proc = subprocess.Popen(argv, env=display.env, stdin=subprocess.DEVNULL, stdout=self.log,
                                     stderr=self.log, start_new_session=True)

    def stop(self):
        harness._end_group(self.proc)
        self.log.close()
        time.sleep(0.5)  # WebKit's helpers linger a moment


BROWSERS = {
    "Tessarine": lambda: [PROGRAM],
    "MiniBrowser": lambda: [MINIBROWSER, PAGE_INDEX.as_uri()],
}


def wait_for_code(screen, launched, corner, threshold, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if launched.proc.poll() is not None:
            raise RuntimeError("the program ended before drawing the code")
        if code_fraction(screen, corner) >= threshold:
            return time.monotonic() - launched.t0
        time.sleep(0.002)
    raise TimeoutError("no QR code drawn")


def cold_start_and_memory(display, screen):
    results = {}
    for name, argv in BROWSERS.items():
        # Calibration: where the code lands and how dark it is when drawn.
        run = Launched(display, argv())
        try:
            deadline = time.monotonic() + 60
            while True:
                time.sleep(1)
                corner, density = find_code(screen, 1280, 1024)
                if density >= 0.8:
                    break
                if time.monotonic() > deadline:
                    raise RuntimeError(f"{name}: no QR code found on the screen")
            time.sleep(1)
            full = code_fraction(screen, corner)
        finally:
            run.stop()
        times, peaks = [], []
        for _ in range(RUNS):
            run = Launched(display, argv())
            try:
                times.append(wait_for_code(screen, run, corner, full * 0.6))
                time.sleep(2)
                peaks.append(memory_kib(run.proc.pid)[0])
            finally:
                run.stop()
        results[name] = {"start": statistics.median(times), "idle_peak": statistics.median(peaks)}
    return results


# ---------------------------------------------------------------- driven runs

BRIDGE_LOOP = """
const [mode, sequential, batch, inFlight, done] = arguments;
const echo = window.webkit.messageHandlers.benchEcho;
// As long as the message the core script sends for the greet call.
const text = JSON.stringify({key: 'k'.repeat(64), cmd: 'greet', payload: {name: 'bench'}});
const call = mode === 'greet'
    ? () => __HOST_BRIDGE__.core.invoke('greet', {name: 'bench'})
    : () => echo.postMessage(text);
(async () => {
  for (let i = 0; i < 500; i++) await call();  // warm up
  const perCall = [];
  for (let i = 0; i < sequential; i += batch) {
    const t = performance.now();
    for (let j = 0; j < batch; j++) await call();
    perCall.push((performance.now() - t) / batch);
  }
  const t = performance.now();
  await Promise.all(Array.from({length: inFlight}, call));
  done({perCall, inFlightMs: performance.now() - t});
})().catch(e => done({error: String(e)}));
"""


def percentile(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def bridge(session):
    """Runs of the two modes take turns, so that a slow spell of the machine
    falls on both."""
    modes = ("echo", "greet")
    runs = {mode: {"median": [], "p99": [], "rate": []} for mode in modes}
    for _ in range(7):
        for mode in modes:
            r = session.driver.execute_async_script(BRIDGE_LOOP, mode, 6000, 100, 1000)
            if "error" in r:
                raise RuntimeError(f"bridge loop: {r['error']}")
            runs[mode]["median"].append(statistics.median(r["perCall"]) * 1000)
            runs[mode]["p99"].append(percentile(r["perCall"], 99) * 1000)
            runs[mode]["rate"].append(1000 / (r["inFlightMs"] / 1000))
    return {mode: {"median_us": statistics.median(r["median"]), "p99_us": statistics.median(r["p99"]),
                   "in_flight_per_s": statistics.median(r["rate"])} for mode, r in runs.items()}


class SaveDialogs:
    """Answers the program's save dialogs: the path typed into the name field,
    then Return (and a second Return where GTK asks before replacing)."""

    def __init__(self, display, pid, main_window, screen):
        self.display, self.pid, self.main_window, self.screen = display, pid, main_window, screen

    def wait(self, timeout=20):
        found = harness.wait_until(
            lambda: [w for w in self.display.find_windows(".*", pid=self.pid) if w != self.main_window],
            timeout=timeout, interval=0.005, what="the save dialog")
        return found[0]

    def type_name(self, window, path):
        """Types the path and gives GTK time to take in every key (each one
        runs the name field's completion), so that the time after Return is
        the program's own."""
        self.display.xdotool("windowfocus", "--sync", window)
        self.display.key("ctrl+a", window=None)
        self.display.type(str(path))
        time.sleep(0.5)

    def confirm(self):
        self.display.key("Return")


def file_complete(path, kind):
    endings = {"png": b"IEND\xaeB`\x82", "jpg": b"\xff\xd9", "pdf": b"%%EOF"}
    with contextlib.suppress(OSError):
        data = path.read_bytes()
        return len(data) > 0 and endings[kind] in data[-64:]
    return False


def export_once(session, dialogs, kind, path):
    """Times one export. The program's own part after the answer starts when
    the dialog closes: GTK itself takes a while to accept a typed path (it
    checks the file and its folder first)."""
    with contextlib.suppress(FileNotFoundError):
        path.unlink()
    t0 = time.monotonic()
    session.driver.execute_script(f"document.getElementById('download-{kind}').click();")
    window = dialogs.wait()
    shown = time.monotonic()
    dialogs.type_name(window, path)
    answered = time.monotonic()
    dialogs.confirm()
    closed = done = None
    deadline = answered + 30
    while done is None or closed is None:
        now = time.monotonic()
        if closed is None and not dialogs.screen.mapped(window):
            closed = now
        if done is None and file_complete(path, kind):
            done = now
        if now > deadline:
            raise TimeoutError(f"{path.name}: no file, or the dialog still open")
        time.sleep(0.001)
    return {"to_dialog": shown - t0, "accepted": closed - answered, "closed_to_file": max(0.0, done - closed),
            "total": done - t0 - (answered - shown)}


def wait_for_preview(session):
    harness.wait_until(lambda: session.driver.execute_script(
        "const c = document.querySelector('#qr-preview canvas'); return !!c;"), timeout=30,
        what="the preview")
    time.sleep(2)


def bridge_run(display):
    session = harness.Session(display, program=str(ECHO_HOST))
    try:
        display.wait_for_window()
        wait_for_preview(session)
        return bridge(session)
    finally:
        session.stop()


def driven(display):
    session = harness.Session(display)
    screen = Screen(display.name)
    try:
        main_window = display.wait_for_window()
        pid = harness.wait_until(session.program_pids, what="the program")[0]
        wait_for_preview(session)
        out = {}
        dialogs = SaveDialogs(display, pid, main_window, screen)
        folder = Path(tempfile.mkdtemp(prefix="tessarine-bench-"))
        exports = {}
        for kind in ("png", "jpg", "pdf"):
            runs = [export_once(session, dialogs, kind, folder / f"qr-{kind}-{i}.{kind}") for i in range(5)]
            exports[kind] = {k: statistics.median(r[k] for r in runs) for k in runs[0]}
        out["export"] = exports
        before = memory_kib(pid)
        kinds = ("png", "jpg", "pdf")
        for i in range(EXPORTS):
            kind = kinds[i % 3]
            export_once(session, dialogs, kind, folder / f"many-{i}.{kind}")
        time.sleep(2)
        after = memory_kib(pid)
        out["memory_exports"] = {"before": before, "after": after}
        return out
    finally:
        screen.close()
        session.stop()


# ---------------------------------------------------------------- build figures

def native_median_us(name, benchmark):
    bench = BUILD_DIR / "bench" / name
    if not bench.exists():
        return None
    done = subprocess.run([str(bench), f"--benchmark_filter={benchmark}$",
                           "--benchmark_repetitions=10", "--benchmark_format=json"],
                          capture_output=True, text=True, check=True)
    for b in json.loads(done.stdout)["benchmarks"]:
        if b.get("aggregate_name") == "median":
            scale = {"ns": 1e-3, "us": 1, "ms": 1e3}[b["time_unit"]]
            return b["real_time"] * scale
    return None


def asset_table_build_s():
    """A fresh build folder: configure, then time the asset table alone
    (the generator, the page folder and the table files)."""
    with tempfile.TemporaryDirectory(prefix="tessarine-assets-") as tmp:
        subprocess.run(["cmake", "-S", str(SOURCE_DIR), "-B", tmp, "-G", "Ninja",
                        "-DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON"], check=True, capture_output=True)
        t = time.monotonic()
        subprocess.run(["cmake", "--build", tmp, "--target", "config/assets-generated/asset_index.cpp"],
                       check=True, capture_output=True)
        return time.monotonic() - t


# ---------------------------------------------------------------- report

def ms(s):
    return f"{s * 1000:.0f} ms"


def mib(kib):
    return f"{kib / 1024:.1f} MiB"


def after_close(s):
    # Polled every millisecond: below that, the file was whole when the
    # dialog was seen gone.
    return "file whole as the dialog closes" if s < 0.001 else f"file whole {ms(s)} after the dialog closed"


def growth(kib):
    return f"{kib / 1024:+.1f} MiB"


def ratio(a, b):
    return f"{a / b:.2f}x" if b else "-"


def bridge_rows(b):
    g, e = b["greet"], b["echo"]
    rows = [("bridge round trip, sequential, median", f"{g['median_us']:.0f} us", f"{e['median_us']:.0f} us (echo)",
             ratio(g["median_us"], e["median_us"]), "page script + host"),
            ("bridge round trip, sequential, p99", f"{g['p99_us']:.0f} us", f"{e['p99_us']:.0f} us (echo)",
             ratio(g["p99_us"], e["p99_us"]), ""),
            ("bridge, 1000 in flight, calls/s", f"{g['in_flight_per_s']:.0f}", f"{e['in_flight_per_s']:.0f} (echo)",
             ratio(e["in_flight_per_s"], g["in_flight_per_s"]), "")]
    route = native_median_us("bridge_bench", "BM_RouteGreet")
    if route is not None:
        rows.append(("host check and dispatch of one greet call", f"{route:.1f} us", f"{e['median_us']:.0f} us (echo)",
                     f"+{route / e['median_us'] * 100:.1f}%", "< +10% of the bare round trip"))
    return rows


def print_table(rows):
    widths = [max(len(str(r[i])) for r in rows + [HEADER]) for i in range(len(HEADER))]
    for r in [HEADER, tuple("-" * w for w in widths)] + rows:
        print(" | ".join(str(c).ljust(w) for c, w in zip(r, widths)))


def main():
    rows = []
    display = harness.Display()
    if BRIDGE_ONLY:
        try:
            print_table(bridge_rows(bridge_run(display)))
        finally:
            display.stop()
        return
    try:
        screen = Screen(display.name)
        try:
            start = cold_start_and_memory(display, screen)
        finally:
            screen.close()
        drive = driven(display)
        drive["bridge"] = bridge_run(display)
    finally:
        display.stop()

    t, m = start["Tessarine"], start["MiniBrowser"]
    rows.append(("cold start to first QR drawn (median of %d)" % RUNS, ms(t["start"]), ms(m["start"]),
                 ratio(t["start"], m["start"]), "<= 1.15x"))
    rows.append(("peak RSS, all processes, idle after start", mib(t["idle_peak"]), mib(m["idle_peak"]),
                 ratio(t["idle_peak"], m["idle_peak"]), "<= 1.10x"))
    before, after = drive["memory_exports"]["before"], drive["memory_exports"]["after"]
    rows.append((f"peak RSS after {EXPORTS} more exports (growth)", f"{mib(after[0])} ({growth(after[0] - before[0])})",
                 "-", "-", "growth <= 5 MiB"))
    rows.append((f"resident now after {EXPORTS} exports (growth)", f"{mib(after[1])} ({growth(after[1] - before[1])})",
                 "-", "-", ""))
    ctx = native_median_us("capability_bench", "BM_BuildApplicationContext")
    if ctx is not None:
        rows.append(("host work before the window (build_application_context)", f"{ctx:.0f} us", "-", "-",
                     "< 5 ms"))
    rows += bridge_rows(drive["bridge"])
    for kind, r in drive["export"].items():
        rows.append((f"export {kind.upper()}: click -> file written (dialog time left out)", ms(r["total"]), "-", "-",
                     f"dialog shown after {ms(r['to_dialog'])}; GTK accepts the name in {ms(r['accepted'])}, "
                     + after_close(r["closed_to_file"])))
    size = Path(PROGRAM).stat().st_size
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run(["strip", "-o", f"{tmp}/stripped", PROGRAM], check=True)
        stripped = Path(f"{tmp}/stripped").stat().st_size
    rows.append(("binary size with the embedded page (stripped)",
                 f"{size / 2**20:.1f} MiB ({stripped / 2**20:.1f} MiB)", "-", "-", ""))
    rows.append(("asset table build from a clean tree", f"{asset_table_build_s():.1f} s", "-", "-", ""))

    print_table(rows)


HEADER = ("measure", "Tessarine", "baseline", "ratio", "target / note")

if __name__ == "__main__":
    main()
