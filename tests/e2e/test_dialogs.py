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


def dialog_text(display, window, name, expected):
    """What the dialog shows, read back from its pixels, once it shows
    `expected` (or whatever it shows when the time is up)."""
    harness.ARTIFACTS.mkdir(exist_ok=True)
    path = harness.ARTIFACTS / f"{name}.png"
    # One thread: tesseract's thread pool only slows a small image down.
    env = {**display.env, "OMP_THREAD_LIMIT": "1"}
    text = ""

    def read():
        nonlocal text
        subprocess.run(["import", "-window", str(window), str(path)], env=display.env, check=True,
                       capture_output=True, timeout=30)
        text = subprocess.run(["tesseract", str(path), "-"], capture_output=True, text=True, timeout=60,
                              env=env).stdout
        return all(e.lower() in text.lower() for e in expected)

    try:
        harness.wait_until(read, timeout=15, interval=0.2, what=f"the dialog to show {expected}")
    except TimeoutError:
        pass
    return text


def answer(display, window, key):
    display.xdotool("windowfocus", window)
    display.key(key)


def test_alert_shows_its_text_in_a_native_dialog_and_returns_at_once(app, display):
    returned = app.driver.execute_script("return [alert('Tessarine alert 42'), 'went on'];")
    # The script ran on past alert, which gave nothing back, while its dialog
    # stays open until it is answered.
    assert returned == [None, "went on"]
    dialog = wait_for_dialog(app, display)
    assert "Tessarine alert 42" in dialog_text(display, dialog, "alert", ["Tessarine alert 42"])
    assert dialogs(app, display) == [dialog]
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
    text = dialog_text(display, dialog, f"confirm-{key.lower()}", ["Proceed with 7?", "cancel", "ok"])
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
    assert "Bene" in dialog_text(display, dialog, "message-labels", ["Saved", "Bene"])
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




def choose(app, display, dialog, path):
    """Types a path into a file chooser's location entry and accepts it. On
    a loaded machine the entry may take keys only once it has appeared, so a
    path that did not get through is typed again."""
    for _ in range(3):
        display.xdotool("windowfocus", dialog)
        display.key("ctrl+l")
        time.sleep(0.3)
        display.key("ctrl+a")
        display.type(str(path))
        time.sleep(0.3)
        display.key("Return")
        try:
            harness.wait_until(lambda: dialog not in dialogs(app, display, "Scegli"), timeout=3,
                               what="the chooser to accept")
            return
        except TimeoutError:
            continue


def settled(app, name):
    value = harness.wait_until(
        lambda: [v] if (v := app.driver.execute_script(f"return window.{name}")) != "pending" else None,
        timeout=10, what=f"{name} to settle")
    return value[0]


@pytest.mark.parametrize("command,args,answer_of", [
    ("open", {"title": "Scegli", "filters": [{"name": "Testo", "extensions": ["txt"]}]}, str),
    ("open", {"title": "Scegli", "multiple": True}, lambda p: [str(p)]),
    ("save", {"title": "Scegli"}, str),
])
def test_file_dialogs_answer_the_chosen_path_or_null_when_cancelled(app, display, command, args, answer_of):
    chosen = display.root / f"chosen {command}.txt"
    start = """
        const [command, args] = arguments;
        window.__chosen = 'pending';
        __HOST_BRIDGE__.dialog[command](args).then(v => { window.__chosen = v; },
                                                   e => { window.__chosen = 'error: ' + e; });
    """
    if command == "open":
        chosen.write_text("x")
    app.driver.execute_script(start, command, args)
    choose(app, display, wait_for_dialog(app, display, "Scegli"), chosen)
    assert settled(app, "__chosen") == answer_of(chosen)
    wait_until_closed(app, display)

    app.driver.execute_script(start, command, args)
    answer(display, wait_for_dialog(app, display, "Scegli"), "Escape")
    assert settled(app, "__chosen") is None
    wait_until_closed(app, display)


def test_page_calls_wait_while_the_terms_dialog_holds_the_main_thread(app, display):
    # Help → "Licenza d'uso" waits in its dialog on the main thread: calls that
    # the page makes meanwhile are held back, then handled in the order they
    # came, once the dialog is closed.
    display.xdotool("mousemove", "--window", app.main_window, 600, 400)
    display.key("alt+h")
    harness.wait_until(lambda: dialogs(app, display), timeout=5, what="the Help menu")
    display.key("End", "Return")
    terms = wait_for_dialog(app, display, "Licenza d'uso")
    app.driver.execute_script("""
        window.__order = [];
        for (const name of ['first', 'second', 'third'])
            __HOST_BRIDGE__.core.invoke('greet', {name}).then(v => window.__order.push(v.split(',')[1].split('!')[0].trim()));
        alert('held back too');
    """)
    time.sleep(1.5)
    assert app.driver.execute_script("return window.__order") == []
    assert dialogs(app, display) == [terms]

    answer(display, terms, "Escape")
    harness.wait_until(lambda: len(app.driver.execute_script("return window.__order")) == 3, timeout=10,
                       what="the held-back calls")
    assert app.driver.execute_script("return window.__order") == ["first", "second", "third"]
    # The alert's dialog comes only now.
    assert "held back too" in dialog_text(display, wait_for_dialog(app, display), "alert-after-terms", ["held back too"])
