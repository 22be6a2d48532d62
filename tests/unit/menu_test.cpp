#include "host/menu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/run_internal.h"
#include "host/terms.h"
#include "test_display.h"

namespace {

struct Observed {
  int exits = 0;
  std::vector<shell::MessageDialogOptions> dialogs;
};

// Sends one menu selection with actions that count exits and keep each dialog's options.
Observed choose(std::string id) {
  Observed observed;
  host::handle_menu_event_with(shell::MenuSelection{std::move(id)},
                               {.exit_process = [&] { ++observed.exits; },
                                .show_message = [&](const shell::MessageDialogOptions& o) {
                                  observed.dialogs.push_back(o);
                                }});
  return observed;
}

TEST(HandleMenuEvent, FileExitEndsTheProcess) {
  Observed observed = choose("file_exit");
  EXPECT_EQ(observed.exits, 1);
  EXPECT_TRUE(observed.dialogs.empty());
}

TEST(HandleMenuEvent, AboutLicenseShowsTheTermsInAnInformationDialogWithOneOk) {
  Observed observed = choose("about_license");
  EXPECT_EQ(observed.exits, 0);
  ASSERT_EQ(observed.dialogs.size(), 1u);
  const auto& dialog = observed.dialogs[0];
  EXPECT_EQ(dialog.message, host::TERMS_OF_USE_TEXT);
  EXPECT_EQ(dialog.title, "Licenza d'uso");
  EXPECT_EQ(dialog.kind, shell::MessageKind::Info);
  // Unset labels leave the dialog's default buttons in place.
  EXPECT_FALSE(dialog.ok_label) << "the default OK button";
  EXPECT_FALSE(dialog.cancel_label) << "one button only";
}

TEST(HandleMenuEvent, AnyOtherIdDoesNothing) {
  using namespace std::string_literals;
  // Ids match exactly, so case changes, spaces, truncation, a trailing NUL, the empty id and
  // unrelated ids are all ignored.
  for (std::string id : {"FILE_EXIT"s, "File_Exit"s, "About_License"s, "ABOUT_LICENSE"s, "file_exit "s,
                         " about_license"s, "file_exi"s, "about_licenses"s, "file_exit\0"s, ""s,
                         "help"s}) {
    Observed observed = choose(id);
    EXPECT_EQ(observed.exits, 0) << '"' << id << '"';
    EXPECT_TRUE(observed.dialogs.empty()) << '"' << id << '"';
  }
}

// The real start-up road with a setup hook whose exit item has a malformed
// accelerator: the program stops with the hook's error once the window exists.
TEST(InstallAppMenuDeathTest, AFailingStepStopsTheProgramWithExitCode101) {
  if (!test_display::ensure()) GTEST_SKIP() << "no display could be started";
  host::RunParts parts = host::real_run_parts();
  parts.setup_hook = [](shell::App& app) {
    host::AppMenuLayout layout = host::app_menu_layout();
    // "Foo" is no key name, so installing the menu fails inside the setup hook.
    layout.exit_item.accelerator = "CmdOrCtrl+Foo";
    return host::install_app_menu_with(app, layout);
  };
  EXPECT_EXIT(host::run_with(std::move(parts)), ::testing::ExitedWithCode(101),
              ::testing::EndsWith("Failed to setup app: error encountered during setup hook: "
                                  "invalid accelerator \"CmdOrCtrl+Foo\": unknown key \"Foo\"\n"));
}

}  // namespace
