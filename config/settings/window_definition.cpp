/*
 * Turns the JSON text of one window definition into a WindowDefinition, or into a message starting
 * "invalid window definition: ". parse_window_definition parses with RepeatedKeyFinder watching
 * every key, requires an object, then looks each written key up in key_forms, which maps camel,
 * kebab and a few extra spellings to an index in kKeys. Each kKeys entry reads its value into one
 * member through the read overload chosen by the member's type; readers return a phrase that the
 * caller prefixes with the field or key. classify_window_url and absolute_url_scheme sort page
 * addresses into app, external and custom-protocol pages.
 */
#include "config/settings/window_definition.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "config/settings/window_definition_keys.h"

namespace config {

namespace {

using nlohmann::json;

// ---------------------------------------------------------------------------
// Page addresses

constexpr bool is_ascii_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares byte by byte after folding only A to Z, so lengths must match and non-ASCII bytes must
// be identical.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// Code points that cannot appear in a host name; "%" is left out because a
// percent-encoded host is decoded before this check would apply.
bool is_forbidden_host_char(char c) {
  auto u = static_cast<unsigned char>(c);
  // Space and the controls below it, and DEL, then the listed delimiters.
  if (u <= 0x20 || u == 0x7f) return true;
  return std::string_view("#/:<>?@[\\]^|").find(c) != std::string_view::npos;
}

// The part after "scheme:" of a URL whose scheme needs a host: optional
// slashes, optional user info, then a non-empty host and an optional port.
bool valid_authority(std::string_view rest) {
  while (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) rest.remove_prefix(1);
  // The authority ends at the first path, query or fragment sign, either slash counting as a path.
  std::string_view authority = rest.substr(0, rest.find_first_of("/\\?#"));
  // The last "@" ends the user info, so "a@b@host" leaves "host".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(1, close - 1);
    // A bracketed host may hold only hex digits, colons and dots, e.g. "[::1]"; anything after "]"
    // must be a port.
    if (host.empty() || host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) return false;
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return false;
      port = after.substr(1);
    }
  } else {
    // Without brackets the first colon splits host from port, so "host:80" gives host "host" and
    // port "80".
    auto colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    if (host.empty() || std::ranges::any_of(host, is_forbidden_host_char)) return false;
  }
  if (!std::ranges::all_of(port, is_ascii_digit)) return false;
  // Leading zeros are dropped before the range test; an all-zero port leaves nothing, since
  // find_first_not_of gives npos and the minimum picks the length. Equal-length digit texts
  // compare like numbers, so "0080" passes as "80", "65535" passes and "65536" fails.
  std::string_view digits = port.substr(std::min(port.find_first_not_of('0'), port.size()));
  return digits.size() < 5 || (digits.size() == 5 && digits <= "65535");
}

// The scheme in lower case when `text` parses as an absolute URL. This
// follows the URL standard far enough to tell the three kinds of page apart:
// leading and trailing controls and spaces are ignored; a scheme is a letter
// followed by letters, digits, "+", "-" or ".", then a colon; the schemes that
// name a host (http, https, ws, wss, ftp) need a valid one, any other scheme
// takes whatever follows the colon.
std::optional<std::string> absolute_url_scheme(std::string_view text) {
  // Every byte up to 0x20 is trimmed, which takes in the space; DEL is not trimmed.
  auto is_control_or_space = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && is_control_or_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_control_or_space(text.back())) text.remove_suffix(1);

  auto colon = text.find(':');
  // A text without a colon, with an empty scheme or starting with a non-letter, such as
  // "index.html" or "1a:b", is no absolute URL.
  if (colon == std::string_view::npos || colon == 0 || !is_ascii_alpha(text.front())) return std::nullopt;
  std::string scheme;
  for (char c : text.substr(0, colon)) {
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    scheme += ascii_lower(c);
  }
  // Only these schemes check the authority; "mailto:x" or "app:" pass with anything after the
  // colon.
  constexpr std::array<std::string_view, 5> kSchemesWithHost{"http", "https", "ws", "wss", "ftp"};
  if (std::ranges::find(kSchemesWithHost, scheme) != kSchemesWithHost.end() &&
      !valid_authority(text.substr(colon + 1))) {
    return std::nullopt;
  }
  return scheme;
}

