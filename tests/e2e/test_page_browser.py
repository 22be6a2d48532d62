"""The QR page in a plain browser (headless Chromium), served from the
build's page folder on loopback: controls, layout, live preview and the
three downloads. The same page logic runs inside the program; here the
browser downloads the files itself, and a stand-in bridge shows what the
page hands to the native save command."""

import os
import socket
import subprocess
import time
from pathlib import Path
from types import SimpleNamespace

import pytest
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import Select, WebDriverWait

import qrcheck
from qrcheck import CONTROLS

HERE = Path(__file__).resolve().parent
DEFAULT_CONTENT = "https://tessarine.korvane.example"


def _page_folder():
    folder = Path(os.environ.get("TESSARINE_BUILD_DIR", HERE.parents[1] / "build")) / "page"
    assert (folder / "index.html").is_file(), f"no page folder in the build tree: {folder}"
    return folder


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.fixture(scope="module")
def site():
    folder = _page_folder()
    port = _free_port()
    server = subprocess.Popen(
        ["/usr/bin/python3", "-m", "http.server", "--bind", "127.0.0.1", str(port),
         "--directory", str(folder)],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        def listening():
            try:
                socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
                return True
            except OSError:
                return False
        qrcheck.wait_for(listening, what="the page server")
        yield SimpleNamespace(url=f"http://127.0.0.1:{port}/index.html", folder=folder)
    finally:
        server.kill()
        server.wait(timeout=10)


@pytest.fixture(scope="module")
def browser(tmp_path_factory):
    profile = tmp_path_factory.mktemp("profile")
    downloads = tmp_path_factory.mktemp("downloads")
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--no-first-run", f"--user-data-dir={profile}",
                "--window-size=1200,910"):
        options.add_argument(arg)
    options.add_experimental_option("prefs", {
        "download.default_directory": str(downloads),
        "download.prompt_for_download": False,
    })
    service = Service("/usr/bin/chromedriver")
    driver = webdriver.Chrome(service=service, options=options)
    driver.downloads = downloads
    try:
        yield driver
    finally:
        try:
            driver.quit()
        finally:
            service.stop()


def _open(driver, site, width=1200):
    driver.set_window_size(width, 910)
    for f in driver.downloads.iterdir():
        f.unlink()
    driver.get(site.url)
    assert driver.execute_script("return window.innerWidth") == width
    qrcheck.wait_for(lambda: driver.execute_script(
        "return !!document.querySelector('#qr-preview canvas')"), what="the first drawing")
    time.sleep(0.1)


@pytest.fixture
def page(browser, site):
    _open(browser, site)
    return browser


# A stand-in for the program's bridge, installed before the page's scripts:
# it records every save_file call and answers as window.__saveReply says.
STAND_IN_BRIDGE = """
window.__saveCalls = [];
window.__saveReply = {ok: true};
window.__HOST_BRIDGE__ = {core: {invoke: function (name, args) {
  window.__saveCalls.push({name: name, args: args});
  const reply = window.__saveReply;
  return reply.ok ? Promise.resolve(null) : Promise.reject(reply.error);
}}};
"""


@pytest.fixture
def host_page(browser, site):
    script = browser.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument",
                                     {"source": STAND_IN_BRIDGE})
    try:
        _open(browser, site)
        yield browser
    finally:
        browser.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument",
                                {"identifier": script["identifier"]})


def _downloaded(driver, name, timeout=15):
    path = driver.downloads / name
    qrcheck.wait_for(lambda: path.is_file() and path.stat().st_size > 0
                     and not list(driver.downloads.glob("*.crdownload")),
                     timeout=timeout, what=f"the download {name}")
    return path


def _rect(driver, selector):
    return driver.execute_script(
        "const r = document.querySelector(arguments[0]).getBoundingClientRect();"
        "return {l: r.left, t: r.top, r: r.right, b: r.bottom, w: r.width, h: r.height};",
        selector)


COLUMN_OF_JS = """
let el = document.getElementById(arguments[0]);
if (arguments[0] === "logo-file" || arguments[0] === "remove-logo") {
  el = el.closest(".row.g-2").parentElement;
} else {
  el = el.closest("[class*=col-]");
}
const r = el.getBoundingClientRect();
return {l: r.left, t: r.top, r: r.right, b: r.bottom, w: r.width, h: r.height};
"""


