"""The page and its files come from the asset table compiled into the
program: the window loads the page with its stylesheet and scripts without a
failed request, and each file answers byte for byte as the build assembled it,
with its content type. Missing paths and paths that try to climb out of the
table are answered with the page."""

import base64
import hashlib
import html.parser
from urllib.parse import unquote, urlsplit

import harness

ORIGIN = "tessarine://localhost"
PAGE_DIR = harness.BUILD_DIR / "page"

# Fetches each path from the page and reports status, type, final URL and the
# SHA-256 of the body.
FETCH = """
const paths = arguments[0], done = arguments[arguments.length - 1];
const hex = (buffer) => [...new Uint8Array(buffer)].map((b) => b.toString(16).padStart(2, '0')).join('');
Promise.all(paths.map(async (path) => {
  const r = await fetch(path, {cache: 'no-store'});
  const body = await r.arrayBuffer();
  return {path, status: r.status, type: r.headers.get('Content-Type'),
          csp: r.headers.get('Content-Security-Policy'),
          sha256: hex(await crypto.subtle.digest('SHA-256', body))};
})).then(done, (e) => done({error: String(e)}));
"""

TYPES = {".html": "text/html", ".css": "text/css", ".js": "text/javascript",
         ".woff2": "font/woff2", ".woff": "font/woff", ".json": "application/json"}


def file_sha256(relative):
    return hashlib.sha256((PAGE_DIR / relative).read_bytes()).hexdigest()


def inline_script_digests(relative):
    """The CSP digests of a page's inline scripts, found by Python's own
    HTML parser."""
    class Scripts(html.parser.HTMLParser):
        def __init__(self):
            super().__init__(convert_charrefs=False)
            self.inline, self.texts = False, []

        def handle_starttag(self, tag, attrs):
            if tag == "script":
                self.inline = "src" not in dict(attrs)
                if self.inline:
                    self.texts.append("")

        def handle_endtag(self, tag):
            if tag == "script":
                self.inline = False

        def handle_data(self, data):
            if self.inline:
                self.texts[-1] += data

    scripts = Scripts()
    scripts.feed((PAGE_DIR / relative).read_text(encoding="utf-8"))
    return ["'sha256-" + base64.b64encode(hashlib.sha256(t.encode()).digest()).decode() + "'"
            for t in scripts.texts]


def fetch_all(driver, paths):
    results = driver.execute_async_script(FETCH, list(paths))
    assert not isinstance(results, dict), results
    return {r["path"]: r for r in results}


def relative_path(url):
    return unquote(urlsplit(url).path).lstrip("/")


def test_the_page_loads_its_stylesheet_and_scripts_from_the_table(session, display):
    display.wait_for_window()
    session.wait_for_page()
    driver = session.driver

    page = driver.execute_script("""
        return {
          url: location.href,
          sheets: [...document.querySelectorAll('link[rel=stylesheet]')].map((l) => l.href),
          scripts: [...document.scripts].filter((s) => s.src).map((s) => s.src),
          parsed: [...document.styleSheets].filter((s) => s.href)
                    .map((s) => ({href: s.href, rules: s.cssRules.length})),
          resources: performance.getEntriesByType('resource')
                    .map((e) => ({name: e.name, status: e.responseStatus})),
          globals: {QRCodeStyling: typeof window.QRCodeStyling, jspdf: typeof window.jspdf},
        };""")
    assert page["url"] == f"{ORIGIN}/index.html"
    own = [u for u in page["sheets"] + page["scripts"] if u.startswith(ORIGIN + "/")]
    assert f"{ORIGIN}/assets/css/app.css" in page["sheets"]

    # Every stylesheet of the page's own origin was loaded and parsed.
    parsed = {s["href"]: s["rules"] for s in page["parsed"]}
    for sheet in (u for u in page["sheets"] if u.startswith(ORIGIN + "/")):
        assert parsed.get(sheet, 0) > 0, f"{sheet} did not load"

    # WebKit keeps resource timing for http(s) only; where it has entries for
    # the program's scheme, none of them may have failed.
    for r in page["resources"]:
        if r["name"].startswith(ORIGIN + "/") and r["status"] is not None:
            assert r["status"] == 200, r

    # What it got is the assembled file, with the type its name says.
    answers = fetch_all(driver, own)
    for url in own:
        relative = relative_path(url)
        answer = answers[url]
        assert answer["status"] == 200, answer
        assert answer["sha256"] == file_sha256(relative), f"{relative} differs from the assembled file"
        expected = TYPES.get("." + relative.rsplit(".", 1)[-1])
        if expected:
            assert answer["type"].split(";")[0] == expected, answer

    # The libraries, once the page names them, define their globals.
    if any(u.endswith("/qr-code-styling.js") for u in page["scripts"]):
        assert page["globals"]["QRCodeStyling"] == "function"
    if any(u.endswith("/jspdf.umd.min.js") for u in page["scripts"]):
        assert page["globals"]["jspdf"] == "object"


def test_each_file_answers_as_assembled_and_a_miss_with_the_page(session, display):
    display.wait_for_window()
    session.wait_for_page()
    driver = session.driver

    files = ["index.html", "assets/css/app.css", "assets/js/qr-code-styling.js",
             "assets/js/jspdf.umd.min.js", "assets/js/vendor/jquery.min.js",
             "assets/js/vendor/bootstrap.bundle.min.js",
             "assets/fonts/bootstrap-icons/font/bootstrap-icons.min.css",
             "assets/fonts/bootstrap-icons/font/fonts/bootstrap-icons.woff2"]
    answered_as = {f"/{f}": f for f in files}
    answered_as.update({
        "/assets/js/vendor/jquery.min.js?v=3.7.1": "assets/js/vendor/jquery.min.js",
        "/": "index.html",
        "/index": "index.html",
        "/assets/img/favicon.ico": "index.html",
        "/..%2F..%2F..%2Fetc%2Fpasswd": "index.html",
        "/assets%2Fjs%2Fqr-code-styling.js": "assets/js/qr-code-styling.js",
    })
    answers = fetch_all(driver, answered_as)
    for request, relative in answered_as.items():
        answer = answers[request]
        assert answer["status"] == 200, answer
        assert answer["sha256"] == file_sha256(relative), f"{request} was not answered with {relative}"
        assert answer["type"].split(";")[0] == TYPES["." + relative.rsplit(".", 1)[-1]], answer
        # The settings set no content security policy. The page carries the
        # program's own script policy, which lets its inline scripts run by
        # their digests and, without 'unsafe-inline', no javascript: address;
        # no other file carries one.
        if relative.endswith(".html"):
            directive, *sources = answer["csp"].split()
            assert directive == "script-src-elem" and "'unsafe-inline'" not in sources, answer
            assert [s for s in sources if s.startswith("'sha256-")] == inline_script_digests(relative), answer
        else:
            assert answer["csp"] is None, answer