// ---------------------------------------------------------------------------
// Value readers. A reader's failure is a phrase about the value ("must be a
// number", or "field "red" must be ..." inside a record); the caller puts the
// key in front of it.

using Read = std::expected<void, std::string>;

std::string in_quotes(std::string_view s) { return "\"" + std::string(s) + "\""; }
std::unexpected<std::string> fail(std::string phrase) { return std::unexpected(std::move(phrase)); }

// Declared ahead so the optional template and the record readers, defined before some of these,
// can call every overload.
Read read(const json& v, bool& out);
Read read(const json& v, double& out);
Read read(const json& v, std::string& out);
Read read(const json& v, WindowUrl& out);
Read read(const json& v, PreventOverflow& out);
Read read(const json& v, Theme& out);
Read read(const json& v, TitleBarStyle& out);
Read read(const json& v, TrafficLightPosition& out);
Read read(const json& v, WindowEffects& out);
Read read(const json& v, BackgroundColor& out);
Read read(const json& v, BackgroundThrottling& out);
Read read(const json& v, ScrollBarStyle& out);
Read read(const json& v, std::array<std::uint8_t, 16>& out);
Read read(const json& v, std::vector<std::string>& out);

// An optional key given as null is unset, like a missing one.
template <class T>
Read read(const json& v, std::optional<T>& out) {
  // A null clears a value that may have been set before; a non-null value is read into a
  // temporary, so `out` is left as it was when reading fails.
  if (v.is_null()) {
    out.reset();
    return {};
  }
  T value{};
  if (auto r = read(v, value); !r) return r;
  out = std::move(value);
  return {};
}

// Checks the value as a signed or unsigned 64-bit integer against lowest and highest before the
// cast to T, so the cast stays in range for each bound passed in this file. Floating values such
// as 12.0 fail is_number_integer. With read_u8, 300 exceeds 255 and -1 is below 0, both giving
// "must be an integer from 0 to 255".
template <class T>
Read read_integer(const json& v, T& out, std::int64_t lowest, std::uint64_t highest) {
  auto range = [&] {
    return fail("must be an integer from " + std::to_string(lowest) + " to " + std::to_string(highest));
  };
  if (!v.is_number_integer()) return range();
  if (v.is_number_unsigned()) {
    auto n = v.get<std::uint64_t>();
    if (n > highest) return range();
    out = static_cast<T>(n);
  } else {
    auto n = v.get<std::int64_t>();
    // A negative n can't be compared with the unsigned bound, so only a non-negative n is
    // converted for that test.
    if (n < lowest || (n >= 0 && static_cast<std::uint64_t>(n) > highest)) return range();
    out = static_cast<T>(n);
  }
  return {};
}

Read read_u8(const json& v, std::uint8_t& out) { return read_integer(v, out, 0, 255); }
Read read_u32(const json& v, std::uint32_t& out) {
  return read_integer(v, out, 0, std::numeric_limits<std::uint32_t>::max());
}

// Records: an object with only the named fields.
Read check_record(const json& v, std::initializer_list<std::string_view> fields, std::string_view shape) {
  // Unknown fields are reported before any field is read, so an extra field wins over a missing
  // one; with nlohmann's default std::map objects, the first unknown name in sorted order is the
  // one reported.
  if (!v.is_object()) return fail("must be " + std::string(shape));
  for (const auto& [name, _] : v.items()) {
    if (std::ranges::find(fields, name) == fields.end()) return fail("has an unknown field " + in_quotes(name));
  }
  return {};
}

