/*
 * Builds the program's application context and checks every part of it against fixed values: the
 * window, the settings, security, the version, the package metadata, the icons and the bridge
 * scripts. The window icon and the script list are compared by data pointer, which shows that each
 * context refers to the same static storage instead of copying it. The text of the bridge scripts
 * is checked with regular expressions for how each script creates or tests for the __HOST_BRIDGE__
 * global, which namespaces it names, and whether any build mark was left unfilled.
 */
#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/settings/bridge_scripts.h"
#include "config/settings/context.h"

namespace {

using config::ApplicationContext;
using config::build_application_context;
using testing::ElementsAre;

class ContextTest : public testing::Test {
 protected:
  // Each test gets its own freshly built context, so no test can see changes made by another.
  ApplicationContext context = build_application_context();
};

TEST_F(ContextTest, HoldsTheOneWindowMainAt1200By910WithEverythingElseDefault) {
  ASSERT_EQ(context.settings.windows.size(), 1u);
  config::WindowDefinition expected;
  expected.label = "main";
  expected.title = "Tessarine";
  expected.width = 1200;
  expected.height = 910;
  // Comparing the whole definition against a default one with only four fields set makes any other
  // field that differs from its default fail this check.
  EXPECT_EQ(context.settings.windows.front(), expected);
  EXPECT_EQ(context.settings.windows.front().url, (config::WindowUrl{config::WindowUrl::Kind::App, "index.html"}));
}

TEST_F(ContextTest, SettingsHoldTheProgramsOwnValues) {
  const auto& s = context.settings;
  EXPECT_EQ(s.display_name, "Tessarine");
  EXPECT_EQ(s.executable_name, "Tessarine");
  EXPECT_EQ(s.identifier, "com.korvane.tessarine");
  EXPECT_TRUE(s.expose_host_bridge);
  EXPECT_EQ(s.page_source, "../src");
  EXPECT_THAT(s.bundle_icons, ElementsAre("icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                          "icons/icon.icns", "icons/icon.ico"));
  EXPECT_TRUE(s.plugin_settings.empty());
  EXPECT_FALSE(s.tray_icon);
  EXPECT_FALSE(s.enable_global_shortcuts);
  EXPECT_FALSE(s.macos_private_api);
}

TEST_F(ContextTest, SecuritySettingsSetNoPolicyFreezeIsolationOrLocalFiles) {
  const auto& security = context.settings.security;
  EXPECT_FALSE(security.content_security_policy.has_value());
  EXPECT_FALSE(security.dev_content_security_policy.has_value());
  EXPECT_FALSE(security.freeze_object_prototype);
  EXPECT_FALSE(security.csp_modification_disabled);
  EXPECT_FALSE(security.asset_protocol_enabled);
  EXPECT_TRUE(security.asset_protocol_scope.empty());
  EXPECT_EQ(security.pattern, "brownfield");
  EXPECT_TRUE(security.inline_capabilities.empty());
  EXPECT_FALSE(security.response_headers.has_value());
}

TEST_F(ContextTest, SettingsVersionAndPackageVersionAgree) {
  ASSERT_EQ(context.settings.version, "1.0.0");
  EXPECT_EQ(context.package_metadata.version, (config::SemVer{1, 0, 0, {}, {}}));
  // Parsing the settings version string must give the package's version, so the two values cannot
  // drift apart while each still passes its own check.
  EXPECT_EQ(config::parse_semver(*context.settings.version), context.package_metadata.version);
}

TEST_F(ContextTest, PackageMetadata) {
  const auto& p = context.package_metadata;
  EXPECT_EQ(p.name, "Tessarine");
  EXPECT_EQ(p.authors, "you");
  EXPECT_EQ(p.description, "Tessarine");
  EXPECT_EQ(p.package_name, "hostapp-app");
}

TEST_F(ContextTest, NoAppIconAndA32By32WindowIconReferredToNotCopied) {
  EXPECT_FALSE(context.app_icon.has_value());
  ASSERT_TRUE(context.default_window_icon.has_value());
  const auto& icon = *context.default_window_icon;
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  // 32 × 32 pixels at 4 RGBA bytes each is 4096 bytes.
  EXPECT_EQ(icon.rgba.size(), 4096u);
  // Two contexts point at the same static pixels.
  EXPECT_EQ(build_application_context().default_window_icon->rgba.data(), icon.rgba.data());
}

TEST_F(ContextTest, FourBridgeScriptsInOrderAndOnlyTheFirstCreatesTheGlobal) {
  ASSERT_TRUE(context.bridge_scripts.has_value());
  const auto& scripts = *context.bridge_scripts;
  ASSERT_EQ(scripts.size(), 4u);
  // Equal data pointers show the context holds the very list returned by config::bridge_scripts().
  EXPECT_EQ(scripts.data(), config::bridge_scripts().data()) << "the static list is referred to, not copied";

  // Creating the global: an assignment to it or a property definition on the global object.
  const std::regex creates(
      R"(defineProperty\(\s*(window|globalThis|self)\s*,\s*['"]__HOST_BRIDGE__['"])"
      R"(|(window|globalThis|self)\s*(\.__HOST_BRIDGE__|\[\s*['"]__HOST_BRIDGE__['"]\s*\])\s*=[^=])");
  // Testing for its existence before touching it.
  const std::regex tests_for_it(
      R"(if\s*\(\s*!?\s*(typeof\s+)?(window|globalThis|self)(\.__HOST_BRIDGE__|\[\s*['"]__HOST_BRIDGE__['"]\s*\]))"
      R"(|['"]__HOST_BRIDGE__['"]\s+in\s+(window|globalThis|self))");
  // Each script view is copied into a std::string so the regex searches below run on owned text.
  auto text = [&](std::size_t i) { return std::string(scripts[i]); };

  // Only the first script may create the global. The loop then requires each core namespace to
  // appear as a whole word, bounded by \b, in that script.
  EXPECT_TRUE(std::regex_search(text(0), creates)) << "the core script creates __HOST_BRIDGE__";
  for (const char* ns : {"app", "core", "dpi", "event", "image", "menu", "mocks", "path", "tray", "webview",
                         "webviewWindow", "window", "invoke"}) {
    EXPECT_TRUE(std::regex_search(text(0), std::regex(std::string("\\b") + ns + "\\b"))) << ns;
  }

  const char* namespaces[] = {"dialog", "fs", "opener"};
  // Scripts 1 to 3 match dialog, fs and opener in that order. Each one must not create the global,
  // must test for it before use, and must name its own namespace.
  for (std::size_t i = 1; i < 4; ++i) {
    SCOPED_TRACE(namespaces[i - 1]);
    // In the creating pattern, the trailing =[^=] means a comparison such as
    // window.__HOST_BRIDGE__ == x does not count as an assignment.
    EXPECT_FALSE(std::regex_search(text(i), creates));
    EXPECT_TRUE(std::regex_search(text(i), tests_for_it));
    EXPECT_TRUE(std::regex_search(text(i), std::regex(std::string("\\b") + namespaces[i - 1] + "\\b")));
  }
}

TEST_F(ContextTest, TheBuildFillsTheSharedNamesIntoTheScripts) {
  const auto& scripts = *context.bridge_scripts;
  const std::string core(scripts[0]);
  // The shell looks for the placeholder and posts to the handler by these names.
  EXPECT_NE(core.find("'" + std::string(config::BRIDGE_KEY_PLACEHOLDER) + "'"), std::string::npos);
  EXPECT_NE(core.find("'" + std::string(config::BRIDGE_MESSAGE_HANDLER) + "'"), std::string::npos);
  // The core's namespaces are joined in.
  EXPECT_NE(core.find("bridge.tray.TrayIcon"), std::string::npos);
  for (std::string_view script : scripts) {
    EXPECT_FALSE(std::regex_search(std::string(script), std::regex("@[A-Za-z_]+@|/\\*@include")))
        << "a mark the build left unfilled";
  }
}

}  // namespace
