"""The window keeps its page: its top frame never leaves the application's
origin. A file dropped from another program, or a script sending the page
elsewhere, leaves the page, its address and what the user typed as they
were; a web, mail or telephone address goes to the system's handler, as a
clicked link does. What the page takes itself, a file dropped on the logo
field, still reaches it."""

import select
import subprocess
import time

import pytest
from selenium.webdriver.common.by import By

import harness

PAGE = "tessarine://localhost/index.html"
CONTENT = "typed before the drop"
# Where the drag source's window sits: below the right end of the program's
# window, which the display places at its top left corner.
SOURCE_AT = (1140, 950)


# The handler exists before the program starts: the fixture comes first.
@pytest.fixture(scope="module", autouse=True)
def opened(display):
    return display.record_opened_urls()


@pytest.fixture
def page(app, opened):
    """The page afresh, with content typed in and a mark on its document
    that a page loaded in its place would not have."""
    driver = app.driver
    driver.get(PAGE)
    app.wait_for_page()
    field = driver.find_element(By.ID, "qr-data")
    field.clear()
    field.send_keys(CONTENT)
    driver.execute_script("window.__sameDocument = true;")
    opened.write_text("")
    return driver


def assert_page_kept(driver):
    assert driver.current_url == PAGE
    assert driver.execute_script(
        "return [window.__sameDocument === true, document.getElementById('qr-data').value]") == [True, CONTENT]


def urls(opened):
    return [line for line in opened.read_text().splitlines() if line]


@pytest.fixture
def drag_source(display, tmp_path):
    """drag_source() starts a second X client offering a file of the test
    as a file manager would, and returns the screen point to drag from."""
    logo = tmp_path / "logo.png"
    subprocess.run(["convert", "-size", "64x64", "xc:#ff0000", str(logo)], check=True)
    started = []

    def start():
        proc = subprocess.Popen(["/usr/bin/python3", str(harness.HERE / "drag_source.py"), logo.as_uri(),
                                 str(SOURCE_AT[0]), str(SOURCE_AT[1])],
                                env=display.env, stdout=subprocess.PIPE, start_new_session=True)
        started.append(proc)
        if not select.select([proc.stdout], [], [], 15)[0] or proc.stdout.readline().strip() != b"ready":
            raise TimeoutError("the drag source did not come up")
        harness.wait_until(lambda: display.find_windows(title="Drag source"), timeout=5, what="the drag source")
        return SOURCE_AT[0] + 30, SOURCE_AT[1] + 20

    start.file = logo
    yield start
    for proc in started:
        harness._end_group(proc)


def screen_point(display, driver, x, y):
    """The screen point of the page's point (x, y): the web view fills the
    window below whatever sits above it (the menu bar)."""
    wx, wy, _, height = display.geometry(display.wait_for_window())
    inner = driver.execute_script("return window.innerHeight")
    return wx + x, wy + height - inner + y


def drag(display, start, end):
    """Presses the first button at start, moves past GTK's drag threshold
    and on to end, and lets go there."""
    display.xdotool("mouseup", "1", check=False)
    def move(x, y):
        display.xdotool("mousemove", str(int(x)), str(int(y)))
        time.sleep(0.05)

    move(*start)
    display.xdotool("mousedown", "1")
    for step in range(1, 6):
        move(start[0] - 4 * step, start[1] - 4 * step)
    for step in range(1, 11):
        move(start[0] + (end[0] - start[0]) * step / 10, start[1] + (end[1] - start[1]) * step / 10)
    time.sleep(0.3)
    move(end[0] + 1, end[1] + 1)
    time.sleep(0.3)
    display.xdotool("mouseup", "1")


def drop(display, driver, start, x, y):
    """Drags from start to the page's point (x, y) until the page has seen
    the drag come in (an X-level drag sometimes does not start), and lets
    go. The test's listener leaves the drop's default action to the web
    view."""
    driver.execute_script("""
        window.__dragged = false;
        if (!window.__dragListener) {
          window.__dragListener = true;
          document.addEventListener('dragenter', () => { window.__dragged = true; });
        }""")
    for _ in range(3):
        drag(display, start, screen_point(display, driver, x, y))
        try:
            harness.wait_until(lambda: driver.execute_script("return window.__dragged"), timeout=3,
                               what="the drag over the page")
            return
        except TimeoutError:
            continue
        except Exception:
            return  # the page is gone: the drop took it with it
    raise TimeoutError("the drag never reached the page")


def test_a_file_dropped_on_the_page_leaves_the_page_as_it_was(app, page, display, drag_source, opened):
    driver = page
    start = drag_source()
    # Dropped on the page's empty margin it is a navigation to the file.
    x, y = 20, driver.execute_script("return window.innerHeight") - 20
    assert driver.execute_script("return document.elementFromPoint(arguments[0], arguments[1]).tagName",
                                 x, y) in ("BODY", "HTML", "DIV", "MAIN")
    drop(display, driver, start, x, y)
    time.sleep(2.0)
    assert_page_kept(driver)

    # Dropped on the logo field it is the page's own.
    field = driver.execute_script(
        "const r = document.getElementById('logo-file').getBoundingClientRect();"
        "return [r.left + r.width / 2, r.top + r.height / 2];")
    drop(display, driver, start, *field)
    assert harness.wait_until(lambda: driver.execute_script(
        "const f = document.getElementById('logo-file').files; return f.length && f[0].name"),
        timeout=10, what="the dropped logo") == drag_source.file.name
    assert_page_kept(driver)
    assert urls(opened) == []


def test_enter_in_the_content_field_keeps_the_page(app, page, display, opened):
    driver = page
    # Runs after the page's own listeners: notes whether the submission that
    # Enter starts was kept from navigating.
    driver.execute_script(
        "document.addEventListener('submit', e => { window.__submitted = e.defaultPrevented; });")
    field = driver.execute_script(
        "const r = document.getElementById('qr-data').getBoundingClientRect();"
        "return [r.right - 10, r.top + r.height / 2];")
    display.xdotool("mousemove", *map(int, screen_point(display, driver, *field)))
    display.xdotool("click", "1")
    harness.wait_until(lambda: driver.execute_script("return document.activeElement.id") == "qr-data",
                       what="the content field to take the focus")
    display.key("Return")
    harness.wait_until(lambda: driver.execute_script("return window.__submitted") is not None,
                       what="the form's submission")
    assert driver.execute_script("return window.__submitted") is True
    assert_page_kept(driver)
    assert urls(opened) == []


def test_a_script_sending_the_page_to_a_web_address_asks_the_opener(app, page, opened):
    driver = page
    driver.execute_script("location = 'https://example.org/away?x=1#y';")
    harness.wait_until(lambda: urls(opened), timeout=15, what="the system handler")
    assert urls(opened) == ["https://example.org/away?x=1#y"]
    assert_page_kept(driver)


@pytest.mark.parametrize("address", ["about:blank", "data:text/html,<p>elsewhere</p>",
                                     "tessarine://elsewhere/index.html"])
def test_a_script_sending_the_page_anywhere_else_is_refused(app, page, opened, address):
    driver = page
    driver.execute_script("location = arguments[0];", address)
    time.sleep(1.5)
    assert_page_kept(driver)
    assert urls(opened) == []