// An absent optional field leaves `out` untouched; a reader's phrase gets the field name in front,
// e.g. field "red" must be an integer from 0 to 255.
template <class T, class Reader>
Read read_field(const json& record, std::string_view name, T& out, bool required, Reader&& reader) {
  auto it = record.find(std::string(name));
  if (it == record.end()) {
    if (required) return fail("lacks the field " + in_quotes(name));
    return {};
  }
  if (auto r = reader(*it, out); !r) return fail("field " + in_quotes(name) + " " + r.error());
  return {};
}

// Reads a field with the read overload for its type, through a lambda because an overload set
// can't be passed as an argument.
template <class T>
Read read_field(const json& record, std::string_view name, T& out, bool required) {
  return read_field(record, name, out, required, [](const json& v, T& o) { return read(v, o); });
}

Read read(const json& v, bool& out) {
  if (!v.is_boolean()) return fail("must be a boolean");
  out = v.get<bool>();
  return {};
}

Read read(const json& v, double& out) {
  if (!v.is_number()) return fail("must be a number");
  out = v.get<double>();
  return {};
}

Read read(const json& v, std::string& out) {
  if (!v.is_string()) return fail("must be a text");
  out = v.get<std::string>();
  return {};
}

Read read(const json& v, std::vector<std::string>& out) {
  if (!v.is_array()) return fail("must be a list of texts");
  // Cleared first so the list holds only this value's texts; any non-text item fails the whole
  // list.
  out.clear();
  for (const auto& item : v) {
    if (!item.is_string()) return fail("must be a list of texts");
    out.push_back(item.get<std::string>());
  }
  return {};
}

Read read(const json& v, WindowUrl& out) {
  std::string text;
  if (auto r = read(v, text); !r) return r;
  // Any text is accepted; classify_window_url decides its kind.
  out = classify_window_url(text);
  return {};
}

// `true`/`false`, or a margin record {"width": W, "height": H}.
Read read(const json& v, PreventOverflow& out) {
  if (v.is_boolean()) {
    out = v.get<bool>();
    return {};
  }
  constexpr std::string_view shape = "a boolean or a record with \"width\" and \"height\"";
  if (auto r = check_record(v, {"width", "height"}, shape); !r) return r;
  PreventOverflowMargin margin;
  if (auto r = read_field(v, "width", margin.width, true, read_u32); !r) return r;
  if (auto r = read_field(v, "height", margin.height, true, read_u32); !r) return r;
  out = margin;
  return {};
}

Read read(const json& v, Theme& out) {
  std::string text;
  if (auto r = read(v, text); !r) return r;
  // Only "dark" in any letter case gives Dark; every other text, even a misspelling, gives Light.
  out = equals_ignoring_case(text, "dark") ? Theme::Dark : Theme::Light;
  return {};
}

Read read(const json& v, TitleBarStyle& out) {
  std::string text;
  if (auto r = read(v, text); !r) return r;
  // Matched without case; any text but these two gives Visible.
  out = equals_ignoring_case(text, "transparent") ? TitleBarStyle::Transparent
        : equals_ignoring_case(text, "overlay")   ? TitleBarStyle::Overlay
                                                  : TitleBarStyle::Visible;
  return {};
}

