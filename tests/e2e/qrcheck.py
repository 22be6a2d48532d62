"""Checks on what the QR page draws and exports, shared by the tests that run
the page in a plain browser and inside the program.

Nothing here depends on the browser: the page is reached through a selenium
driver, and exported files are examined with independent tools (zbarimg for
QR decoding, poppler for PDFs, ImageMagick for pixels)."""

import base64
import re
import subprocess
from pathlib import Path

import harness

CANVAS = 320

# The nine controls as the page presents them: id, label, column classes,
# default value and, for selects, the choices (value, text) in order.
CORNERS = [
    ("square", "Quadro"), ("dot", "Punto"), ("rounded", "Arrotondato"),
    ("extra-rounded", "Extra arrotondato"), ("dots", "Puntini"),
    ("classy", "Classy"), ("classy-rounded", "Classy arrotondato"),
]
CONTROLS = [
    ("qr-data", "Contenuto (URL o testo)", "col-md-6", "https://tessarine.korvane.example", None),
    ("dot-color", "Colore puntini", "col-md-3", "#1f1f1f", None),
    ("dot-type", "Stile puntini", "col-md-3", "square",
     [("square", "Quadro"), ("dots", "Puntini"), ("rounded", "Arrotondato")]),
    ("corners-square-type", "Stile angoli (quadrati)", "col-md-3", "square", CORNERS),
    ("corners-dot-type", "Stile angoli (puntini)", "col-md-3", "square", CORNERS),
    ("bg-color", "Colore sfondo", "col-md-3", "#ffffff", None),
    ("bg-transparent", "Sfondo trasparente", "col-md-3 align-self-end", False, None),
    ("logo-file", "Logo centrale (PNG/JPG/SVG)", "col-md-6", "", None),
    ("remove-logo", None, "col-auto", None, None),
]

# Reads the controls back from the page in the shape of CONTROLS.
READ_CONTROLS_JS = """
return arguments[0].map(function (id) {
  const el = document.getElementById(id);
  const label = document.querySelector('label[for="' + id + '"]');
  let col = el.parentElement;
  while (col && !/\\bcol(-|\\b)/.test(col.className)) { col = col.parentElement; }
  // The logo field's own column is the inner "col"; the column of the
  // control group is the one around its inner row.
  if (id === "logo-file") { col = col.parentElement.parentElement; }
  const value = el.type === "checkbox" ? el.checked
              : el.tagName === "BUTTON" ? null : el.value;
  const options = el.tagName === "SELECT"
    ? Array.from(el.options).map(function (o) { return [o.value, o.text]; }) : null;
  return [id, label ? label.textContent : null, col.className, value, options];
});
"""

# A canvas of the preview as rows of "1" (dark, opaque) and "0" (anything
# else), plus the alpha of the top-left pixel.
CANVAS_MASK_JS = """
const canvas = document.querySelector("#qr-preview canvas");
if (!canvas) { return null; }
const w = canvas.width, h = canvas.height;
const px = canvas.getContext("2d").getImageData(0, 0, w, h).data;
const rows = [];
for (let y = 0; y < h; y++) {
  let row = "";
  for (let x = 0; x < w; x++) {
    const i = 4 * (y * w + x);
    const dark = px[i + 3] > 127 && 0.299 * px[i] + 0.587 * px[i + 1] + 0.114 * px[i + 2] < 128;
    row += dark ? "1" : "0";
  }
  rows.push(row);
}
return {width: w, height: h, rows: rows};
"""

PIXEL_JS = """
const canvas = document.querySelector("#qr-preview canvas");
return Array.from(canvas.getContext("2d").getImageData(arguments[0], arguments[1], 1, 1).data);
"""

# Resolves once the preview holds a canvas other than the one marked before
# the change, with a finished drawing (two reads in a row give the same
# pixels), or with null when the preview stays empty.
MARK_CANVAS_JS = """
const c = document.querySelector("#qr-preview canvas");
if (c) { c.dataset.old = "1"; }
"""
WAIT_REDRAW_JS = """
const done = arguments[arguments.length - 1];
const deadline = performance.now() + arguments[0];
let last = null;
function digest(canvas) {
  const px = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
  let h = 0;
  for (let i = 0; i < px.length; i += 7) { h = (h * 31 + px[i]) | 0; }
  return h;
}
(function poll() {
  const c = document.querySelector("#qr-preview canvas");
  if (c && !c.dataset.old) {
    const d = digest(c);
    if (d === last && d !== 0) { done(d); return; }
    last = d;
  }
  if (performance.now() > deadline) { done(null); return; }
  setTimeout(poll, 30);
})();
"""

SET_CONTENT_JS = """
const el = document.getElementById("qr-data");
el.value = arguments[0];
el.dispatchEvent(new Event("input", {bubbles: true}));
"""


def mark_canvas(driver):
    driver.execute_script(MARK_CANVAS_JS)


def wait_redraw(driver, timeout_ms=5000):
    """Waits for the canvas that replaces the marked one; returns its pixel
    digest, or None when no new drawing came."""
    return driver.execute_async_script(WAIT_REDRAW_JS, timeout_ms)


def set_content(driver, text):
    mark_canvas(driver)
    driver.execute_script(SET_CONTENT_JS, text)
    if text:
        assert wait_redraw(driver) is not None, "no new drawing after the content changed"


def canvas_pixel(driver, x, y):
    return driver.execute_script(PIXEL_JS, x, y)


