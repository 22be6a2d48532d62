"""Bad input through the real bridge: every command key of the capability
set called with garbage, messages posted past the bridge, arguments the page
cannot encode, a 64 MB payload and deeply nested arguments. Each call gets one
answer, the program stays responsive, opens no dialog it was not asked for
and writes nothing."""

import os
import re

import pytest

import harness

KEYS = re.findall(r'"(plugin:[^"|]+\|[^"]+)"',
                  (harness.SOURCE_DIR / "config" / "capability" / "compiled_set.cpp").read_text())
GREETING = "! You've been greeted from Tessarine's native side!"

# A call's outcome, {"ok": value} or {"err": value}; a call still pending
# after `wait` ms is reported as {"pending": true} instead of hanging.
CALL = """
const [cmd, args, asBytes, wait, done] = arguments;
const payload = asBytes ? new Uint8Array(args) : args;
const timer = setTimeout(() => done({pending: true}), wait);
__HOST_BRIDGE__.core.invoke(cmd, payload).then(
    v => { clearTimeout(timer); done({ok: v === undefined ? null : v}); },
    e => { clearTimeout(timer); done({err: e}); });
"""

# Garbage in three forms: a number where the argument object belongs, an
# object whose members have the wrong type for every argument name the
# facilities read, and a byte buffer.
WRONG_TYPES = {"path": 5, "url": [], "message": {}, "rid": "x", "id": -1.5, "label": None, "items": "x",
               "options": 7, "event": 3, "handler": "h", "kind": 9, "bytes": "zz", "text": 1, "title": 2,
               "directory": "yes", "filters": "png", "name": False, "value": [[]]}
GARBAGE = [("number", 7, False), ("wrong types", WRONG_TYPES, False), ("bytes", [255, 0, 1, 2], True)]


@pytest.fixture(scope="module")
def app(display):
    s = harness.Session(display, timeout=120)
    s.main_window = display.wait_for_window()
    s.pid = harness.wait_until(s.program_pids, what="the program")[0]
    yield s
    s.stop()


def call(app, cmd, args=None, as_bytes=False, wait=5000):
    return app.driver.execute_async_script(CALL, cmd, args, as_bytes, wait)


def dialogs(app, display):
    return [w for w in display.find_windows(".*", pid=app.pid) if w != app.main_window]


def files_under(root):
    """Every file below root but the web view's own data folders (WebKit keeps
    its storage there) and the test's logs."""
    found = set()
    for folder, _, names in os.walk(root):
        if re.search(r"/home/\.(local/share|cache)/tessarine(/|$)", folder):
            continue
        found.update(os.path.join(folder, n) for n in names if not n.endswith(".log"))
    return found


def assert_responsive(app):
    assert call(app, "greet", {"name": "still here"}) == {"ok": "Hello, still here" + GREETING}
    assert app.program_pids() == [app.pid]


def test_every_command_key_with_garbage_arguments_answers_once_and_writes_nothing(app, display):
    assert len(KEYS) == 104
    before = files_under(display.root)
    refused = {}
    for key in KEYS:
        for form, args, as_bytes in GARBAGE:
            if form == "number" and key in ("plugin:dialog|open", "plugin:dialog|save"):
                continue  # no argument object means no options: see the next test
            outcome = call(app, key, args, as_bytes)
            # One answer: a clear refusal, or the answer of a command that
            # takes no arguments and so has nothing to refuse.
            assert len(outcome) == 1 and set(outcome) <= {"ok", "err"}, f"{key} with {form}: {outcome}"
            if "err" in outcome:
                assert isinstance(outcome["err"], str) and outcome["err"], f"{key} with {form}: {outcome}"
                refused[(key, form)] = outcome["err"]
            assert not dialogs(app, display), f"{key} with {form} opened a window"
    assert refused[("plugin:fs|read_file", "wrong types")] == \
        "invalid args `path` for command `read_file`: invalid type: integer `5`, expected a string"
    assert refused[("plugin:dialog|message", "bytes")] == \
        "invalid args `message` for command `message`: command message expected a value for key message " \
        "but the IPC call used a bytes payload"
    assert files_under(display.root) == before
    assert_responsive(app)


@pytest.mark.parametrize("key", ["plugin:dialog|open", "plugin:dialog|save"])
def test_a_file_dialog_given_a_number_for_its_arguments_opens_without_options(app, display, key):
    # A payload that is no object holds none of the dialog's optional
    # arguments: the dialog opens plain, and cancelling it answers null.
    app.driver.execute_script("""
        window.__answer = 'pending';
        __HOST_BRIDGE__.core.invoke(arguments[0], 7).then(v => { window.__answer = {ok: v}; },
                                                          e => { window.__answer = {err: e}; });
    """, key)
    window = harness.wait_until(lambda: dialogs(app, display), what="the file dialog")[0]
    display.xdotool("windowfocus", window)
    display.key("Escape")
    harness.wait_until(lambda: not dialogs(app, display), what="the dialog to close")
    assert harness.wait_until(lambda: app.driver.execute_script(
        "return window.__answer === 'pending' ? null : window.__answer"), what="the answer") == {"ok": None}
    assert_responsive(app)


