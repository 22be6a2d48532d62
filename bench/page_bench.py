#!/usr/bin/python3
"""Timings of the QR page, printed as figures (not a test).

  redraw: from an input event on the content field to the new canvas holding
          the new code, over 200 edits, for a short address and for a text of
          1,000 characters;
  export: from a click on an export button to the save_file call.

Targets: "program" drives the built program through WebKit's WebDriver on a
private X display (the real window); each export there opens the real save
dialog, which the benchmark cancels. "chromium" serves the page folder on
loopback to headless Chromium with a stand-in bridge that answers at once.

The moment of the save call is taken from the file reader: the page calls
save_file from the reader's load-end handler, and a listener added after it
notes the time as soon as that handler has returned.

  bench/page_bench.py [--target program|chromium] [--edits 200] [--exports 30]
"""

import argparse
import os
import socket
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))

# Notes the time right after each reader's own load-end handler has run:
# listeners run in the order they were added, and the page sets its handler
# before it starts reading.
RECORDER_JS = """
window.__saveTimes = [];
const read = FileReader.prototype.readAsDataURL;
FileReader.prototype.readAsDataURL = function (blob) {
  this.addEventListener("loadend", function () { window.__saveTimes.push(performance.now()); });
  return read.call(this, blob);
};
"""

STAND_IN_BRIDGE = "window.__HOST_BRIDGE__ = {core: {invoke: function () { return Promise.resolve(null); }}};"

# Runs the edits inside the page and returns the latencies in milliseconds.
# The new drawing is recognised by a pixel of the top-left finder pattern,
# which every code has dark; polling yields through a message channel, which
# has no timer clamping.
REDRAW_JS = """
const [texts, probeX, probeY] = [arguments[0], arguments[1], arguments[2]];
const done = arguments[arguments.length - 1];
const el = document.getElementById("qr-data");
const box = document.getElementById("qr-preview");
const channel = new MessageChannel();
let waiting = null;
channel.port1.onmessage = function () { const w = waiting; waiting = null; w(); };
function yieldTask() { return new Promise(function (r) { waiting = r; channel.port2.postMessage(0); }); }
function drawn(old) {
  const c = box.querySelector("canvas");
  if (!c || c === old) { return false; }
  const p = c.getContext("2d").getImageData(probeX, probeY, 1, 1).data;
  return p[3] === 255 && p[0] < 128;
}
(async function () {
  const times = [];
  for (const text of texts) {
    const old = box.querySelector("canvas");
    const t0 = performance.now();
    el.value = text;
    el.dispatchEvent(new Event("input", {bubbles: true}));
    while (!drawn(old)) { await yieldTask(); }
    times.push(performance.now() - t0);
  }
  done(times);
})();
"""

EXPORT_JS = """
const id = arguments[0];
const done = arguments[arguments.length - 1];
const before = window.__saveTimes.length;
const t0 = performance.now();
document.getElementById(id).click();
(function wait() {
  if (window.__saveTimes.length > before) { done(window.__saveTimes[before] - t0); return; }
  setTimeout(wait, 0);
})();
"""


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, round(p / 100 * (len(ordered) - 1)))]


def summary(name, values):
    print(f"{name:<34} median {statistics.median(values):8.2f} ms   "
          f"p95 {percentile(values, 95):8.2f} ms   (n={len(values)})")


def edits(base, count):
    # Each edit changes one character, so the length (and the version) stays.
    alphabet = "abcdefghijklmnopqrstuvwxyz0123456789"
    return [base[:-1] + alphabet[i % len(alphabet)] for i in range(count)]


def run(driver, args, after_export=lambda: None):
    import qrcheck
    driver.set_script_timeout(600)
    driver.execute_script(RECORDER_JS)
    long_text = ("Tessarine disegna codici QR con stile. " * 30)[:1000]
    for name, base in (("redraw, short URL", "https://tessarine.korvane.example/a"),
                       ("redraw, 1,000-character text", long_text)):
        qrcheck.set_content(driver, base)
        g = qrcheck.symbol_geometry(driver)
        q, s = g["quiet"][0], g["module_px"]
        probe = (q + 3 * s + s // 2, q + s // 2)  # the finder's top edge
        times = driver.execute_async_script(REDRAW_JS, edits(base, args.edits), *probe)
        summary(f"{name} ({g['modules']} modules)", times)
    qrcheck.set_content(driver, "https://tessarine.korvane.example")
    for button in ("download-png", "download-jpg", "download-pdf"):
        times = []
        for _ in range(args.exports):
            times.append(driver.execute_async_script(EXPORT_JS, button))
            after_export()
        summary(f"export {button[9:].upper()}, click to save_file", times)


def on_program(args):
    import harness
    display = harness.Display()
    session = None
    try:
        session = harness.Session(display)
        driver = session.driver
        harness.wait_until(lambda: driver.execute_script(
            "return !!document.querySelector('#qr-preview canvas') && !!window.__HOST_BRIDGE__"),
            timeout=20, what="the page inside the program")
        main_window = display.wait_for_window()
        pid = session.program_pids()[0]

        def cancel_save_dialog():
            def dialogs():
                out = display.xdotool("search", "--all", "--onlyvisible", "--pid", pid, "--name", ".*",
                                      check=False)
                return [int(w) for w in out.split() if int(w) != main_window]
            dialog = harness.wait_until(dialogs, timeout=20, what="the save dialog")[0]
            display.xdotool("windowfocus", "--sync", dialog, check=False)
            display.key("Escape")
            harness.wait_until(lambda: not dialogs(), timeout=20, what="the save dialog to close")

        run(driver, args, cancel_save_dialog)
    finally:
        if session is not None:
            session.stop()
        display.stop()


def on_chromium(args):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    build = Path(os.environ.get("TESSARINE_BUILD_DIR", ROOT / "build"))
    tmp = Path(tempfile.mkdtemp(prefix="page-bench-"))
    folder = build / "page"
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    server = subprocess.Popen(["/usr/bin/python3", "-m", "http.server", "--bind", "127.0.0.1", str(port),
                               "--directory", str(folder)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    driver = None
    service = Service("/usr/bin/chromedriver")
    try:
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                    "--disable-component-update", "--disable-sync", "--no-first-run",
                    f"--user-data-dir={tmp / 'profile'}", "--window-size=1200,910"):
            options.add_argument(arg)
        driver = webdriver.Chrome(service=service, options=options)
        driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": STAND_IN_BRIDGE})
        import harness
        harness.wait_until(lambda: socket.socket().connect_ex(("127.0.0.1", port)) == 0, what="the server")
        driver.get(f"http://127.0.0.1:{port}/index.html")
        harness.wait_until(lambda: driver.execute_script("return !!document.querySelector('#qr-preview canvas')"))
        run(driver, args)
    finally:
        if driver is not None:
            driver.quit()
        service.stop()
        server.kill()
        server.wait(timeout=10)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--target", choices=("program", "chromium"), default="program")
    parser.add_argument("--edits", type=int, default=200)
    parser.add_argument("--exports", type=int, default=20)
    args = parser.parse_args()
    print(f"target: {args.target}")
    (on_program if args.target == "program" else on_chromium)(args)


if __name__ == "__main__":
    main()
