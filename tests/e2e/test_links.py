"""Link interception: a click that opens a new window on an http(s), mailto or
tel link goes to the system's handler, and the page stays; every other click
is left to the web view. The system's handler is a private one of the test,
registered in the display's own XDG folders."""

import time

import pytest
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import harness


# The handler exists before the program starts: the fixture comes first.
@pytest.fixture(scope="module", autouse=True)
def opened(display):
    """The file where the private handler writes each URL it is asked to
    open: web, mail and phone addresses, and folders (which the file manager
    would show)."""
    return display.record_opened_urls(types=("inode/directory",))


@pytest.fixture
def page(app, opened):
    """The application's page with one link, and a listener that runs after
    the interception script: it notes whether the click was taken and then
    keeps the web view from following the link, so that the page stays for
    the next case."""
    driver = app.driver
    driver.get("tessarine://localhost/index.html")
    opened.write_text("")

    def make_link(href, target=None):
        driver.execute_script("""
            const [href, target] = arguments;
            document.body.innerHTML = '';
            const a = document.createElement('a');
            a.id = 'link';
            a.href = href;
            if (target) a.target = target;
            a.textContent = 'a link to follow';
            a.style = 'display:block; padding:20px; font-size:24px';
            document.body.appendChild(a);
            window.__taken = [];
            window.addEventListener('click', e => { window.__taken.push(e.defaultPrevented); e.preventDefault(); });
        """, href, target)
        return driver.find_element(By.ID, "link")

    return make_link


def taken(driver):
    return driver.execute_script("return window.__taken")


def urls(opened):
    return [line for line in opened.read_text().splitlines() if line]


def click(driver, link, *keys):
    actions = ActionChains(driver)
    for key in keys:
        actions.key_down(key)
    actions.click(link)
    for key in reversed(keys):
        actions.key_up(key)
    actions.perform()


@pytest.mark.parametrize("href,target,keys", [
    ("https://example.org/a?b=1#c", "_blank", ()),
    ("http://example.org/", None, (Keys.CONTROL,)),
    ("https://example.org/shift", None, (Keys.SHIFT,)),
    ("mailto:someone@example.org", "_blank", ()),
    ("tel:+390212345", "_blank", ()),
])
def test_a_new_window_click_opens_the_system_handler_and_the_page_stays(app, page, opened, href, target, keys):
    driver = app.driver
    before = driver.current_url
    click(driver, page(href, target), *keys)
    harness.wait_until(lambda: urls(opened), timeout=10, what="the system handler")
    assert urls(opened) == [href]
    assert taken(driver) == [True]
    assert driver.current_url == before


@pytest.mark.parametrize("href,target,keys", [
    ("https://example.org/alt", "_blank", (Keys.ALT,)),
    ("https://example.org/plain", None, ()),
    ("https://example.org/self", "_self", ()),
    ("ftp://example.org/file", "_blank", ()),
    ("javascript:void(0)", "_blank", ()),
])
def test_other_clicks_are_left_to_the_web_view(app, page, opened, href, target, keys):
    driver = app.driver
    click(driver, page(href, target), *keys)
    harness.wait_until(lambda: taken(driver), timeout=5, what="the click")
    assert taken(driver) == [False]
    time.sleep(1.0)
    assert urls(opened) == []


def test_a_click_already_handled_by_the_page_is_left_alone(app, page, opened):
    driver = app.driver
    link = page("https://example.org/handled", "_blank")
    driver.execute_script("arguments[0].addEventListener('click', e => e.preventDefault());", link)
    click(driver, link)
    harness.wait_until(lambda: taken(driver), timeout=5, what="the click")
    time.sleep(1.0)
    assert urls(opened) == []


def test_an_anchor_inside_a_shadow_root_is_found_on_the_composed_path(app, page, opened):
    driver = app.driver
    page("about:blank")
    inner = driver.execute_script("""
        const host = document.createElement('div');
        document.body.appendChild(host);
        const root = host.attachShadow({mode: 'open'});
        root.innerHTML = '<A HREF="https://example.org/shadow" target="_blank" style="display:block"><span style="display:block; font-size:24px">in the shadow</span></A>';
        return host;
    """)
    click(driver, inner)
    harness.wait_until(lambda: urls(opened), timeout=10, what="the system handler")
    assert urls(opened) == ["https://example.org/shadow"]


def test_reveal_item_without_a_file_manager_opens_its_folder(app, opened, display):
    # The test display has no session bus, so no file manager answers the
    # request to show the item: its folder is opened instead.
    item = display.root / "folder with space" / "item.txt"
    item.parent.mkdir(exist_ok=True)
    item.write_text("x")
    opened.write_text("")
    result = app.driver.execute_async_script("""
        const [path, done] = arguments;
        __HOST_BRIDGE__.opener.revealItemInDir(path).then(v => done({ok: v}), e => done({err: e}));
    """, str(item))
    assert result == {"ok": None}
    harness.wait_until(lambda: urls(opened), timeout=10, what="the folder to open")
    # GLib hands a local folder to the handler as its path.
    assert urls(opened) in ([str(item.parent)], [item.parent.as_uri()])
    missing = app.driver.execute_async_script("""
        const done = arguments[0];
        __HOST_BRIDGE__.opener.revealItemInDir('/no/such/item').then(v => done({ok: v}), e => done({err: e}));
    """)
    assert missing == {"err": "path does not exist: /no/such/item"}