def test_messages_posted_past_the_bridge_are_ignored(app, display):
    # Without the run's key nothing is read: WebKit alone answers, with
    # undefined, whatever the message holds.
    answers = app.driver.execute_async_script("""
        const done = arguments[0];
        const post = m => window.webkit.messageHandlers.hostBridge.postMessage(m).then(String, e => 'rejected: ' + e);
        Promise.all(['{not json', '', '[]', 'null', '{"key": 5, "cmd": []}', '"\\\\ud800"', 7, {cmd: 'greet'},
                     'x'.repeat(1 << 20), '['.repeat(100000)].map(post)).then(done);
    """)
    assert answers == ["undefined"] * 10
    assert not dialogs(app, display)
    assert_responsive(app)


def test_arguments_the_page_cannot_encode_are_refused_in_the_page(app):
    outcome = app.driver.execute_async_script("""
        const done = arguments[0];
        const cyclic = {}; cyclic.self = cyclic;
        let deep = 'x'; for (let i = 0; i < 1000000; i++) deep = [deep];
        const inv = a => __HOST_BRIDGE__.core.invoke('greet', a).then(v => ({ok: v}), e => ({err: e}));
        Promise.all([inv({name: 10n}), inv(cyclic), inv({name: deep})]).then(done);
    """)
    assert outcome == [{"err": "JSON.stringify cannot serialize BigInt."},
                       {"err": "JSON.stringify cannot serialize cyclic structures."},
                       {"err": "Maximum call stack size exceeded."}]
    assert_responsive(app)


def test_text_with_a_lone_surrogate_reaches_the_host_as_the_replacement_character(app):
    # JavaScript strings may hold lone surrogates; JSON.stringify escapes
    # them, and the host reads each as U+FFFD, as WebKit does elsewhere.
    outcome = app.driver.execute_async_script("""
        const done = arguments[0];
        const inv = (c, a) => __HOST_BRIDGE__.core.invoke(c, a).then(v => ({ok: v}), e => ({err: e}));
        Promise.all([inv('greet', {name: 'a\\ud800b'}), inv('\\udc00x', {})]).then(done);
    """)
    assert outcome == [{"ok": "Hello, a\ufffdb" + GREETING}, {"err": "Command \ufffdx not found"}]
    assert_responsive(app)


def nested_calls(app, levels):
    return app.driver.execute_async_script("""
        const [levels, done] = arguments;
        let deep = 'x'; for (let i = 0; i < levels; i++) deep = [deep];
        const inv = (c, a) => __HOST_BRIDGE__.core.invoke(c, a).then(v => ({ok: v}), e => ({err: e}));
        Promise.all([inv('greet', {name: deep}), inv('greet', {name: 'n', more: deep}),
                     inv('plugin:fs|exists', {path: deep})]).then(done);
    """, levels)


def test_deeply_nested_arguments_get_the_commands_answer_up_to_the_depth_limit(app):
    # The message's object and the argument object hold the value: 998
    # arrays make the 1000 levels a message may nest.
    assert nested_calls(app, 998) == [
        {"err": "invalid args `name` for command `greet`: invalid type: sequence, expected a borrowed string"},
        {"ok": "Hello, n" + GREETING},
        {"err": "invalid args `path` for command `exists`: invalid type: sequence, expected a string"},
    ]
    for levels in (999, 10000):
        assert nested_calls(app, levels) == [{"err": "message nested deeper than 1000 levels"}] * 3
    assert_responsive(app)


def test_a_64_mb_payload_is_answered_and_the_program_stays_responsive(app, display):
    outcome = app.driver.execute_async_script("""
        const done = arguments[0];
        const big = 'A'.repeat(64 * 1024 * 1024);
        const inv = (c, a) => __HOST_BRIDGE__.core.invoke(c, a).then(v => ({ok: v.length}),
                                                                     e => ({err: String(e).slice(0, 100)}));
        (async () => [await inv('greet', {name: big}), await inv('nosuch', {name: big}),
                      await inv('plugin:fs|exists', {path: '/' + big})])().then(done);
    """)
    assert outcome[0] == {"ok": len("Hello, ") + 64 * 1024 * 1024 + len(GREETING)}
    assert outcome[1] == {"err": "Command nosuch not found"}
    assert set(outcome[2]) == {"err"} and outcome[2]["err"].startswith("forbidden path: /")
    assert not dialogs(app, display)
    assert_responsive(app)


SAVE_ARGS = {"fileData": "data:image/png;base64,QUJD", "fileName": "qr-code", "fileType": "png"}
NOT_STRINGS = [(None, "null"), (5, "integer `5`"), (1.5, "floating point `1.5`"), (True, "boolean `true`"),
               ([], "sequence"), ({}, "map")]


@pytest.mark.parametrize("key", list(SAVE_ARGS))
def test_save_file_refuses_each_argument_that_is_not_a_string_before_any_dialog(app, display, key):
    # greet's one argument is covered the same way in test_bridge.py.
    for value, found in NOT_STRINGS:
        outcome = call(app, "save_file", {**SAVE_ARGS, key: value})
        assert outcome == {"err": f"invalid args `{key}` for command `save_file`: invalid type: {found}, "
                                  "expected a string"}
        assert not dialogs(app, display)
    assert_responsive(app)