// {"Logical": {"x": 12.5, "y": 20}} or {"Physical": {"x": 12, "y": 20}}; a
// physical position is in whole device pixels.
Read read(const json& v, TrafficLightPosition& out) {
  constexpr std::string_view shape = "a record with one key, \"Physical\" or \"Logical\", holding \"x\" and \"y\"";
  // Exactly one key is allowed, so a record naming both Logical and Physical fails.
  if (!v.is_object() || v.size() != 1) return fail("must be " + std::string(shape));
  auto only = v.begin();
  const std::string& kind = only.key();
  const json& point = only.value();
  TrafficLightPosition position;
  if (kind == "Logical") {
    position.kind = TrafficLightPosition::Kind::Logical;
  } else if (kind == "Physical") {
    position.kind = TrafficLightPosition::Kind::Physical;
  } else {
    return fail("must be " + std::string(shape));
  }
  // Logical coordinates take any number; physical ones must be whole and fit a signed 32-bit
  // integer, then are stored as double, so an "x" of 1.5 fails only under Physical.
  auto coordinate = [&](const json& c, double& o) -> Read {
    if (position.kind == TrafficLightPosition::Kind::Logical) return read(c, o);
    std::int32_t whole = 0;
    if (auto r = read_integer(c, whole, std::numeric_limits<std::int32_t>::min(),
                              std::numeric_limits<std::int32_t>::max());
        !r) {
      return r;
    }
    o = whole;
    return {};
  };
  auto inner = [&]() -> Read {
    if (auto r = check_record(point, {"x", "y"}, "a record with \"x\" and \"y\""); !r) return r;
    if (auto r = read_field(point, "x", position.x, true, coordinate); !r) return r;
    return read_field(point, "y", position.y, true, coordinate);
  };
  // Inner failures are wrapped with the kind, e.g. field "Logical" lacks the field "y".
  if (auto r = inner(); !r) return fail("field " + in_quotes(kind) + " " + r.error());
  out = position;
  return {};
}

// {"effects": ["mica", ...], "state": "active", "radius": 8, "color": "#202020"};
// only `effects` is required.
Read read(const json& v, WindowEffects& out) {
  if (auto r = check_record(v, {"effects", "state", "radius", "color"}, "a record with \"effects\""); !r) return r;
  WindowEffects effects;
  // A missing "effects" fails the record; the three optional fields keep WindowEffects' defaults
  // when absent.
  if (auto r = read_field(v, "effects", effects.effects, true); !r) return r;
  if (auto r = read_field(v, "state", effects.state, false); !r) return r;
  if (auto r = read_field(v, "radius", effects.radius, false); !r) return r;
  if (auto r = read_field(v, "color", effects.color, false); !r) return r;
  out = std::move(effects);
  return {};
}

// A colour text, kept as written for the host to interpret ("#rrggbb",
// "rgb(...)", a colour name), or {"red": R, "green": G, "blue": B, "alpha": A}
// with components 0 to 255; a record without "alpha" is opaque.
Read read(const json& v, BackgroundColor& out) {
  // Any text is taken as it stands, even an empty one; only the record form is checked.
  if (v.is_string()) {
    out = v.get<std::string>();
    return {};
  }
  constexpr std::string_view shape = "a colour text or a record with \"red\", \"green\", \"blue\" and \"alpha\"";
  if (auto r = check_record(v, {"red", "green", "blue", "alpha"}, shape); !r) return r;
  Rgba colour;
  if (auto r = read_field(v, "red", colour.red, true, read_u8); !r) return r;
  if (auto r = read_field(v, "green", colour.green, true, read_u8); !r) return r;
  if (auto r = read_field(v, "blue", colour.blue, true, read_u8); !r) return r;
  if (auto r = read_field(v, "alpha", colour.alpha, false, read_u8); !r) return r;
  out = colour;
  return {};
}

// Accepts only an exact, case-sensitive match from `words`; the failure lists all of them in
// order.
template <class E, std::size_t N>
Read read_word(const json& v, E& out, const std::array<std::pair<std::string_view, E>, N>& words) {
  std::string phrase = "must be one of";
  // With three words this gives must be one of "disabled", "suspend" or "throttle"; with two,
  // "default" or "fluentOverlay".
  for (std::size_t i = 0; i < N; ++i) phrase += (i == 0 ? " " : i + 1 == N ? " or " : ", ") + in_quotes(words[i].first);
  if (!v.is_string()) return fail(phrase);
  const auto& text = v.get_ref<const std::string&>();
  for (const auto& [word, value] : words) {
    if (text == word) {
      out = value;
      return {};
    }
  }
  return fail(phrase);
}