def _column(driver, id_):
    return driver.execute_script(COLUMN_OF_JS, id_)


# ---------------------------------------------------------------- controls

def test_controls_have_their_labels_defaults_and_choices(page):
    ids = [c[0] for c in CONTROLS]
    found = page.execute_script(qrcheck.READ_CONTROLS_JS, ids)
    expected = [[i, label, cols, default, [list(o) for o in opts] if opts else None]
                for i, label, cols, default, opts in CONTROLS]
    assert found == expected
    assert page.find_element(By.ID, "remove-logo").text == "Rimuovi logo"
    assert page.find_element(By.ID, "qr-data").get_attribute("placeholder") == "https://esempio.it"
    assert [b.text for b in page.find_elements(By.CSS_SELECTOR, ".d-grid button")] == \
        ["Scarica PNG", "Scarica JPG", "Scarica PDF"]


def test_wide_layout_puts_controls_in_three_rows_and_preview_beside_buttons(page):
    col = {i: _column(page, i) for i, *_ in CONTROLS if i != "remove-logo"}
    rows = [["qr-data", "dot-color", "dot-type"],
            ["corners-square-type", "corners-dot-type", "bg-color", "bg-transparent"],
            ["logo-file"]]
    for row in rows:
        # One line each: the columns end together, and all but the
        # bottom-aligned transparency box also start together.
        assert {round(col[i]["b"]) for i in row} == {round(col[row[0]]["b"])}, row
        assert {round(col[i]["t"]) for i in row if i != "bg-transparent"} == {round(col[row[0]]["t"])}, row
        lefts = [col[i]["l"] for i in row]
        assert lefts == sorted(lefts), row
    assert col["corners-square-type"]["t"] > col["qr-data"]["b"]
    assert col["logo-file"]["t"] > col["corners-square-type"]["b"]
    # Six, three and three of twelve columns (the gutter is inside each).
    assert col["qr-data"]["w"] == pytest.approx(2 * col["dot-color"]["w"], abs=1)
    assert col["logo-file"]["w"] == pytest.approx(col["qr-data"]["w"], abs=1)
    # The transparent-background block sits at the bottom of its row.
    assert col["bg-transparent"]["t"] > col["bg-color"]["t"] + 10
    # The remove button stands beside the file field, on the same line.
    logo, remove = _rect(page, "#logo-file"), _rect(page, "#remove-logo")
    assert remove["l"] > logo["r"] and abs((remove["t"] + remove["b"]) - (logo["t"] + logo["b"])) < 4

    preview = _rect(page, "#qr-preview")
    buttons = [_rect(page, f"#download-{k}") for k in ("png", "jpg", "pdf")]
    left_half = page.execute_script(
        "const r = document.getElementById('qr-preview').parentElement.getBoundingClientRect();"
        "return {l: r.left, r: r.right};")
    assert buttons[0]["l"] > preview["r"]
    assert preview["t"] < buttons[0]["t"] < preview["b"]
    assert (preview["l"] + preview["r"]) / 2 == pytest.approx((left_half["l"] + left_half["r"]) / 2, abs=1)
    assert preview["w"] == pytest.approx(320 + 2 * 16 + 2, abs=1)
    assert {round(b["w"]) for b in buttons} == {round(buttons[0]["w"])}
    assert [round(buttons[i + 1]["t"] - buttons[i]["b"]) for i in range(2)] == [8, 8]


STYLES_JS = """
const sheet = Array.from(document.styleSheets).find(s => s.href && s.href.endsWith("/assets/css/app.css"));
const rules = Array.from(sheet.cssRules);
const h2 = getComputedStyle(document.querySelector("h2"));
const body = getComputedStyle(document.body);
return {
  first: rules[0] instanceof CSSImportRule ? rules[0].href : null,
  last: rules.slice(-6).map(r => r.selectorText || r.conditionText),
  h2: [h2.color, h2.fontSize, h2.fontWeight, h2.lineHeight, h2.marginBottom],
  body: [body.color, body.fontFamily, body.overflowX],
};
"""


