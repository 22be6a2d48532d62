#!/usr/bin/python3
"""Timings of the QR page, printed as figures (not a test).

  redraw: from an input event on the content field to the new canvas holding
          the new code, over 200 edits, for a short address and for a text of
          1,000 characters;
  export: from a click on an export button to the save_file call.

Targets: "program" drives the built program through WebKit's WebDriver on a
private X display (the real window); "chromium" serves the page folder on
loopback to headless Chromium with a stand-in bridge. In both, the bridge's
invoke is replaced by one that notes the time and answers at once, so no
save dialog opens.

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

# Replaces the bridge's invoke with a recorder, keeping the page's own view
# of the host (isDesktopHost is fixed when the page starts).
RECORDER_JS = """
window.__saveTimes = [];
window.__HOST_BRIDGE__.core.invoke = function (name, args) {
  window.__saveTimes.push(performance.now());
  return Promise.resolve(null);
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
const [id, count] = [arguments[0], arguments[1]];
const done = arguments[arguments.length - 1];
const button = document.getElementById(id);
(async function () {
  const times = [];
  for (let i = 0; i < count; i++) {
    const before = window.__saveTimes.length;
    const t0 = performance.now();
    button.click();
    while (window.__saveTimes.length === before) {
      await new Promise(function (r) { setTimeout(r, 0); });
    }
    times.push(window.__saveTimes[before] - t0);
  }
  done(times);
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


def run(driver, args):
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
        times = driver.execute_async_script(EXPORT_JS, button, args.exports)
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
        run(driver, args)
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
    if not (folder / "assets" / "css" / "app.css").is_file():
        folder = tmp / "page"
        subprocess.run([str(ROOT / "tests" / "e2e" / "assemble_page.sh"), str(folder)], check=True)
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
    parser.add_argument("--exports", type=int, default=30)
    args = parser.parse_args()
    print(f"target: {args.target}")
    (on_program if args.target == "program" else on_chromium)(args)


if __name__ == "__main__":
    main()
