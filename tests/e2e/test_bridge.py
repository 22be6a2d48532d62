"""The page bridge through the real window: __HOST_BRIDGE__.core.invoke with
the command check and routing, the run's key, the caller's origin, and the
program's own commands, driven by WebDriver."""

import ast
import re
import time

import pytest

import harness

INVOKE = """
const [cmd, args, asBytes, done] = arguments;
const payload = asBytes ? new Uint8Array(args) : (args === null ? undefined : args);
__HOST_BRIDGE__.core.invoke(cmd, payload).then(v => done({ok: v}), e => done({err: e}));
"""


def invoke(driver, cmd, args=None):
    """Calls invoke and returns {"ok": value} or {"err": value}. Bytes
    arguments travel as a Uint8Array, None as no argument at all."""
    as_bytes = isinstance(args, bytes)
    return driver.execute_async_script(INVOKE, cmd, list(args) if as_bytes else args, as_bytes)


def terms_text():
    """TERMS_OF_USE_TEXT as the program's source holds it."""
    source = (harness.SOURCE_DIR / "host" / "terms.h").read_text(encoding="utf-8")
    body = source.split("TERMS_OF_USE_TEXT", 1)[1].split(";", 1)[0]
    return "".join(ast.literal_eval(f'"{piece}"') for piece in re.findall(r'"((?:[^"\\]|\\.)*)"', body))


TERMS = terms_text()
GREETING = "! You've been greeted from Tessarine's native side!"
NAME_ERROR = "invalid args `name` for command `greet`: "

# (command, arguments, outcome); arguments None means invoke(cmd) alone.
INVOKE_CASES = [
    ("get_license", None, {"ok": TERMS}),
    ("get_license", {"other": [1, 2]}, {"ok": TERMS}),
    ("get_license", b"\x00\x01\xff", {"ok": TERMS}),
    ("greet", {"name": "Ada"}, {"ok": "Hello, Ada" + GREETING}),
    ("greet", {"name": ""}, {"ok": "Hello, " + GREETING}),
    ("greet", {"name": "Ada", "age": 36, "x": None}, {"ok": "Hello, Ada" + GREETING}),
    ("greet", {}, {"err": NAME_ERROR + "command greet missing required key name"}),
    ("greet", {"name": 5}, {"err": NAME_ERROR + "invalid type: integer `5`, expected a borrowed string"}),
    ("greet", {"name": None}, {"err": NAME_ERROR + "invalid type: null, expected a borrowed string"}),
    ("greet", {"name": True}, {"err": NAME_ERROR + "invalid type: boolean `true`, expected a borrowed string"}),
    ("greet", {"name": 1.5}, {"err": NAME_ERROR + "invalid type: floating point `1.5`, expected a borrowed string"}),
    ("greet", {"name": []}, {"err": NAME_ERROR + "invalid type: sequence, expected a borrowed string"}),
    ("greet", {"name": {}}, {"err": NAME_ERROR + "invalid type: map, expected a borrowed string"}),
    ("greet", b"Ada", {"err": NAME_ERROR + "command greet expected a value for key name but the IPC call used "
                                           "a bytes payload"}),
    ("Greet", {"name": "Ada"}, {"err": "Command Greet not found"}),
    ("GET_LICENSE", None, {"err": "Command GET_LICENSE not found"}),
    ("greet ", {"name": "Ada"}, {"err": "Command greet  not found"}),
    ("foo", None, {"err": "Command foo not found"}),
    *[(key, {}, {"err": f"Command {key} not allowed by ACL"})
      for key in ("plugin:fs|write_file", "plugin:window|set_title", "plugin:webview|create_webview",
                  "plugin:opener|open_path", "plugin:Dialog|message", "plugin:dialog", "plugin:nosuch|x")],
    ("plugin:fs|scope-app-index", {}, {"err": "Command scope-app-index not found"}),
    ("plugin:window|title", {}, {"ok": "Tessarine"}),
    ("plugin:fs|read_file", {"path": "/etc/passwd"}, {"err": "forbidden path: /etc/passwd"}),
    ("plugin:fs|exists", {"path": "/etc/../etc/passwd"}, {"err": "forbidden path: /etc/passwd"}),
    ("plugin:opener|open_url", {"url": "file:///etc/passwd"}, {"err": "Not allowed to open url file:///etc/passwd"}),
    ("plugin:opener|open_url", {"url": "javascript:alert(1)"}, {"err": "Not allowed to open url javascript:alert(1)"}),
    ("plugin:opener|open_url", {"url": "ftp://example.org/", "with": "firefox"},
     {"err": "Not allowed to open url ftp://example.org/ with firefox"}),
]