def test_stylesheet_imports_the_font_first_and_ends_with_the_page_rules(page):
    styles = page.execute_script(STYLES_JS)
    assert styles["first"] == "https://fonts.googleapis.com/css2?family=Roboto:wght@100..900&display=swap"
    assert styles["last"] == ["html", "body", "h2", "(min-width: 1200px)", "p", ".giallo"]
    # At 1200 px: 2.618rem, line height 1.1, 1rem below; the yellow of .giallo.
    assert styles["h2"] == ["rgb(255, 183, 3)", "41.888px", "700", "46.0768px", "16px"]
    assert styles["body"] == ["rgb(42, 46, 52)", "Roboto, sans-serif", "hidden"]


def test_narrow_layout_stacks_everything_in_document_order(browser, site):
    _open(browser, site, width=700)
    order = ["qr-data", "dot-color", "dot-type", "corners-square-type", "corners-dot-type",
             "bg-color", "bg-transparent", "logo-file"]
    cols = [_column(browser, i) for i in order]
    assert {round(c["w"]) for c in cols} == {round(cols[0]["w"])}
    assert {round(c["l"]) for c in cols} == {round(cols[0]["l"])}
    after = [_rect(browser, s) for s in ("#qr-preview", "#download-png", "#download-jpg",
                                          "#download-pdf", "p.text-muted")]
    tops = [c["t"] for c in cols] + [r["t"] for r in after]
    assert tops == sorted(tops) and len(set(tops)) == len(tops)
    # The buttons are as wide as their column, like the note under them.
    assert after[1]["w"] == pytest.approx(after[4]["w"], abs=1)


def test_enter_in_content_keeps_the_page_with_every_control_as_set(page, tmp_path):
    logo = tmp_path / "logo.png"
    subprocess.run(["convert", "-size", "40x40", "xc:red", str(logo)], check=True)
    page.find_element(By.ID, "logo-file").send_keys(str(logo))
    Select(page.find_element(By.ID, "dot-type")).select_by_value("dots")
    page.find_element(By.ID, "bg-transparent").click()
    field = page.find_element(By.ID, "qr-data")
    field.clear()
    field.send_keys("altro testo")
    ids = [c[0] for c in CONTROLS]
    before = page.execute_script(qrcheck.READ_CONTROLS_JS, ids)
    # Runs after the page's own listeners: notes whether the submission that
    # Enter starts was kept from navigating.
    page.execute_script("window.__before = true;"
                        "document.addEventListener('submit', e => { window.__submitted = e.defaultPrevented; });")

    field.send_keys(Keys.ENTER)

    qrcheck.wait_for(lambda: page.execute_script("return window.__submitted") is not None,
                     what="the form's submission")
    assert page.execute_script("return [window.__submitted, window.__before]") == [True, True]
    assert page.current_url.endswith("/index.html")
    assert page.execute_script(qrcheck.READ_CONTROLS_JS, ids) == before
    assert page.execute_script("return document.getElementById('logo-file').files.length") == 1


# ----------------------------------------------------------------- preview

@pytest.mark.parametrize("content, modules, module_px, quiet", [
    ("HELLO WORLD 1234", 21, 14, 13),   # alphanumeric mode, version 1
    ("hello world 1234", 25, 12, 10),   # byte mode, version 2
])
def test_preview_draws_whole_pixel_modules_centred_on_a_320px_canvas(page, content, modules, module_px, quiet):
    if content != DEFAULT_CONTENT:
        qrcheck.set_content(page, content)
    geometry = qrcheck.symbol_geometry(page)
    assert geometry == {"size": (320, 320), "modules": modules, "module_px": module_px,
                        "quiet": (quiet,) * 4}