Read read(const json& v, BackgroundThrottling& out) {
  static constexpr std::array<std::pair<std::string_view, BackgroundThrottling>, 3> kWords{{
      {"disabled", BackgroundThrottling::Disabled},
      {"suspend", BackgroundThrottling::Suspend},
      {"throttle", BackgroundThrottling::Throttle},
  }};
  return read_word(v, out, kWords);
}

Read read(const json& v, ScrollBarStyle& out) {
  static constexpr std::array<std::pair<std::string_view, ScrollBarStyle>, 2> kWords{{
      {"default", ScrollBarStyle::Default},
      {"fluentOverlay", ScrollBarStyle::FluentOverlay},
  }};
  return read_word(v, out, kWords);
}

// A list of 16 integers from 0 to 255.
Read read(const json& v, std::array<std::uint8_t, 16>& out) {
  constexpr std::string_view phrase = "must be a list of 16 integers from 0 to 255";
  // A wrong length or any bad item gives the same phrase, without naming the item.
  if (!v.is_array() || v.size() != out.size()) return fail(std::string(phrase));
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (!read_u8(v[i], out[i])) return fail(std::string(phrase));
  }
  return {};
}

Read read_proxy_url(const json& v, std::optional<std::string>& out) {
  if (auto r = read(v, out); !r) return r;
  // A set URL must parse with a scheme, so a relative path is refused here though the page "url"
  // key accepts it.
  if (out && !absolute_url_scheme(*out)) return fail("must be an absolute URL");
  return {};
}

// ---------------------------------------------------------------------------
// The keys

struct KeyReader {
  std::string_view name;
  // A plain function pointer keeps kKeys constexpr; the lambdas from key<> capture nothing and
  // convert to it.
  Read (*read)(const json&, WindowDefinition&);
};

template <auto Member>
constexpr KeyReader key(std::string_view name) {
  // The member pointer picks the read overload by member type, so a member of a type without one
  // does not compile.
  return {name, [](const json& v, WindowDefinition& d) -> Read { return read(v, d.*Member); }};
}

using W = WindowDefinition;
// The entry order is the order window_definition_keys reports; proxyUrl is written out because its
// reader also checks the URL.
constexpr std::array kKeys{
    key<&W::label>("label"),
    key<&W::create>("create"),
    key<&W::url>("url"),
    key<&W::user_agent>("userAgent"),
    key<&W::drag_drop_enabled>("dragDropEnabled"),
    key<&W::center>("center"),
    key<&W::x>("x"),
    key<&W::y>("y"),
    key<&W::width>("width"),
    key<&W::height>("height"),
    key<&W::min_width>("minWidth"),
    key<&W::min_height>("minHeight"),
    key<&W::max_width>("maxWidth"),
    key<&W::max_height>("maxHeight"),
    key<&W::prevent_overflow>("preventOverflow"),
    key<&W::resizable>("resizable"),
    key<&W::maximizable>("maximizable"),
    key<&W::minimizable>("minimizable"),
    key<&W::closable>("closable"),
    key<&W::title>("title"),
    key<&W::fullscreen>("fullscreen"),
    key<&W::focus>("focus"),
    key<&W::focusable>("focusable"),
    key<&W::transparent>("transparent"),
    key<&W::maximized>("maximized"),
    key<&W::visible>("visible"),
    key<&W::decorations>("decorations"),
    key<&W::always_on_bottom>("alwaysOnBottom"),
    key<&W::always_on_top>("alwaysOnTop"),
    key<&W::visible_on_all_workspaces>("visibleOnAllWorkspaces"),
    key<&W::content_protected>("contentProtected"),
    key<&W::skip_taskbar>("skipTaskbar"),
    key<&W::window_classname>("windowClassname"),
    key<&W::theme>("theme"),
    key<&W::title_bar_style>("titleBarStyle"),
    key<&W::traffic_light_position>("trafficLightPosition"),
    key<&W::hidden_title>("hiddenTitle"),
    key<&W::accept_first_mouse>("acceptFirstMouse"),
    key<&W::tabbing_identifier>("tabbingIdentifier"),
    key<&W::additional_browser_args>("additionalBrowserArgs"),
    key<&W::shadow>("shadow"),
    key<&W::window_effects>("windowEffects"),
    key<&W::incognito>("incognito"),
    key<&W::parent>("parent"),
    KeyReader{"proxyUrl", [](const json& v, W& d) { return read_proxy_url(v, d.proxy_url); }},
    key<&W::zoom_hotkeys_enabled>("zoomHotkeysEnabled"),
    key<&W::browser_extensions_enabled>("browserExtensionsEnabled"),
    key<&W::use_https_scheme>("useHttpsScheme"),
    key<&W::devtools>("devtools"),
    key<&W::background_color>("backgroundColor"),
    key<&W::background_throttling>("backgroundThrottling"),
    key<&W::javascript_disabled>("javascriptDisabled"),
    key<&W::allow_link_preview>("allowLinkPreview"),
    key<&W::disable_input_accessory_view>("disableInputAccessoryView"),
    key<&W::data_directory>("dataDirectory"),
    key<&W::data_store_identifier>("dataStoreIdentifier"),
    key<&W::scroll_bar_style>("scrollBarStyle"),
};
// Pins the number of keys, so adding or removing an entry fails to build until this count is
// changed.
static_assert(kKeys.size() == 57);

