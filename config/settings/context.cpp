#include "config/settings/context.h"

#include <array>
#include <stdexcept>
#include <utility>

#include "config/settings/bridge_scripts.h"
#include "config/settings/version.h"

namespace config {

namespace {

constexpr std::string_view kProductName = "Tessarine";
constexpr std::string_view kVersion = PROGRAM_VERSION;
constexpr std::string_view kIdentifier = "com.korvane.tessarine";
constexpr std::string_view kPageSource = "../src";
constexpr std::array<std::string_view, 5> kBundleIcons{
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico",
};

constexpr std::uint32_t kIconSize = 32;
// Made by icons/make_icons.py together with the icon files.
constexpr std::uint8_t kDefaultWindowIconRgba[] = {
#include "config/settings/default_window_icon.inc"
};
static_assert(sizeof kDefaultWindowIconRgba == kIconSize * kIconSize * 4);

}  // namespace

ApplicationContext build_application_context() {
  // Every text is its own owned copy, so the context owns what it holds.
  ApplicationSettings settings;
  settings.display_name = std::string(kProductName);
  settings.executable_name = std::string(kProductName);
  settings.version = std::string(kVersion);
  settings.identifier = std::string(kIdentifier);

  WindowDefinition main_window;
  main_window.label = "main";
  main_window.url = WindowUrl{WindowUrl::Kind::App, "index.html"};
  main_window.title = std::string(kProductName);
  main_window.width = 1200;
  main_window.height = 910;
  settings.windows.push_back(std::move(main_window));

  // No policy, no frozen prototype, no isolation, no local-file protocol.
  settings.security = SecuritySettings{};
  settings.tray_icon = false;
  settings.expose_host_bridge = true;
  settings.enable_global_shortcuts = false;
  settings.macos_private_api = false;

  settings.page_source = std::string(kPageSource);
  for (std::string_view icon : kBundleIcons) settings.bundle_icons.emplace_back(icon);

  settings.plugin_settings.clear();

  AssetTable asset_table = embedded_asset_table();

  // The version text is fixed and valid, so a failure here is a build defect:
  // it ends context creation and the start-up road reports it.
  auto version = parse_semver(kVersion);
  if (!version) throw std::logic_error("the package version does not parse: " + version.error());
  PackageMetadata package_metadata{
      .name = std::string(kProductName),
      .version = std::move(*version),
      .authors = "you",
      .description = kProductName,
      .package_name = "hostapp-app",
  };

  CapabilitySet capability_set = build_capability_set();

  return ApplicationContext{
      .settings = std::move(settings),
      .package_metadata = std::move(package_metadata),
      .app_icon = std::nullopt,
      .default_window_icon = IconImage{kDefaultWindowIconRgba, kIconSize, kIconSize},
      .capability_set = std::move(capability_set),
      .asset_table = std::move(asset_table),
      .bridge_scripts = config::bridge_scripts(),
  };
}

}  // namespace config
