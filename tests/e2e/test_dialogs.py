"""The dialog facility through the page: alert and confirm as native message
dialogs, and "plugin:dialog|message" admitted from the application's page."""

import subprocess
import time

import pytest

import harness


@pytest.fixture(scope="module")
def app(display):
    s = harness.Session(display)
    s.main_window = display.wait_for_window()
    s.pid = harness.wait_until(s.program_pids, what="the program")[0]
    yield s
    s.stop()


@pytest.fixture(autouse=True)
def no_dialog_left(app, display):
    """A failed test must not leave its dialog to the next one."""
    yield
    for window in dialogs(app, display):
        answer(display, window, "Escape")
    wait_until_closed(app, display)


def dialogs(app, display, title=".*"):
    """The program's visible windows other than the main one."""
    return [w for w in display.find_windows(title, pid=app.pid) if w != app.main_window]


def wait_for_dialog(app, display, title="Tessarine"):
    found = harness.wait_until(lambda: dialogs(app, display, title), timeout=10, what=f"a dialog {title!r}")
    assert len(found) == 1
    return found[0]


def wait_until_closed(app, display):
    harness.wait_until(lambda: not dialogs(app, display), timeout=10, what="the dialog to close")


def dialog_text(display, window, name):
    """What the dialog shows, read back from its pixels."""
    time.sleep(0.3)  # let it draw
    harness.ARTIFACTS.mkdir(exist_ok=True)
    path = harness.ARTIFACTS / f"{name}.png"
    subprocess.run(["import", "-window", str(window), str(path)], env=display.env, check=True,
                   capture_output=True, timeout=30)
    # One thread: tesseract's thread pool only slows a small image down.
    env = {**display.env, "OMP_THREAD_LIMIT": "1"}
    return subprocess.run(["tesseract", str(path), "-"], capture_output=True, text=True, timeout=60, env=env).stdout


def answer(display, window, key):
    display.xdotool("windowfocus", window)
    display.key(key)


def test_alert_shows_its_text_in_a_native_dialog_and_returns_at_once(app, display):
    returned = app.driver.execute_script(
        "const before = Date.now(); const r = alert('Tessarine alert 42'); return [r === undefined, Date.now() - before];")
    dialog = wait_for_dialog(app, display)
    # The page ran on while the dialog was still open.
    assert returned[0] is True and returned[1] < 1000
    assert dialogs(app, display) == [dialog]
    assert "Tessarine alert 42" in dialog_text(display, dialog, "alert")
    assert display.window_title(dialog) == "Tessarine"
    answer(display, dialog, "Return")
    wait_until_closed(app, display)


@pytest.mark.parametrize("key,expected", [("Return", True), ("Escape", False)])
def test_confirm_resolves_with_the_answer(app, display, key, expected):
    app.driver.execute_script("""
        window.__answer = 'pending';
        confirm('Proceed with 7?').then(v => { window.__answer = v; }, e => { window.__answer = 'error: ' + e; });
    """)
    dialog = wait_for_dialog(app, display)
    text = dialog_text(display, dialog, f"confirm-{key.lower()}")
    assert "Proceed with 7?" in text
    assert "cancel" in text.lower() and "ok" in text.lower()
    assert app.driver.execute_script("return window.__answer") == "pending"
    answer(display, dialog, key)
    wait_until_closed(app, display)
    assert harness.wait_until(lambda: app.driver.execute_script("return window.__answer") != "pending",
                              what="the answer") is True
    assert app.driver.execute_script("return window.__answer") is expected


def test_dialog_message_command_is_admitted_and_answers_when_closed(app, display):
    app.driver.execute_script("""
        window.__message = 'pending';
        __HOST_BRIDGE__.dialog.message('Saved', {title: 'Esito', kind: 'warning', okLabel: 'Bene'})
            .then(v => { window.__message = v; }, e => { window.__message = 'error: ' + e; });
    """)
    dialog = wait_for_dialog(app, display, "Esito")
    assert "Bene" in dialog_text(display, dialog, "message-labels")
    answer(display, dialog, "Return")
    wait_until_closed(app, display)
    assert harness.wait_until(lambda: app.driver.execute_script("return window.__message") != "pending",
                              what="the answer") is True


def test_dialog_arguments_are_checked_before_any_dialog(app, display):
    refused = app.driver.execute_async_script("""
        const done = arguments[0];
        const invoke = (cmd, args) => __HOST_BRIDGE__.core.invoke(cmd, args).then(v => ({ok: v}), e => ({err: e}));
        Promise.all([
            invoke('plugin:dialog|message', {}),
            invoke('plugin:dialog|confirm', {message: 'x', kind: 'loud'}),
            invoke('plugin:dialog|open', {filters: 'png'}),
            invoke('plugin:dialog|nosuch', {}),
        ]).then(done);
    """)
    assert refused == [
        {"err": "invalid args `message` for command `message`: command message missing required key message"},
        {"err": "invalid args `kind` for command `confirm`: unknown variant `loud`, expected one of `info`, "
                "`warning`, `error`"},
        {"err": "invalid args `filters` for command `open`: invalid type: string \"png\", expected a sequence"},
        {"err": "Command plugin:dialog|nosuch not allowed by ACL"},
    ]
    time.sleep(0.5)
    assert not dialogs(app, display)

