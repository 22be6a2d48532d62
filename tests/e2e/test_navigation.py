"""The window keeps its page: its top frame never leaves the application's
origin. A file or an address dropped from another program, Enter in the
content field, or a script, a form, a frame or a redirect sending the page
elsewhere, leaves the page, its address and what the user typed as they
were, and no request of it reaches the network; a web, mail or telephone
address goes to the system's handler, as a clicked link does. No
"javascript:" address runs, and the web view writes no download. What the
page takes itself, a file dropped on the logo field, its frames and its
requests, still reaches it."""

import http.server
import select
import subprocess
import threading
import time
import urllib.parse
from types import SimpleNamespace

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


@pytest.fixture(scope="module")
def server():
    """A web server on a free loopback port that notes every request it gets
    ("GET /path"). /redirect?to=ADDRESS answers 302 to ADDRESS, /auth asks
    for credentials, /attachment sends a file to save, anything else a small
    page."""
    requests = []

    class Handler(http.server.BaseHTTPRequestHandler):
        timeout = 5  # a connection left open ends

        def answer(self):
            requests.append(f"{self.command} {self.path}")
            path, _, query = self.path.partition("?")
            if path == "/redirect":
                self.send_response(302)
                self.send_header("Location", query.removeprefix("to="))
            elif path == "/auth":
                self.send_response(401)
                self.send_header("WWW-Authenticate", 'Basic realm="tessarine test"')
            elif path == "/attachment":
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Content-Disposition", 'attachment; filename="qr-download.txt"')
            else:
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
            body = b"<p>from the test server</p>" if path != "/attachment" else b"from the server"
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        do_GET = do_POST = answer

        def log_message(self, *args):
            pass

    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    thread = threading.Thread(target=httpd.serve_forever, daemon=True)
    thread.start()
    try:
        yield SimpleNamespace(url=f"http://127.0.0.1:{httpd.server_address[1]}", requests=requests)
    finally:
        httpd.shutdown()
        httpd.server_close()
        thread.join(timeout=10)


