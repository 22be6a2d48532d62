#pragma once
// One window that the host opens, with the web view inside it. Members are
// the snake_case forms of the keys of the window definition's textual form, in
// their order.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace config {

// The three kinds of page address.
struct WindowUrl {
  enum class Kind { App, External, CustomProtocol };
  Kind kind = Kind::App;
  std::string text = "index.html";  // a relative page path for App, the URL otherwise
  friend bool operator==(const WindowUrl&, const WindowUrl&) = default;
};

struct PreventOverflowMargin {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PreventOverflowMargin&, const PreventOverflowMargin&) = default;
};
using PreventOverflow = std::variant<bool, PreventOverflowMargin>;

enum class Theme { Light, Dark };
enum class TitleBarStyle { Visible, Transparent, Overlay };

struct TrafficLightPosition {
  enum class Kind { Physical, Logical };
  Kind kind = Kind::Logical;
  double x = 0;
  double y = 0;
  friend bool operator==(const TrafficLightPosition&, const TrafficLightPosition&) = default;
};

struct WindowEffects {
  std::vector<std::string> effects;
  std::optional<std::string> state;
  std::optional<double> radius;
  std::optional<std::string> color;
  friend bool operator==(const WindowEffects&, const WindowEffects&) = default;
};

struct Rgba {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};
// A colour given as text ("#rrggbb", "#rrggbbaa", "rgb(...)") or as a record.
using BackgroundColor = std::variant<std::string, Rgba>;

enum class BackgroundThrottling { Disabled, Suspend, Throttle };
enum class ScrollBarStyle { Default, FluentOverlay };

struct WindowDefinition {
  std::string label = "main";
  bool create = true;
  WindowUrl url;
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  std::optional<PreventOverflow> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title = "Hostapp App";
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  std::optional<Theme> theme;
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  std::optional<TrafficLightPosition> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<WindowEffects> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<std::string> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<BackgroundColor> background_color;
  std::optional<BackgroundThrottling> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  std::optional<std::string> data_directory;
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;
  friend bool operator==(const WindowDefinition&, const WindowDefinition&) = default;
};

// Reads the textual (JSON) form. A missing key takes its default; an unknown
// key, a repeated key or a value of the wrong type makes the whole definition
// invalid, and the error names the key.
std::expected<WindowDefinition, std::string> parse_window_definition(std::string_view json_text);

// The kind of a `url` text: http(s) URL, URL of another scheme, or app page.
WindowUrl classify_window_url(std::string_view text);

}  // namespace config
