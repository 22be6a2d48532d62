"""save_file with the real GTK save dialog, driven from the keyboard: what
the dialog offers, the bytes it writes, the extension it adds to a bare name,
the question before a file is replaced, cancelling, and many exports at
once."""

import base64
import subprocess
import tempfile
import time
from pathlib import Path

import pytest
from selenium.webdriver.common.by import By

import harness

# Bytes that survive only an exact decode: every byte value, twice over.
DATA = bytes(range(256)) * 2 + b"\x89PNG\r\n\x1a\n"
DATA_URL = "data:image/png;base64," + base64.b64encode(DATA).decode()

# Starts save_file and keeps its promise in the page, so that the dialog can
# be driven while the command waits for it.
START = """
const [args, done] = arguments;
window.__saved = __HOST_BRIDGE__.core.invoke('save_file', args).then(
    value => ({ok: true, value}), error => ({ok: false, error}));
done(true);
"""
OUTCOME = """
const done = arguments[arguments.length - 1];
window.__saved.then(done);
"""
SAVED = {"ok": True, "value": None}


@pytest.fixture
def folder():
    with tempfile.TemporaryDirectory(prefix="tessarine-save-") as path:
        yield Path(path)


def dialogs(display, pid):
    """The program's visible windows that a window manager would manage: not
    the pop-ups of the name field's completion."""
    found = set()
    for window in display.find_windows(".*", pid=pid):
        info = subprocess.run(["xwininfo", "-id", str(window)], env=display.env, capture_output=True,
                              text=True, timeout=10).stdout
        if "Override Redirect State: no" in info:
            found.add(window)
    return found


class SaveCall:
    """One save_file call whose save dialog is open."""

    def __init__(self, session, display):
        self.session, self.display = session, display
        self.main = display.wait_for_window()
        self.pid = harness.wait_until(session.program_pids, what="the program")[0]
        session.driver.execute_async_script(
            START, {"fileData": DATA_URL, "fileName": "qr-code", "fileType": "png"})
        self.dialog = self.wait_for_window_besides({self.main})

    def dialogs(self):
        return dialogs(self.display, self.pid)

    def wait_for_window_besides(self, known, timeout=20):
        found = harness.wait_until(lambda: sorted(self.dialogs() - known), timeout=timeout,
                                   what="a dialog window")
        assert len(found) == 1
        return found[0]

    def keys(self, *keys, window=None):
        self.display.xdotool("windowfocus", window or self.dialog)
        self.display.key(*keys)

    def type(self, text):
        self.display.xdotool("windowfocus", self.dialog)
        self.display.type(text)
        time.sleep(0.3)  # let the name field take it all before the next key

    def text(self, window, name, crop=None):
        """What a window shows, read back from its pixels; `crop` is an
        ImageMagick geometry that narrows the reading to one part."""
        time.sleep(0.5)  # let it draw
        path = self.display.window_image(window, name)
        if crop:
            part = harness.ARTIFACTS / f"{name}-part.png"
            subprocess.run(["convert", str(path), "-gravity", "SouthEast", "-crop", crop, "+repage",
                            "-resize", "200%", str(part)], check=True, capture_output=True, timeout=30)
            path = part
        env = {**self.display.env, "OMP_THREAD_LIMIT": "1"}
        return subprocess.run(["tesseract", str(path), "-"], capture_output=True, text=True, timeout=60,
                              env=env).stdout

    def outcome(self):
        return self.session.driver.execute_async_script(OUTCOME)


def test_typing_a_full_path_saves_exactly_the_decoded_bytes(session, display, folder):
    call = SaveCall(session, display)
    call.keys("ctrl+a")
    call.type(str(folder / "exact.png"))
    call.keys("Return")
    assert call.outcome() == SAVED
    assert [p.name for p in folder.iterdir()] == ["exact.png"]
    assert (folder / "exact.png").read_bytes() == DATA


def test_the_dialog_shows_the_filter_and_the_proposed_name_gets_the_extension(session, display, folder):
    call = SaveCall(session, display)
    # The filter's name stands in the lower right corner, above the buttons.
    assert "Image/PDF" in call.text(call.dialog, "save-dialog", crop="40%x15%+0+0")
    # The folder goes in front of the proposed name, which stays as it is.
    call.keys("Home")
    call.type(f"{folder}/")
    call.keys("Return")
    assert call.outcome() == SAVED
    assert [p.name for p in folder.iterdir()] == ["qr-code.png"]
    assert (folder / "qr-code.png").read_bytes() == DATA


def test_replacing_an_existing_file_asks_first(session, display, folder):
    target = folder / "old.png"
    target.write_bytes(b"the file as it was")
    call = SaveCall(session, display)
    call.keys("ctrl+a")
    call.type(str(target))
    call.keys("Return")
    try:
        question = call.wait_for_window_besides({call.main, call.dialog}, timeout=5)
    except TimeoutError:
        # The name field offered the existing name for completion and the
        # Return took that offer; the next one accepts the name.
        call.keys("Return")
        question = call.wait_for_window_besides({call.main, call.dialog})
    assert "replace" in call.text(question, "save-replace").lower()
    assert target.read_bytes() == b"the file as it was"
    call.keys("Return", window=question)  # Replace, the default answer
    assert call.outcome() == SAVED
    assert target.read_bytes() == DATA
    assert [p.name for p in folder.iterdir()] == ["old.png"]


def test_escape_cancels_and_writes_nothing(session, display, folder):
    call = SaveCall(session, display)
    call.keys("ctrl+a")
    call.type(str(folder / "never.png"))
    call.keys("Escape")
    assert call.outcome() == SAVED
    assert list(folder.iterdir()) == []


# The page reports a failed save with alert; the texts are noted instead.
RECORD_ALERTS = "window.__alerts = []; window.alert = m => { window.__alerts.push(String(m)); };"


def test_six_quick_exports_open_six_dialogs_and_other_calls_go_on(session, display, folder):
    main = display.wait_for_window()
    pid = harness.wait_until(session.program_pids, what="the program")[0]
    driver = session.driver
    harness.wait_until(lambda: driver.execute_script(
        "return !!document.querySelector('#qr-preview canvas') && !!window.__HOST_BRIDGE__"),
        timeout=20, what="the page")
    driver.execute_script(RECORD_ALERTS)
    button = driver.find_element(By.ID, "download-png")
    for _ in range(6):
        button.click()
    opened = harness.wait_until(lambda: len(dialogs(display, pid) - {main}) == 6 and dialogs(display, pid) - {main},
                                timeout=30, what="six save dialogs")

    # A file-system command, which runs on the same workers, is answered while
    # they are all open.
    assert session.invoke("plugin:fs|exists", {"path": str(folder)}) in (
        {"ok": True}, {"error": f"forbidden path: {folder}"})

    for i, dialog in enumerate(sorted(opened)):
        display.xdotool("windowfocus", "--sync", dialog, check=False)
        display.key("ctrl+a")
        display.type(str(folder / f"never-{i}.png"))
        time.sleep(0.3)  # let the name field take it all before the next key
        display.press_until_closed(dialog, "Escape")
    assert dialogs(display, pid) == {main}
    # Each cancel is a success, which the page passes over in silence.
    assert session.invoke("greet", {"name": "x"})["ok"].startswith("Hello, x")
    assert driver.execute_script("return window.__alerts") == []
    assert list(folder.iterdir()) == []