@pytest.fixture
def drag_source(display, tmp_path):
    """drag_source(uri) starts a second X client offering `uri` (by default
    a file of the test, as a file manager would) and returns the screen
    point to drag from."""
    logo = tmp_path / "logo.png"
    subprocess.run(["convert", "-size", "64x64", "xc:#ff0000", str(logo)], check=True)
    started = []

    def start(uri=logo.as_uri()):
        proc = subprocess.Popen(["/usr/bin/python3", str(harness.HERE / "drag_source.py"), uri,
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


def assert_opener_asked(opened, expected):
    """The system's handler was asked to open exactly `expected`: waited
    for when something is expected, else after the time it would take."""
    if expected:
        harness.wait_until(lambda: urls(opened), timeout=15, what="the system handler")
    else:
        time.sleep(2.0)
    assert urls(opened) == expected


def same_origin_frame(script):
    """A route through a frame of the page's own: a srcdoc frame runs
    `script` as its own once it has loaded."""
    return ("const f = document.createElement('iframe'); f.srcdoc = '<p>frame</p>';"
            f"f.onload = () => f.contentWindow.eval({script!r}); document.body.appendChild(f);")


def redirect_to(address):
    """The route to the test server's redirect to `address`, and the path
    it starts at."""
    path = "/redirect?to=" + urllib.parse.quote(address, safe="")
    return f"location = SERVER + {path!r};", path


# Top-frame routes off the page: what the page runs (SERVER is the test
# server's address), and the path on the server that the opener is asked to
# open, if any: the address a link would hand it, since http, https, mailto
# and tel addresses go to the system's handler.
ROUTES = [
    ("script-javascript", "location = 'javascript:window.__ran = true; \"<p>replaced</p>\"';", None),
    ("frame-javascript", same_origin_frame("parent.location = 'javascript:parent.__ran = true'"), None),
    ("link-javascript", "const a = document.createElement('a'); a.href = 'javascript:window.__ran = true';"
                        "document.body.appendChild(a); a.click();", None),
    ("script-srcdoc", "location = 'about:srcdoc';", None),
    ("frame-srcdoc", same_origin_frame("top.location = 'about:srcdoc'"), None),
    ("redirect-data", *redirect_to("data:text/html,<p>elsewhere</p>")),
    ("redirect-blank", *redirect_to("about:blank")),
    ("redirect-origin", *redirect_to("tessarine://localhost/index.html")),
    ("redirect-file", *redirect_to("file:///etc/hostname")),
    ("credentials", "location = SERVER + '/auth';", "/auth"),
    ("form-post-top", "const f = document.createElement('form'); f.method = 'post'; f.target = '_top';"
                      "f.action = SERVER + '/post'; const i = document.createElement('input'); i.name = 'q';"
                      "i.value = document.getElementById('qr-data').value; f.appendChild(i);"
                      "document.body.appendChild(f); f.requestSubmit();", "/post"),
    ("meta-refresh", "const m = document.createElement('meta'); m.httpEquiv = 'refresh';"
                     "m.content = '0; url=' + SERVER + '/refresh'; document.head.appendChild(m);", "/refresh"),
]


@pytest.mark.parametrize("route,outside", [r[1:] for r in ROUTES], ids=[r[0] for r in ROUTES])
def test_no_route_takes_the_page_away_or_reaches_the_network(app, page, opened, server, route, outside):
    driver = page
    server.requests.clear()
    driver.execute_script(f"const SERVER = arguments[0]; {route}", server.url)
    assert_opener_asked(opened, [server.url + outside] if outside else [])
    assert_page_kept(driver)
    assert driver.execute_script("return window.__ran") is None
    assert server.requests == []


@pytest.mark.parametrize("address,outside", [
    ("javascript:window.__ran=true;void(0)", False),
    ("about:srcdoc", False),
    ("https://example.org/dropped", True),
], ids=["javascript", "srcdoc", "https"])
def test_an_address_dropped_on_the_page_leaves_it_as_it_was(app, page, display, drag_source, opened,
                                                             address, outside):
    driver = page
    start = drag_source(address)
    drop(display, driver, start, 20, driver.execute_script("return window.innerHeight") - 20)
    assert_opener_asked(opened, [address] if outside else [])
    assert_page_kept(driver)
    assert driver.execute_script("return window.__ran") is None


def test_the_pages_frames_and_requests_still_reach_their_addresses(app, page, server):
    driver = page
    server.requests.clear()
    loaded = driver.execute_async_script("""
        const [server, done] = arguments;
        const frame = src => new Promise(resolve => {
          const f = document.createElement('iframe');
          f.onload = () => resolve(f);
          if (src.startsWith('<')) f.srcdoc = src; else f.src = src;
          document.body.appendChild(f);
        });
        (async () => {
          await frame(server + '/frame');
          const own = await frame('<p id="own">own frame</p>');
          const fetched = await (await fetch('assets/js/app.js')).text();
          done([!!own.contentDocument.getElementById('own'), fetched.length > 0]);
        })();
    """, server.url)
    assert loaded == [True, True]
    assert server.requests == ["GET /frame"]
    assert_page_kept(driver)


@pytest.mark.parametrize("start,requests", [
    ("const a = document.createElement('a'); a.download = 'qr-download.txt';"
     "a.href = URL.createObjectURL(new Blob(['from the page'])); document.body.appendChild(a); a.click();", []),
    ("const f = document.createElement('iframe'); f.src = SERVER + '/attachment'; document.body.appendChild(f);",
     ["GET /attachment"]),
], ids=["download-link", "attachment-frame"])
def test_the_web_view_writes_no_download(app, page, display, server, start, requests):
    driver = page
    home = display.root / "home"
    kept = home / "qr-download.txt"
    kept.write_text("the user's own")
    server.requests.clear()
    driver.execute_script(f"const SERVER = arguments[0]; {start}", server.url)
    time.sleep(2.0)
    assert server.requests == requests
    assert kept.read_text() == "the user's own"
    assert [p for p in home.rglob("*") if p.is_file() and "qr-download" in p.name] == [kept]
    assert_page_kept(driver)


def test_a_frame_asking_for_credentials_gets_no_dialog(app, page, server):
    # A credentials dialog would hold the frame's load until it is answered;
    # without one, the frame shows the server's refusal.
    driver = page
    server.requests.clear()
    assert driver.execute_async_script("""
        const [server, done] = arguments;
        const f = document.createElement('iframe');
        f.onload = () => done(true);
        f.src = server + '/auth';
        document.body.appendChild(f);
    """, server.url) is True
    assert server.requests == ["GET /auth"]
    assert_page_kept(driver)