constexpr std::array<std::string_view, kKeys.size()> kKeyNames = [] {
  std::array<std::string_view, kKeys.size()> names{};
  for (std::size_t i = 0; i < kKeys.size(); ++i) names[i] = kKeys[i].name;
  return names;
}();

// "alwaysOnTop" -> "always-on-top"; empty for a key of one word.
std::string kebab_case(std::string_view camel) {
  // Single-word keys like "url" get no second form, since it would equal the first.
  if (std::ranges::none_of(camel, [](char c) { return c >= 'A' && c <= 'Z'; })) return {};
  std::string out;
  for (char c : camel) {
    if (c >= 'A' && c <= 'Z') out += '-';
    out += ascii_lower(c);
  }
  return out;
}

// Every accepted written form and the index of its key in kKeys.
const std::map<std::string, std::size_t, std::less<>>& key_forms() {
  // Built once, on first call, and kept for the program's life; parse_window_definition keeps
  // views into its keys.
  static const auto forms = [] {
    std::map<std::string, std::size_t, std::less<>> table;
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
      std::string_view name = kKeys[i].name;
      table.emplace(name, i);
      // This key keeps only its camel spelling.
      if (name == "windowClassname") continue;
      if (auto kebab = kebab_case(name); !kebab.empty()) table.emplace(std::move(kebab), i);
      // This key alone also takes a snake_case spelling.
      if (name == "disableInputAccessoryView") table.emplace("disable_input_accessory_view", i);
    }
    return table;
  }();
  return forms;
}

// nlohmann's parser keeps only the last of a repeated key, so repeats are
// caught while parsing, in every object of the text.
struct RepeatedKeyFinder {
  // One set of seen names for each object still open, innermost last; objects inside arrays get
  // their own set too.
  std::vector<std::set<std::string, std::less<>>> open_objects;
  // The top-level key last read, used to name the record in a nested repeat.
  std::string current_top_key;
  // Only the first repeat is recorded; later ones are ignored.
  std::optional<std::string> error;

