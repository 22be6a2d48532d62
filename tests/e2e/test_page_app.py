"""The QR page inside the program: the page served from the program itself,
its preview in the real window, and the three exports through the native
save command and its real save dialog, each file decoded back with an
independent QR decoder. A failing save is shown in a native message dialog."""

import subprocess
import time

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.remote.file_detector import UselessFileDetector

import harness
import qrcheck
from qrcheck import CONTROLS

RED = [255, 0, 0, 255]


@pytest.fixture
def app(session, display):
    """The program under WebDriver with its page ready: the preview drawn and
    the host bridge present."""
    main = display.wait_for_window()
    driver = session.driver
    # The program runs on this machine: file fields take local paths as they
    # are, with no upload to the driver.
    driver.file_detector = UselessFileDetector()
    harness.wait_until(lambda: driver.execute_script(
        "return !!document.querySelector('#qr-preview canvas') && !!window.__HOST_BRIDGE__"),
        timeout=20, what="the page inside the program")
    pid = harness.wait_until(session.program_pids, what="the program's process")[0]
    # Every alert of the page goes on to the native dialog; the texts are
    # noted as well, since the dialog's own text cannot be read from X.
    driver.execute_script(
        "window.__alerts = []; const shown = window.alert;"
        "window.alert = function (m) { window.__alerts.push(String(m)); return shown(m); };")
    return driver, main, pid


def _other_windows(display, pid, main):
    """The program's visible windows other than the main one: its dialogs."""
    return [w for w in display.find_windows(".*", pid=pid) if w != main]


def _dialog_text(display, window, name):
    """What a dialog shows, read back from its pixels."""
    time.sleep(0.3)  # let it draw
    path = display.window_image(window, name)
    env = {**display.env, "OMP_THREAD_LIMIT": "1"}
    return subprocess.run(["tesseract", str(path), "-"], capture_output=True, text=True,
                          timeout=60, env=env).stdout


def _answer_save_dialog(display, pid, main, path):
    """Puts `path` into the save dialog the way a user types it and confirms
    (and confirms replacing an existing file)."""
    dialog = harness.wait_until(lambda: _other_windows(display, pid, main), timeout=20,
                                what="the save dialog")[0]
    display.save_as(dialog, path, lambda: _other_windows(display, pid, main))
    harness.wait_until(lambda: dialog not in _other_windows(display, pid, main), timeout=20,
                       what="the save dialog to close")


def _export(app, display, button, path):
    driver, main, pid = app
    driver.find_element(By.ID, button).click()
    _answer_save_dialog(display, pid, main, path)
    return qrcheck.wait_for(lambda: path if path.is_file() and path.stat().st_size > 0 else None,
                            timeout=20, what=f"{path.name} to be written")


def test_page_in_the_window_draws_the_code_and_keeps_the_logo(app, session, display, tmp_path):
    driver, main, _ = app
    assert driver.execute_script("return [window.innerWidth, window.innerHeight]") == [1200, 910]
    found = driver.execute_script(qrcheck.READ_CONTROLS_JS, [c[0] for c in CONTROLS])
    assert [f[3] for f in found] == [c[3] for c in CONTROLS]

    qrcheck.set_content(driver, "HELLO WORLD 1234")
    assert qrcheck.symbol_geometry(driver) == {"size": (320, 320), "modules": 21, "module_px": 14,
                                               "quiet": (13,) * 4}
    logo = tmp_path / "logo.png"
    subprocess.run(["convert", "-size", "64x64", "xc:#ff0000", str(logo)], check=True)
    qrcheck.mark_canvas(driver)
    driver.find_element(By.ID, "logo-file").send_keys(str(logo))
    assert qrcheck.wait_redraw(driver) is not None
    assert qrcheck.canvas_pixel(driver, 160, 160) == RED

    qrcheck.mark_canvas(driver)
    driver.execute_script("const e = document.getElementById('dot-color'); e.value = '#0b3d91';"
                          "e.dispatchEvent(new Event('input', {bubbles: true}));")
    assert qrcheck.wait_redraw(driver) is not None
    assert qrcheck.canvas_pixel(driver, 160, 160) == RED

    # The web view alone (1200 x 910) and the whole window with its menu bar.
    assert qrcheck.image_info(session.screenshot("page-code-logo"))[:2] == (1200, 910)
    width, height = qrcheck.image_info(display.window_image(main, "window-code-logo"))[:2]
    assert width == 1200 and height >= 910


