// Placeholder until the settings land: the context of the one window "main".
#include "config/settings/bridge_scripts.h"
#include "config/settings/context.h"

namespace config {

// Every other setting keeps its member default. The package version is built as a SemVer literal
// rather than parsed, so it must be kept equal to the version text set above by hand.
ApplicationContext build_application_context() {
  ApplicationContext context;
  context.settings.display_name = "Tessarine";
  context.settings.executable_name = "Tessarine";
  context.settings.version = "1.0.0";
  context.settings.identifier = "com.korvane.tessarine";
  WindowDefinition main;
  main.title = "Tessarine";
  main.width = 1200;
  main.height = 910;
  // The definition is pushed only after its fields are set, since push_back stores a copy of it.
  context.settings.windows.push_back(main);
  context.settings.expose_host_bridge = true;
  context.package_metadata.name = "Tessarine";
  context.package_metadata.version = SemVer{1, 0, 0, {}, {}};
  context.capability_set = build_capability_set();
  context.asset_table = embedded_asset_table();
  context.bridge_scripts = config::bridge_scripts();
  return context;
}

}  // namespace config
