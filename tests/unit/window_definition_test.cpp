/*
 * Checks the window-definition reader (parse_window_definition), its key lists and the URL
 * classifier against definitions built by hand. Most tests write a small JSON object, often one
 * key through one_key, parse it, and compare the result with a default WindowDefinition that has
 * just the expected fields changed. The key_cases table is held to the exact order of
 * window_definition_keys, and kebab and has_two_words work out each key's other written forms
 * separately from the reader. The rejection suites are parameterised by a JSON text and a piece of
 * the expected error message.
 */
#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/settings/window_definition.h"
#include "config/settings/window_definition_keys.h"

namespace {

using config::parse_window_definition;
using config::WindowDefinition;
using config::WindowUrl;
using testing::HasSubstr;

// The value is pasted in as raw JSON, so text values must arrive already quoted, and the key is
// not escaped; one_key("width", "1024") gives {"width": 1024}.
std::string one_key(const std::string& key, const std::string& value) {
  return "{\"" + key + "\": " + value + "}";
}

// "alwaysOnTop" -> "always-on-top", derived here independently of the reader.
std::string kebab(const std::string& camel) {
  // Each ASCII capital becomes a dash plus its lower-case letter and every other character is
  // copied, so "backgroundColor" gives "background-color"; a leading capital would give a leading
  // dash.
  std::string out;
  for (char c : camel) {
    if (c >= 'A' && c <= 'Z') {
      out += '-';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

// A camelCase key has a second word exactly when it holds a capital, so "minWidth" is true and
// "label" is false; only such keys get a kebab form.
bool has_two_words(const std::string& key) {
  return std::ranges::any_of(key, [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Besides checking the literal defaults, the whole result is compared with a default-constructed
// WindowDefinition, so the reader's defaults and the struct's defaults must agree field by field.
TEST(WindowDefinitionDefaults, OnlyLabelGivesTheGenericWindowOnIndexHtml) {
  auto definition = parse_window_definition(R"({"label": "settings"})");
  ASSERT_TRUE(definition.has_value()) << definition.error();
  EXPECT_EQ(definition->width, 800);
  EXPECT_EQ(definition->height, 600);
  EXPECT_EQ(definition->title, "Hostapp App");
  EXPECT_EQ(definition->url, (WindowUrl{WindowUrl::Kind::App, "index.html"}));

  WindowDefinition expected;
  expected.label = "settings";
  EXPECT_EQ(*definition, expected);
}

// Leaving "label" out is not an error; the label falls back to "main".
TEST(WindowDefinitionDefaults, NoLabelIsTheWindowMain) {
  auto definition = parse_window_definition(R"({"width": 640})");
  ASSERT_TRUE(definition.has_value()) << definition.error();
  EXPECT_EQ(definition->label, "main");
}

// Null is accepted here for these optional keys, including the kebab form "background-color", yet
// "label": null is refused in WrongTypes, so null does not pass for every key.
TEST(WindowDefinitionDefaults, NullForAnOptionalKeyLeavesItUnset) {
  auto definition = parse_window_definition(R"({"x": null, "theme": null, "background-color": null})");
  ASSERT_TRUE(definition.has_value()) << definition.error();
  EXPECT_EQ(*definition, WindowDefinition{});
}

TEST(WindowDefinitionKeys, AcceptsCamelCaseKebabCaseAndOneSnakeCaseForm) {
  std::vector<std::string> camel(config::window_definition_keys().begin(), config::window_definition_keys().end());
  // The same 57 keys must appear in key_cases in the same order, which the next test asserts.
  ASSERT_EQ(camel.size(), 57u);

  std::set<std::string> expected(camel.begin(), camel.end());
  std::size_t kebab_forms = 0;
  for (const auto& key : camel) {
    // "windowClassname" gets no kebab form; "window-classname" is listed among the unknown keys.
    if (has_two_words(key) && key != "windowClassname") {
      expected.insert(kebab(key));
      ++kebab_forms;
    }
  }
  // 31 of the 57 keys have two or more words.
  EXPECT_EQ(kebab_forms, 31u);
  // This is the only snake_case form; "always_on_top" is rejected as unknown.
  expected.insert("disable_input_accessory_view");
  // 57 camel forms, 31 kebab forms and 1 snake form give 89, so no two forms collide.
  EXPECT_EQ(expected.size(), 89u);

  auto forms = config::window_definition_key_forms();
  EXPECT_EQ(std::set<std::string>(forms.begin(), forms.end()), expected);
  // Set equality alone would hide repeated entries; matching the size as well shows the reader's
  // list holds no duplicates.
  EXPECT_EQ(forms.size(), expected.size());
}

// One non-default sample value for every key, with the definition it must
// give. Each row is read under every written form of its key.
struct KeyCase {
  // The camelCase form, as listed by window_definition_keys.
  std::string key;
  // Raw JSON text for the value, passed through one_key unchanged.
  std::string value;
  // Changes a default definition into the definition the sample must produce.
  std::function<void(WindowDefinition&)> apply;
};

std::vector<KeyCase> key_cases() {
  using W = WindowDefinition;
  using config::TrafficLightPosition;
  // Rows follow window_definition_keys order exactly, since the test compares the two as vectors.
  // Fields missing from windowEffects are expected to come back as nullopt, a Logical
  // traffic-light position may hold a fraction while a Physical one must be whole (see
  // WrongTypes), and the data store identifier is exactly 16 bytes with 255 as its largest allowed
  // value.
  return {
      {"label", R"("settings")", [](W& d) { d.label = "settings"; }},
      {"create", "false", [](W& d) { d.create = false; }},
      {"url", R"("https://example.com/")",
       [](W& d) { d.url = {WindowUrl::Kind::External, "https://example.com/"}; }},
      {"userAgent", R"("Agent/1")", [](W& d) { d.user_agent = "Agent/1"; }},
      {"dragDropEnabled", "false", [](W& d) { d.drag_drop_enabled = false; }},
      {"center", "true", [](W& d) { d.center = true; }},
      {"x", "10.5", [](W& d) { d.x = 10.5; }},
      {"y", "-20", [](W& d) { d.y = -20; }},
      {"width", "1024", [](W& d) { d.width = 1024; }},
      {"height", "768.5", [](W& d) { d.height = 768.5; }},
      {"minWidth", "100", [](W& d) { d.min_width = 100; }},
      {"minHeight", "50", [](W& d) { d.min_height = 50; }},
      {"maxWidth", "2000", [](W& d) { d.max_width = 2000; }},
      {"maxHeight", "1500", [](W& d) { d.max_height = 1500; }},
      {"preventOverflow", R"({"width": 4, "height": 8})",
       [](W& d) { d.prevent_overflow = config::PreventOverflowMargin{4, 8}; }},
      {"resizable", "false", [](W& d) { d.resizable = false; }},
      {"maximizable", "false", [](W& d) { d.maximizable = false; }},
      {"minimizable", "false", [](W& d) { d.minimizable = false; }},
      {"closable", "false", [](W& d) { d.closable = false; }},
      {"title", R"("Other")", [](W& d) { d.title = "Other"; }},
      {"fullscreen", "true", [](W& d) { d.fullscreen = true; }},
      {"focus", "false", [](W& d) { d.focus = false; }},
      {"focusable", "false", [](W& d) { d.focusable = false; }},
      {"transparent", "true", [](W& d) { d.transparent = true; }},
      {"maximized", "true", [](W& d) { d.maximized = true; }},
      {"visible", "false", [](W& d) { d.visible = false; }},
      {"decorations", "false", [](W& d) { d.decorations = false; }},
      {"alwaysOnBottom", "true", [](W& d) { d.always_on_bottom = true; }},
      {"alwaysOnTop", "true", [](W& d) { d.always_on_top = true; }},
      {"visibleOnAllWorkspaces", "true", [](W& d) { d.visible_on_all_workspaces = true; }},
      {"contentProtected", "true", [](W& d) { d.content_protected = true; }},
      {"skipTaskbar", "true", [](W& d) { d.skip_taskbar = true; }},
      {"windowClassname", R"("tessarine")", [](W& d) { d.window_classname = "tessarine"; }},
      {"theme", R"("dark")", [](W& d) { d.theme = config::Theme::Dark; }},
      {"titleBarStyle", R"("overlay")", [](W& d) { d.title_bar_style = config::TitleBarStyle::Overlay; }},
      {"trafficLightPosition", R"({"Logical": {"x": 12.5, "y": 20}})",
       [](W& d) { d.traffic_light_position = TrafficLightPosition{TrafficLightPosition::Kind::Logical, 12.5, 20}; }},
      {"hiddenTitle", "true", [](W& d) { d.hidden_title = true; }},
      {"acceptFirstMouse", "true", [](W& d) { d.accept_first_mouse = true; }},
      {"tabbingIdentifier", R"("tabs")", [](W& d) { d.tabbing_identifier = "tabs"; }},
      {"additionalBrowserArgs", R"("--flag")", [](W& d) { d.additional_browser_args = "--flag"; }},
      {"shadow", "false", [](W& d) { d.shadow = false; }},
      {"windowEffects", R"({"effects": ["mica", "blur"], "radius": 8})",
       [](W& d) { d.window_effects = config::WindowEffects{{"mica", "blur"}, std::nullopt, 8.0, std::nullopt}; }},
      {"incognito", "true", [](W& d) { d.incognito = true; }},
      {"parent", R"("main")", [](W& d) { d.parent = "main"; }},
      {"proxyUrl", R"("http://127.0.0.1:3128")", [](W& d) { d.proxy_url = "http://127.0.0.1:3128"; }},
      {"zoomHotkeysEnabled", "true", [](W& d) { d.zoom_hotkeys_enabled = true; }},
      {"browserExtensionsEnabled", "true", [](W& d) { d.browser_extensions_enabled = true; }},
      {"useHttpsScheme", "true", [](W& d) { d.use_https_scheme = true; }},
      {"devtools", "false", [](W& d) { d.devtools = false; }},
      {"backgroundColor", R"({"red": 1, "green": 2, "blue": 3, "alpha": 4})",
       [](W& d) { d.background_color = config::Rgba{1, 2, 3, 4}; }},
      {"backgroundThrottling", R"("suspend")",
       [](W& d) { d.background_throttling = config::BackgroundThrottling::Suspend; }},
      {"javascriptDisabled", "true", [](W& d) { d.javascript_disabled = true; }},
      {"allowLinkPreview", "false", [](W& d) { d.allow_link_preview = false; }},
      {"disableInputAccessoryView", "true", [](W& d) { d.disable_input_accessory_view = true; }},
      {"dataDirectory", R"("profiles/a")", [](W& d) { d.data_directory = "profiles/a"; }},
      {"dataStoreIdentifier", "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255]",
       [](W& d) { d.data_store_identifier = std::array<std::uint8_t, 16>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255}; }},
      {"scrollBarStyle", R"("fluentOverlay")",
       [](W& d) { d.scroll_bar_style = config::ScrollBarStyle::FluentOverlay; }},
  };
}

TEST(WindowDefinitionKeys, EveryKeyAndEachOfItsFormsSetsItsOwnField) {
  auto cases = key_cases();
  std::vector<std::string> covered;
  for (const auto& c : cases) covered.push_back(c.key);
  // Vector comparison demands the same keys, count and order, so adding a key to the reader
  // without a row here fails.
  ASSERT_EQ(covered, std::vector<std::string>(config::window_definition_keys().begin(),
                                              config::window_definition_keys().end()));

  for (const auto& c : cases) {
    WindowDefinition expected;
    c.apply(expected);
    // A sample equal to the default would pass even if the reader ignored the key, so each row
    // must move the definition away from the default.
    ASSERT_NE(expected, WindowDefinition{}) << c.key << ": the sample must differ from the default";

    // Builds the forms the same way as the key-forms test: camel always, kebab for multi-word keys
    // except windowClassname, and snake only for disableInputAccessoryView.
    std::vector<std::string> forms{c.key};
    if (has_two_words(c.key) && c.key != "windowClassname") forms.push_back(kebab(c.key));
    if (c.key == "disableInputAccessoryView") forms.push_back("disable_input_accessory_view");
    for (const auto& form : forms) {
      // Labels any failure with the written form, since the three forms share one expected value.
      SCOPED_TRACE(form);
      auto definition = parse_window_definition(one_key(form, c.value));
      ASSERT_TRUE(definition.has_value()) << definition.error();
      EXPECT_EQ(*definition, expected);
    }
  }
}

struct Rejected {
  // A complete JSON text handed to the reader.
  const char* json;
  // A substring the error message must contain.
  const char* error_part;
};
// Lets gtest show the input JSON, not raw bytes, when naming a failing parameter.
void PrintTo(const Rejected& c, std::ostream* os) { *os << c.json; }

class WindowDefinitionRejects : public testing::TestWithParam<Rejected> {};

// A single bad key fails the entire parse with no partial result, and every message starts with
// the shared prefix before the specific part.
TEST_P(WindowDefinitionRejects, WholeDefinitionWithAnErrorNamingTheKey) {
  auto definition = parse_window_definition(GetParam().json);
  ASSERT_FALSE(definition.has_value());
  EXPECT_THAT(definition.error(), HasSubstr("invalid window definition: "));
  EXPECT_THAT(definition.error(), HasSubstr(GetParam().error_part));
}

// Keys match only in their exact listed spellings: an all-lower-case form, a snake form other than
// the one exception, and a kebab form of windowClassname are all unknown.
INSTANTIATE_TEST_SUITE_P(
    UnknownKeys, WindowDefinitionRejects,
    testing::Values(Rejected{R"({"label": "a", "colour": "red"})", R"(unknown key "colour")"},
                    Rejected{R"({"window-classname": "x"})", R"(unknown key "window-classname")"},
                    Rejected{R"({"alwaysontop": true})", R"(unknown key "alwaysontop")"},
                    Rejected{R"({"always_on_top": true})", R"(unknown key "always_on_top")"}));

// Two different forms of one key count as a repeat, and the message names the camel form even when
// neither given form was camel. Repeats are also caught inside nested records such as
// backgroundColor.
INSTANTIATE_TEST_SUITE_P(
    RepeatedKeys, WindowDefinitionRejects,
    testing::Values(Rejected{R"({"width": 1, "height": 2, "width": 3})", R"(key "width" is given twice)"},
                    Rejected{R"({"alwaysOnTop": true, "always-on-top": true})",
                             R"(key "alwaysOnTop" is given twice)"},
                    Rejected{R"({"disable_input_accessory_view": true, "disable-input-accessory-view": false})",
                             R"(key "disableInputAccessoryView" is given twice)"},
                    Rejected{R"({"backgroundColor": {"red": 1, "green": 0, "blue": 0, "red": 2}})",
                             R"("backgroundColor": field "red" is given twice)"}));

// Messages quote the key as written, so "min-width" rather than "minWidth". The preventOverflow
// range ends at the largest unsigned 32-bit value. backgroundThrottling and scrollBarStyle values
// are case-sensitive, and a kebab key does not make a kebab value acceptable. A data store
// identifier fails for the wrong length and for a byte above 255 alike.
INSTANTIATE_TEST_SUITE_P(
    WrongTypes, WindowDefinitionRejects,
    testing::Values(
        Rejected{R"({"width": "800"})", R"("width" must be a number)"},
        Rejected{R"({"min-width": true})", R"("min-width" must be a number)"},
        Rejected{R"({"label": null})", R"("label" must be a text)"},
        Rejected{R"({"resizable": 1})", R"("resizable" must be a boolean)"},
        Rejected{R"({"url": 5})", R"("url" must be a text)"},
        Rejected{R"({"theme": true})", R"("theme" must be a text)"},
        Rejected{R"({"preventOverflow": {"width": -1, "height": 0}})",
                 R"("preventOverflow": field "width" must be an integer from 0 to 4294967295)"},
        Rejected{R"({"preventOverflow": {"width": 1}})", R"("preventOverflow": lacks the field "height")"},
        Rejected{R"({"preventOverflow": "yes"})", R"("preventOverflow" must be a boolean or a record)"},
        Rejected{R"({"trafficLightPosition": {"Physical": {"x": 1.5, "y": 2}}})",
                 R"("trafficLightPosition": field "Physical" field "x" must be an integer)"},
        Rejected{R"({"trafficLightPosition": {"Logical": {"x": 1, "y": 2}, "Physical": {"x": 1, "y": 2}}})",
                 R"("trafficLightPosition" must be a record with one key)"},
        Rejected{R"({"windowEffects": {"radius": 3}})", R"("windowEffects": lacks the field "effects")"},
        Rejected{R"({"windowEffects": {"effects": ["mica"], "blur": 1}})",
                 R"("windowEffects": has an unknown field "blur")"},
        Rejected{R"({"backgroundColor": {"red": 256, "green": 0, "blue": 0}})",
                 R"("backgroundColor": field "red" must be an integer from 0 to 255)"},
        Rejected{R"({"backgroundColor": 255})", R"("backgroundColor" must be a colour text or a record)"},
        Rejected{R"({"backgroundThrottling": "Suspend"})",
                 R"("backgroundThrottling" must be one of "disabled", "suspend" or "throttle")"},
        Rejected{R"({"scroll-bar-style": "fluent-overlay"})", R"("scroll-bar-style" must be one of)"},
        Rejected{R"({"dataStoreIdentifier": [1, 2, 3]})", R"("dataStoreIdentifier" must be a list of 16)"},
        Rejected{R"({"dataStoreIdentifier": [0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,256]})",
                 R"("dataStoreIdentifier" must be a list of 16)"},
        Rejected{R"({"proxyUrl": "proxy.local"})", R"("proxyUrl" must be an absolute URL)"}));

// The top level must be an object, and a trailing comma or empty text is refused as invalid JSON.
INSTANTIATE_TEST_SUITE_P(
    NotADefinition, WindowDefinitionRejects,
    testing::Values(Rejected{"[]", "must be a JSON object"}, Rejected{R"("main")", "must be a JSON object"},
                    Rejected{R"({"width": 800,})", "not valid JSON"}, Rejected{"", "not valid JSON"},
                    // A number beyond the range of a double is refused, not thrown.
                    Rejected{R"({"width": 1e400})", "number overflow"}));

struct UrlCase {
  // Text given to classify_window_url.
  const char* text;
  // Kind it must be given.
  WindowUrl::Kind kind;
};
// Quotes the text so the empty-string case shows up in test names and failures.
void PrintTo(const UrlCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class WindowUrlKind : public testing::TestWithParam<UrlCase> {};

// The text is always kept verbatim; only the kind changes with the input.
TEST_P(WindowUrlKind, FollowsTheScheme) {
  auto url = config::classify_window_url(GetParam().text);
  EXPECT_EQ(url.kind, GetParam().kind);
  EXPECT_EQ(url.text, GetParam().text);
}

using Kind = WindowUrl::Kind;
// http and https in any letter case give External, any other valid scheme gives CustomProtocol,
// and plain paths give App. Texts that do not parse as URLs also give App: no host, a space, a
// port above 65535, a scheme starting with a digit or holding an underscore.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowUrlKind,
    testing::Values(UrlCase{"index.html", Kind::App}, UrlCase{"pages/about.html", Kind::App},
                    UrlCase{"/index.html?tab=1", Kind::App}, UrlCase{"", Kind::App},
                    UrlCase{"https://example.com", Kind::External},
                    UrlCase{"HTTP://Example.com:8080/a?b#c", Kind::External},
                    UrlCase{"https://user:pw@[::1]:443/", Kind::External},
                    UrlCase{"tessarine://localhost/index.html", Kind::CustomProtocol},
                    UrlCase{"mailto:someone@example.com", Kind::CustomProtocol},
                    UrlCase{"data:text/html,hi", Kind::CustomProtocol},
                    // Texts that do not parse as URLs are page paths.
                    UrlCase{"https://", Kind::App}, UrlCase{"http://exa mple.com/", Kind::App},
                    UrlCase{"http://example.com:65536/", Kind::App}, UrlCase{"1page:x", Kind::App},
                    UrlCase{"page_1:x", Kind::App}));

// Turning on the HTTPS scheme leaves an app page as App with its text unchanged; it does not
// rewrite the URL.
TEST(WindowDefinitionUrl, UseHttpsSchemeKeepsTheAppPage) {
  auto definition = parse_window_definition(R"({"use-https-scheme": true, "url": "about.html"})");
  ASSERT_TRUE(definition.has_value()) << definition.error();
  EXPECT_TRUE(definition->use_https_scheme);
  EXPECT_EQ(definition->url, (WindowUrl{Kind::App, "about.html"}));
}

// Theme never fails on unknown text: only "dark" in any case gives Dark, and everything else,
// including "darker" and the empty text, gives Light. This is unlike backgroundThrottling, which
// rejects unlisted values.
TEST(WindowDefinitionCase, ThemeDarkIgnoresCaseAndAnyOtherTextIsLight) {
  using config::Theme;
  const std::vector<std::pair<std::string, Theme>> cases{
      {"dark", Theme::Dark}, {"DARK", Theme::Dark}, {"dArK", Theme::Dark},
      {"light", Theme::Light}, {"darker", Theme::Light}, {"", Theme::Light},
  };
  for (const auto& [text, theme] : cases) {
    auto definition = parse_window_definition(one_key("theme", "\"" + text + "\""));
    ASSERT_TRUE(definition.has_value()) << definition.error();
    EXPECT_EQ(definition->theme, theme) << text;
  }
}

// Matching ignores case for every style, so "Transparent" still maps to Transparent, while near
// misses such as "overlays" fall back to Visible rather than failing.
TEST(WindowDefinitionCase, TitleBarStyleIgnoresCaseAndAnyOtherTextIsVisible) {
  using config::TitleBarStyle;
  const std::vector<std::pair<std::string, TitleBarStyle>> cases{
      {"overlay", TitleBarStyle::Overlay},         {"OVERLAY", TitleBarStyle::Overlay},
      {"oVeRlAy", TitleBarStyle::Overlay},         {"Transparent", TitleBarStyle::Transparent},
      {"visible", TitleBarStyle::Visible},         {"overlays", TitleBarStyle::Visible},
  };
  for (const auto& [text, style] : cases) {
    // Uses the kebab key to show that the alternate form reaches the same field.
    auto definition = parse_window_definition(one_key("title-bar-style", "\"" + text + "\""));
    ASSERT_TRUE(definition.has_value()) << definition.error();
    EXPECT_EQ(definition->title_bar_style, style) << text;
  }
}

}  // namespace