@pytest.mark.parametrize("cmd,args,outcome", INVOKE_CASES,
                         ids=[f"{c[0]}-{i}" for i, c in enumerate(INVOKE_CASES)])
def test_invoke_answers_each_call_with_its_exact_outcome(app, cmd, args, outcome):
    assert invoke(app.driver, cmd, args) == outcome


def test_terms_arrive_with_their_line_feeds_and_copyright_sign(app):
    # The text's form comes with the menu's terms; what matters here is that
    # the bridge carries it unchanged, whatever it holds.
    text = invoke(app.driver, "get_license")["ok"]
    assert text == TERMS
    assert text.startswith("Tessarine - TERMS OF USE")


def test_a_wrong_key_gets_no_answer_and_has_no_effect(app, display):
    pid = app.program_pids()[0]
    before = display.find_windows(pid=pid)
    answers = app.driver.execute_async_script("""
        const done = arguments[0];
        const post = (key, cmd, payload) => window.webkit.messageHandlers.hostBridge.postMessage(
            JSON.stringify({key, cmd, payload})).then(v => String(v));
        Promise.all([
            post('0'.repeat(64), 'greet', {name: 'x'}),
            post('', 'plugin:dialog|message', {message: 'should not show'}),
            post(undefined, 'get_license', {}),
        ]).then(done, e => done('rejected: ' + e));
    """)
    # Only WebKit's own empty answer comes back for an ignored message.
    assert answers == ["undefined", "undefined", "undefined"]
    time.sleep(1.0)
    assert display.find_windows(pid=pid) == before
    # The bridge itself goes on answering.
    assert invoke(app.driver, "greet", {"name": "again"}) == {"ok": "Hello, again" + GREETING}


def test_the_key_cannot_be_read_from_the_page(app):
    found = app.driver.execute_script("""
        const texts = [String(__HOST_BRIDGE__.core.invoke), JSON.stringify(__HOST_BRIDGE__),
                       Object.getOwnPropertyNames(window).join(' '), document.documentElement.outerHTML];
        return texts.some(t => /[0-9a-f]{64}/.test(t));
    """)
    assert found is False


def test_two_save_file_calls_in_quick_succession_get_two_replies(app):
    # Without arguments the command answers without a dialog; each call is a
    # task of its own and gets its own reply.
    replies = app.driver.execute_async_script("""
        const done = arguments[0];
        const call = () => __HOST_BRIDGE__.core.invoke('save_file', {}).then(v => ({ok: v}), e => ({err: e}));
        Promise.all([call(), call()]).then(done);
    """)
    assert len(replies) == 2
    assert all("err" in r and isinstance(r["err"], str) and r["err"] for r in replies)


@pytest.mark.parametrize("address", ["data:text/html,<p>elsewhere</p>", "about:blank"])
def test_a_page_sent_off_the_application_origin_stays_and_keeps_its_commands(session, display, address):
    # The top frame never leaves the origin, so the page whose address the
    # command check reads is always the page that holds the bridge's key.
    driver = session.driver
    display.wait_for_window()
    driver.execute_script("window.__before = true; location = arguments[0];", address)
    time.sleep(1.5)
    assert driver.current_url == "tessarine://localhost/index.html"
    assert driver.execute_script("return window.__before") is True
    assert invoke(driver, "plugin:app|version") == {"ok": "1.0.0"}
    assert invoke(driver, "greet", {"name": "there"}) == {"ok": "Hello, there" + GREETING}