  bool operator()(int /*depth*/, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case json::parse_event_t::object_end:
        open_objects.pop_back();
        break;
      case json::parse_event_t::key: {
        const auto& name = parsed.get_ref<const std::string&>();
        // A size of one means the key belongs to the outermost object.
        if (open_objects.size() == 1) current_top_key = name;
        if (!open_objects.back().insert(name).second && !error) {
          error = open_objects.size() == 1
                      ? "key " + in_quotes(name) + " is given twice"
                      : in_quotes(current_top_key) + ": field " + in_quotes(name) + " is given twice";
        }
        break;
      }
      default:
        break;
    }
    // Returning true keeps every parsed value, so a repeat is noted without stopping the parse.
    return true;
  }
};

// Every error of parse_window_definition goes out through this prefix.
std::unexpected<std::string> invalid(std::string what) {
  return std::unexpected("invalid window definition: " + std::move(what));
}

}  // namespace

// Canonical names in kKeys order, one per key.
std::span<const std::string_view> window_definition_keys() { return kKeyNames; }

// Every accepted spelling, in the map's sorted order.
std::vector<std::string> window_definition_key_forms() {
  std::vector<std::string> forms;
  for (const auto& [form, _] : key_forms()) forms.push_back(form);
  return forms;
}

WindowUrl classify_window_url(std::string_view text) {
  auto scheme = absolute_url_scheme(text);
  if (!scheme) return {WindowUrl::Kind::App, std::string(text)};
  // Only http and https count as external; ws, ftp, mailto or any other scheme is a custom
  // protocol, and text with no scheme is an app page, e.g. "pages/about.html".
  bool external = *scheme == "http" || *scheme == "https";
  return {external ? WindowUrl::Kind::External : WindowUrl::Kind::CustomProtocol, std::string(text)};
}

std::expected<WindowDefinition, std::string> parse_window_definition(std::string_view json_text) {
  RepeatedKeyFinder finder;
  json document;
  // A syntax error throws before the repeat check, so it is the one reported.
  try {
    document = json::parse(json_text.begin(), json_text.end(),
                           [&finder](int depth, json::parse_event_t event, json& parsed) {
                             return finder(depth, event, parsed);
                           });
  } catch (const json::exception& e) {
    // Not only parse errors: a number too large for a double is an
    // out-of-range error of the parser.
    return invalid(std::string("not valid JSON: ") + e.what());
  }
  // A repeat in any object, nested or inside an array, is reported before the shape is checked.
  if (finder.error) return invalid(*finder.error);
  if (!document.is_object()) return invalid("must be a JSON object");

  const auto& forms = key_forms();
  WindowDefinition definition;
  // The spelling that set each key, empty while unseen; since repeats of one spelling are already
  // refused, a second hit means two spellings of one key.
  std::array<std::string_view, kKeys.size()> written_as{};
  // Objects are kept in nlohmann's default std::map, so keys are visited in sorted order and the
  // first error in that order is reported. {"alwaysOnTop": true, "always-on-top": false} yields
  // key "alwaysOnTop" is given twice (as "always-on-top" and "alwaysOnTop"), since "-" sorts
  // before "O".
  for (const auto& [form, value] : document.items()) {
    auto it = forms.find(form);
    if (it == forms.end()) return invalid("unknown key " + in_quotes(form));
    std::size_t index = it->second;
    if (!written_as[index].empty()) {
      return invalid("key " + in_quotes(kKeys[index].name) + " is given twice (as " + in_quotes(written_as[index]) +
                     " and " + in_quotes(form) + ")");
    }
    // Stores a view of the map's own key, which lives as long as the static table.
    written_as[index] = it->first;
    if (auto r = kKeys[index].read(value, definition); !r) {
      const std::string& phrase = r.error();
      // A bare "must ..." phrase follows the key after a space, any other after a colon: an
      // unknown throttling word gives "backgroundThrottling" must be one of ..., while
      // {"preventOverflow": {"width": -1, "height": 0}} gives "preventOverflow": field "width"
      // must be an integer from 0 to 4294967295.
      return invalid(in_quotes(form) + (phrase.starts_with("must ") ? " " : ": ") + phrase);
    }
  }
  return definition;
}

}  // namespace config