@pytest.mark.parametrize("content, transparent", [
    ("https://esempio.it/caffè", False),     # one byte per character (è is 0xE8)
    ("Prezzo: 5 € — è incluso", True),       # above U+00FF: UTF-8
], ids=["latin1-opaque", "utf8-transparent"])
def test_exports_through_the_save_dialog_decode_back(app, display, tmp_path, content, transparent):
    driver = app[0]
    qrcheck.set_content(driver, content)
    if transparent:
        qrcheck.mark_canvas(driver)
        driver.find_element(By.ID, "bg-transparent").click()
        assert qrcheck.wait_redraw(driver) is not None
    expected = qrcheck.expected_qr_bytes(content)

    png = _export(app, display, "download-png", tmp_path / "qr-code.png")
    width, height, _, opaque = qrcheck.image_info(png)
    assert (width, height) == (320, 320)
    assert opaque is not transparent
    assert qrcheck.image_pixel(png, 1, 1)[3] == (0 if transparent else 255)
    assert qrcheck.qr_bytes(png, qrcheck.ON_WHITE if transparent else None) == expected

    jpg = _export(app, display, "download-jpg", tmp_path / "qr-code.jpg")
    assert qrcheck.image_info(jpg)[:2] == (320, 320)
    corner = qrcheck.image_pixel(jpg, 1, 1)[:3]
    # JPEG has no transparency: the transparent area comes out black.
    assert (max(corner) < 16) if transparent else (min(corner) > 240)
    assert qrcheck.qr_bytes(jpg, qrcheck.FAINT_ON_BLACK if transparent else None) == expected

    pdf = _export(app, display, "download-pdf", tmp_path / "qr-code.pdf")
    layout = qrcheck.pdf_layout(pdf, tmp_path)
    assert layout["pages"] == 1 and layout["page_size"] == qrcheck.A4_PT
    images = [("image", 320, 320)] + ([("smask", 320, 320)] if transparent else [])
    assert layout["images"] == images
    assert layout["placements"] == [qrcheck.PDF_PLACEMENT]
    assert qrcheck.qr_bytes(layout["rendered_page"]) == expected


@pytest.fixture
def immutable_file(tmp_path):
    path = tmp_path / "locked.png"
    path.write_bytes(b"keep")
    subprocess.run(["chattr", "+i", str(path)], check=True)
    yield path
    subprocess.run(["chattr", "-i", str(path)], check=True)


@pytest.fixture
def read_only_folder(tmp_path):
    folder = tmp_path / "ro"
    folder.mkdir()
    subprocess.run(["mount", "-t", "tmpfs", "-o", "ro,size=1m", "tmpfs", str(folder)], check=True)
    yield folder
    subprocess.run(["umount", str(folder)], check=True)


@pytest.mark.parametrize("where, text", [
    ("immutable", "Operation not permitted (os error 1)"),
    ("read-only", "Read-only file system (os error 30)"),
])
def test_failed_save_shows_the_command_error_in_a_native_dialog(app, display, request, where, text):
    driver, main, pid = app
    if where == "immutable":
        target = request.getfixturevalue("immutable_file")
    else:
        target = request.getfixturevalue("read_only_folder") / "qr-code.png"
    driver.find_element(By.ID, "download-png").click()
    _answer_save_dialog(display, pid, main, target)

    message = harness.wait_until(lambda: _other_windows(display, pid, main), timeout=20,
                                 what="the native message dialog")[0]
    assert display.window_title(message) == "Tessarine"
    assert driver.execute_script("return window.__alerts") == ["Errore salvataggio: " + text]
    assert "Errore salvataggio" in _dialog_text(display, message, f"save-error-{where}")
    display.xdotool("windowfocus", "--sync", message, check=False)
    display.key("Return")
    harness.wait_until(lambda: not _other_windows(display, pid, main), timeout=20,
                       what="the message dialog to close")
    if where == "immutable":
        assert target.read_bytes() == b"keep"