def _probe(driver, geometry):
    """Pixels that tell the styles and colours apart, placed on the module
    grid measured before the change (with the default square styles)."""
    q, s = geometry["quiet"][0], geometry["module_px"]
    points = {
        "ring": (q + 3 * s + s // 2, q + s // 2),          # top edge of the finder
        "outer_corner": (q, q),                            # corner of the finder
        "eye": (q + 3 * s + s // 2, q + 3 * s + s // 2),   # centre of the finder
        "eye_corner": (q + 2 * s + 1, q + 2 * s + 1),      # corner of its inner dot
        "timing_corner": (q + 8 * s, q + 6 * s),           # corner of a dark module
        "background": (1, 1),
    }
    return {k: qrcheck.canvas_pixel(driver, x, y) for k, (x, y) in points.items()}


def _set_colour(driver, id_, value):
    # What a colour picker fires while the user drags: input events.
    driver.execute_script(
        "const e = document.getElementById(arguments[0]); e.value = arguments[1];"
        "e.dispatchEvent(new Event('input', {bubbles: true}));", id_, value)


def _select(driver, id_, value):
    Select(driver.find_element(By.ID, id_)).select_by_value(value)


RED, GREEN, WHITE, DOT = [255, 0, 0, 255], [0, 255, 0, 255], [255, 255, 255, 255], [31, 31, 31, 255]


@pytest.mark.parametrize("change, expect", [
    # Corners take the dot colour: the finder's ring and eye turn red too.
    (lambda d: _set_colour(d, "dot-color", "#ff0000"), {"ring": RED, "eye": RED, "timing_corner": RED}),
    (lambda d: _set_colour(d, "bg-color", "#00ff00"), {"background": GREEN, "ring": DOT}),
    (lambda d: d.find_element(By.ID, "bg-transparent").click(), {"background": [0, 0, 0, 0]}),
    # Round shapes leave the corners of their squares to the background.
    (lambda d: _select(d, "corners-square-type", "dot"),
     {"outer_corner": WHITE, "ring": DOT, "eye_corner": DOT, "timing_corner": DOT}),
    (lambda d: _select(d, "corners-dot-type", "dot"),
     {"eye_corner": WHITE, "eye": DOT, "outer_corner": DOT, "timing_corner": DOT}),
    (lambda d: _select(d, "dot-type", "dots"),
     {"timing_corner": WHITE, "outer_corner": DOT, "eye_corner": DOT}),
], ids=["dot-color", "bg-color", "bg-transparent", "corners-square-type", "corners-dot-type", "dot-type"])
def test_each_control_redraws_the_code(page, change, expect):
    geometry = qrcheck.symbol_geometry(page)
    before = qrcheck.wait_redraw(page)  # digest of the current drawing
    qrcheck.mark_canvas(page)
    change(page)
    after = qrcheck.wait_redraw(page)
    assert after is not None and after != before
    found = _probe(page, geometry)
    assert {k: found[k] for k in expect} == expect


def test_background_colour_comes_back_when_transparency_is_cleared(page):
    _set_colour(page, "bg-color", "#00ff00")
    box = page.find_element(By.ID, "bg-transparent")
    for click, expected in ((True, [0, 0, 0, 0]), (True, GREEN)):
        qrcheck.mark_canvas(page)
        box.click()
        assert qrcheck.wait_redraw(page) is not None
        assert qrcheck.canvas_pixel(page, 1, 1) == expected
    assert page.find_element(By.ID, "bg-color").get_attribute("value") == "#00ff00"


def _centre(driver):
    return qrcheck.canvas_pixel(driver, 160, 160)


def _choose_logo(driver, path):
    qrcheck.mark_canvas(driver)
    driver.find_element(By.ID, "logo-file").send_keys(str(path))
    assert qrcheck.wait_redraw(driver) is not None


@pytest.fixture
def red_logo(tmp_path):
    path = tmp_path / "logo.png"
    subprocess.run(["convert", "-size", "64x64", "xc:#ff0000", str(path)], check=True)
    return path


def test_logo_stays_through_changes_goes_with_remove_and_returns(page, red_logo):
    _choose_logo(page, red_logo)
    assert _centre(page) == RED

    qrcheck.mark_canvas(page)
    _set_colour(page, "dot-color", "#0000ff")
    assert qrcheck.wait_redraw(page) is not None
    qrcheck.set_content(page, "un altro contenuto")
    assert _centre(page) == RED

    qrcheck.mark_canvas(page)
    page.find_element(By.ID, "remove-logo").click()
    assert qrcheck.wait_redraw(page) is not None
    assert _centre(page) != RED
    assert page.find_element(By.ID, "logo-file").get_attribute("value") == ""

    # The field was cleared, so choosing the same file again is a change.
    _choose_logo(page, red_logo)
    assert _centre(page) == RED


def test_svg_logo_is_drawn(page, tmp_path):
    svg = tmp_path / "logo.svg"
    svg.write_text('<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40">'
                   '<rect width="40" height="40" fill="#ff0000"/></svg>')
    _choose_logo(page, svg)
    assert _centre(page) == RED


def test_logo_that_is_no_image_keeps_the_drawing_and_says_so(page, red_logo, tmp_path):
    _choose_logo(page, red_logo)
    digest = qrcheck.wait_redraw(page)
    bogus = tmp_path / "bogus.png"
    bogus.write_bytes(b"this is not a picture\n" * 20)

    page.find_element(By.ID, "logo-file").send_keys(str(bogus))

    alert = WebDriverWait(page, 10).until(EC.alert_is_present())
    assert alert.text == "Impossibile caricare il logo: il file non è un'immagine valida."
    alert.accept()
    qrcheck.mark_canvas(page)  # the drawing on screen must not be replaced
    assert qrcheck.wait_redraw(page, timeout_ms=500) is None
    page.execute_script("document.querySelector('#qr-preview canvas').dataset.old = ''")
    assert qrcheck.wait_redraw(page) == digest and _centre(page) == RED
    # The exports still finish (a broken logo would leave them waiting).
    page.find_element(By.ID, "download-png").click()
    assert qrcheck.qr_bytes(_downloaded(page, "qr-code.png")) == DEFAULT_CONTENT.encode()


def test_cleared_content_empties_the_preview_and_exports_the_last_code(page):
    qrcheck.set_content(page, "ultimo codice")
    qrcheck.set_content(page, "")
    assert page.execute_script("return document.querySelectorAll('#qr-preview canvas').length") == 0
    box = _rect(page, "#qr-preview")
    assert box["w"] >= 280 and box["h"] >= 280
    assert not page.find_element(By.CSS_SELECTOR, ".invalid-feedback").is_displayed()

    page.find_element(By.ID, "download-png").click()
    assert qrcheck.qr_bytes(_downloaded(page, "qr-code.png")) == b"ultimo codice"


# ----------------------------------------------------------------- exports

CONTENTS = [
    "https://esempio.it/caffè",   # all within U+00FF: è is the one byte 0xE8
    "Prezzo: 5 € — è incluso",    # above U+00FF: the whole text as UTF-8
]


@pytest.mark.parametrize("content", CONTENTS, ids=["latin1", "utf8"])
def test_downloads_decode_back_to_the_content(page, content, tmp_path):
    qrcheck.set_content(page, content)
    for button in ("download-png", "download-jpg", "download-pdf"):
        page.find_element(By.ID, button).click()
    png = _downloaded(page, "qr-code.png")
    jpeg = _downloaded(page, "qr-code.jpeg")
    pdf = _downloaded(page, "qr-code.pdf")
    assert sorted(p.name for p in page.downloads.iterdir()) == ["qr-code.jpeg", "qr-code.pdf", "qr-code.png"]

    expected = qrcheck.expected_qr_bytes(content)
    assert qrcheck.image_info(png)[:2] == (320, 320)
    assert qrcheck.image_info(jpeg)[:2] == (320, 320)
    assert qrcheck.qr_bytes(png) == expected
    assert qrcheck.qr_bytes(jpeg) == expected

    layout = qrcheck.pdf_layout(pdf, tmp_path)
    assert layout["pages"] == 1 and layout["page_size"] == qrcheck.A4_PT
    assert layout["images"] == [("image", 320, 320)]
    assert layout["placements"] == [qrcheck.PDF_PLACEMENT]
    assert qrcheck.qr_bytes(layout["rendered_page"]) == expected


def test_transparent_background_survives_in_png_and_pdf_and_is_black_in_jpeg(page, tmp_path):
    page.find_element(By.ID, "bg-transparent").click()
    time.sleep(0.2)
    for button in ("download-png", "download-jpg", "download-pdf"):
        page.find_element(By.ID, button).click()
    content = DEFAULT_CONTENT.encode()
    png = _downloaded(page, "qr-code.png")
    assert qrcheck.image_pixel(png, 1, 1)[3] == 0
    assert qrcheck.qr_bytes(png, qrcheck.ON_WHITE) == content
    jpeg = _downloaded(page, "qr-code.jpeg")
    assert max(qrcheck.image_pixel(jpeg, 1, 1)[:3]) < 16
    assert qrcheck.qr_bytes(jpeg, qrcheck.FAINT_ON_BLACK) == content
    layout = qrcheck.pdf_layout(_downloaded(page, "qr-code.pdf"), tmp_path)
    assert layout["images"] == [("image", 320, 320), ("smask", 320, 320)]
    assert qrcheck.qr_bytes(layout["rendered_page"]) == content


# A stand-in bridge: what the page hands to the native save command.

def _saves(driver, count):
    return qrcheck.wait_for(
        lambda: (lambda calls: calls if len(calls) >= count else None)(
            driver.execute_script("return window.__saveCalls")),
        what=f"{count} save_file calls")


def test_exports_hand_data_urls_to_the_save_command(host_page, tmp_path):
    content = CONTENTS[1]
    qrcheck.set_content(host_page, content)
    for button in ("download-png", "download-jpg", "download-pdf"):
        host_page.find_element(By.ID, button).click()
        _saves(host_page, 1 + ("download-png", "download-jpg", "download-pdf").index(button))
    calls = _saves(host_page, 3)
    assert not list(host_page.downloads.iterdir()), "the browser downloaded a file itself"
    assert [(c["name"], c["args"]["fileName"], c["args"]["fileType"]) for c in calls] == \
        [("save_file", "qr-code", "png"), ("save_file", "qr-code", "jpg"), ("save_file", "qr-code", "pdf")]

    prefixes = ["data:image/png;base64,", "data:image/jpeg;base64,",
                "data:application/pdf;filename=generated.pdf;base64,"]
    files = []
    for call, prefix, name in zip(calls, prefixes, ("c.png", "c.jpg", "c.pdf")):
        path = tmp_path / name
        path.write_bytes(qrcheck.data_url_payload(call["args"]["fileData"], prefix))
        files.append(path)
    # The JPEG is the canvas at quality 1.
    best = host_page.execute_script(
        "return document.querySelector('#qr-preview canvas').toDataURL('image/jpeg', 1)")
    assert calls[1]["args"]["fileData"] == best
    expected = qrcheck.expected_qr_bytes(content)
    assert qrcheck.qr_bytes(files[0]) == expected
    assert qrcheck.qr_bytes(files[1]) == expected
    layout = qrcheck.pdf_layout(files[2], tmp_path)
    assert (layout["pages"], layout["images"], layout["placements"]) == \
        (1, [("image", 320, 320)], [qrcheck.PDF_PLACEMENT])
    assert layout["producer"] == "jsPDF 3.0.3" and layout["version"] == "1.3"


def test_failed_save_shows_the_command_text(host_page):
    host_page.execute_script("window.__saveReply = {ok: false, error: 'Invalid symbol 44, offset 4.'}")
    host_page.find_element(By.ID, "download-png").click()
    alert = WebDriverWait(host_page, 10).until(EC.alert_is_present())
    assert alert.text == "Errore salvataggio: Invalid symbol 44, offset 4."
    alert.accept()


# ------------------------------------------------- library arriving late

@pytest.fixture
def blocked_library(browser):
    browser.execute_cdp_cmd("Network.enable", {})
    browser.execute_cdp_cmd("Network.setBlockedURLs", {"urls": ["*/assets/js/qr-code-styling.js"]})
    try:
        yield browser
    finally:
        browser.execute_cdp_cmd("Network.setBlockedURLs", {"urls": []})
        browser.execute_cdp_cmd("Network.disable", {})


def test_page_waits_for_a_late_library_and_then_draws(blocked_library, site):
    driver = blocked_library
    driver.get(site.url)
    assert driver.execute_script("return typeof QRCodeStyling") == "undefined"
    library = (site.folder / "assets" / "js" / "qr-code-styling.js").read_text()
    driver.execute_script(
        "const s = document.createElement('script'); s.textContent = arguments[0];"
        "document.body.appendChild(s);", library)
    qrcheck.wait_for(lambda: driver.execute_script(
        "return !!document.querySelector('#qr-preview canvas')"), what="the late drawing")
    assert qrcheck.wait_redraw(driver) is not None
    assert qrcheck.symbol_geometry(driver)["modules"] == 33


def test_missing_library_leaves_an_empty_box_and_says_so(blocked_library, site):
    driver = blocked_library
    driver.get(site.url)
    box = _rect(driver, "#qr-preview")
    assert box["w"] >= 280 and box["h"] >= 280
    alert = WebDriverWait(driver, 30).until(EC.alert_is_present())
    assert alert.text == ("Impossibile caricare la libreria QRCodeStyling locale. Verifica che il file "
                          "assets/js/qr-code-styling.js sia corretto e riprova.")
    alert.accept()
    assert driver.execute_script("return document.querySelectorAll('#qr-preview canvas').length") == 0