def symbol_geometry(driver):
    """Measures the drawn symbol on the canvas pixels: modules per side,
    module size in pixels, and the quiet zone on each edge (left, top,
    right, bottom). Every module is checked to be one uniform square, so a
    grid that is not aligned to whole pixels fails here."""
    canvas = driver.execute_script(CANVAS_MASK_JS)
    assert canvas is not None, "the preview holds no canvas"
    rows = canvas["rows"]
    dark = [(x, y) for y, row in enumerate(rows) for x, c in enumerate(row) if c == "1"]
    assert dark, "the canvas is blank"
    left = min(x for x, _ in dark)
    right = max(x for x, _ in dark)
    top = min(y for _, y in dark)
    bottom = max(y for _, y in dark)
    # The top-left finder pattern's upper edge is a dark run of 7 modules.
    run = len(rows[top][left:]) - len(rows[top][left:].lstrip("1"))
    assert run % 7 == 0, f"finder edge of {run} px is not 7 whole modules"
    module = run // 7
    side = right - left + 1
    assert side % module == 0, f"symbol of {side} px is not whole modules of {module} px"
    n = side // module
    for r in range(n):
        for c in range(n):
            block = {rows[top + r * module + dy][left + c * module + dx]
                     for dy in range(module) for dx in range(module)}
            assert len(block) == 1, f"module ({r}, {c}) is not uniform"
    return {
        "size": (canvas["width"], canvas["height"]),
        "modules": n,
        "module_px": module,
        "quiet": (left, top, canvas["width"] - 1 - right, canvas["height"] - 1 - bottom),
    }


# How an image is looked at before decoding, as ImageMagick options: a
# transparent background shown on white, as a viewer or a printer shows it;
# the faint dark-on-black code of a JPEG made from a transparent background
# stretched to full contrast and turned back to dark on light.
ON_WHITE = ["-background", "white", "-flatten"]
FAINT_ON_BLACK = ["-level", "0,15%", "-negate"]


def qr_bytes(path, view=None):
    """The raw bytes that an independent decoder reads from the one QR code in
    an image file (no character-set guessing)."""
    if view:
        shown = Path(path).with_name(Path(path).stem + "-view.png")
        subprocess.run(["convert", str(path), *view, str(shown)], check=True, timeout=60)
        path = shown
    out = subprocess.run(["zbarimg", "-q", "--nodbus", "--raw", "-Sbinary", str(path)],
                         capture_output=True, timeout=60)
    assert out.returncode == 0, f"zbarimg found no code in {path}: {out.stderr!r}"
    return out.stdout


def expected_qr_bytes(text):
    """What the page must write into the code: one byte per character while
    every character is within U+0000-U+00FF, else the UTF-8 of the whole."""
    if all(ord(ch) <= 0xFF for ch in text):
        return text.encode("latin-1")
    return text.encode("utf-8")


def image_info(path):
    """Width, height and whether the file keeps an alpha channel with at
    least one transparent pixel, read with ImageMagick."""
    out = subprocess.run(["identify", "-format", "%w %h %[channels] %[opaque]", str(path)],
                         capture_output=True, text=True, timeout=60, check=True)
    w, h, channels, opaque = out.stdout.split()
    return int(w), int(h), channels, opaque.lower() == "true"


def image_pixel(path, x, y):
    """One pixel of an image file as (r, g, b, a) in 0..255."""
    out = subprocess.run(["convert", str(path), "-crop", f"1x1+{x}+{y}", "-depth", "8", "rgba:-"],
                         capture_output=True, timeout=60, check=True)
    return tuple(out.stdout[:4])


def pdf_layout(path, workdir):
    """The PDF's pages, page size, images and the placement of its image, as
    poppler and the uncompressed page content tell them."""
    info = subprocess.run(["pdfinfo", str(path)], capture_output=True, text=True,
                          timeout=60, check=True).stdout
    pages = int(re.search(r"^Pages:\s+(\d+)", info, re.M).group(1))
    size = re.search(r"^Page size:\s+([\d.]+) x ([\d.]+) pts", info, re.M)
    listing = subprocess.run(["pdfimages", "-list", str(path)], capture_output=True, text=True,
                             timeout=60, check=True).stdout.splitlines()[2:]
    images = [(line.split()[2], int(line.split()[3]), int(line.split()[4])) for line in listing]
    data = Path(path).read_bytes()
    placements = re.findall(rb"([\d.]+) 0\.? 0\.? ([\d.]+) ([\d.]+) ([\d.]+) cm\s*/I\d+ Do", data)
    # The page as a viewer shows it, on white paper.
    page = Path(workdir) / (Path(path).stem + "-page")
    subprocess.run(["pdftoppm", "-png", "-r", "100", "-singlefile", str(path), str(page)],
                   check=True, timeout=60)
    return {
        "pages": pages,
        "page_size": (float(size.group(1)), float(size.group(2))),
        "images": images,
        "placements": [tuple(round(float(v), 2) for v in p) for p in placements],
        "rendered_page": page.with_suffix(".png"),
        "producer": re.search(r"^Producer:\s+(.*)$", info, re.M).group(1),
        "version": re.search(r"^PDF version:\s+(.*)$", info, re.M).group(1),
    }


# A4 portrait in points, and the image 180 mm square at 15 mm from the left
# and 40 mm from the top: 510.24 pt wide, lower-left corner at (42.52, 218.27).
A4_PT = (595.28, 841.89)
PDF_PLACEMENT = (510.24, 510.24, 42.52, 218.27)


def data_url_payload(data_url, prefix):
    assert data_url.startswith(prefix), data_url[:80]
    return base64.b64decode(data_url[len(prefix):], validate=True)


def wait_for(predicate, timeout=10.0, interval=0.05, what="condition"):
    return harness.wait_until(predicate, timeout=timeout, interval=interval, what=what)
