// The start-up road as `run` takes it, with its parts replaced where a test
// needs a fault: every fatal row ends the process with exit code 101 and its
// exact message on standard error.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "config/settings/context.h"
#include "host/run_internal.h"
#include "test_display.h"

namespace {

using ::testing::EndsWith;
using ::testing::ExitedWithCode;
using ::testing::StrEq;

// Facility ids in the order the builder registered them.
std::vector<std::string> facility_ids(const shell::AppBuilder& builder) {
  std::vector<std::string> ids;
  for (const auto& f : builder.facilities()) ids.emplace_back(f->id());
  return ids;
}

// Real parts with a setup hook that succeeds and does nothing, so each test meets only the fault
// it injects.
host::RunParts parts() {
  host::RunParts p = host::real_run_parts();
  p.setup_hook = [](shell::App&) -> std::expected<void, std::string> { return {}; };
  return p;
}

TEST(RunRoad, RegistersDialogFsOpenerInThisOrderBeforeTheContextExists) {
  // A null argument gives a builder made before any application context exists.
  shell::AppBuilder builder = host::assemble_builder(nullptr);
  EXPECT_THAT(facility_ids(builder), ::testing::ElementsAre("dialog", "fs", "opener"));
}

TEST(RunRoad, ContextThreadThatCannotStartIsFatal) {
  host::RunParts p = parts();
  // The thread cannot be created, so the process exits with code 101 and the EINVAL text. The
  // message names 8MiB even though the configured size here is 1.
  p.context_thread_stack_size = 1;  // below the system's minimum: the thread cannot be made
  EXPECT_EXIT(host::run_with(p), ExitedWithCode(101),
              StrEq("unable to create thread with 8MiB stack: Invalid argument (os error 22)\n"));
}

TEST(RunRoad, ContextBuilderThatFailsIsFatalWithItsMessageFirst) {
  host::RunParts p = parts();
  // The builder's own message is printed first, followed by the fixed creation-panic line.
  p.build_context = []() -> config::ApplicationContext { throw std::runtime_error("window pattern is invalid"); };
  EXPECT_EXIT(host::run_with(p), ExitedWithCode(101),
              StrEq("window pattern is invalid\nthe generated Hostapp `Context` panicked during creation\n"));
}

TEST(RunRoad, ContextIsBuiltOnItsNamedThreadWithTheLargeStack) {
  host::RunParts p = parts();
  // The death test runs in a child process, so its exit message carries the thread's name and a 1
  // when the stack is at least the required size. The name is cut to 15 characters by the system's
  // 16-byte limit.
  p.build_context = []() -> config::ApplicationContext {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    pthread_attr_t attributes;
    std::size_t stack = 0;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    throw std::runtime_error(std::string(name) + " " + std::to_string(stack >= host::CONTEXT_THREAD_STACK_SIZE));
  };
  EXPECT_EXIT(host::run_with(p), ExitedWithCode(101),
              StrEq("generated hosta 1\nthe generated Hostapp `Context` panicked during creation\n"));
}

TEST(RunRoad, ApplicationThatCannotBeBuiltIsFatal) {
  host::RunParts p = parts();
  p.build_context = [] {
    auto context = config::build_application_context();
    // Copying the first window gives two windows labelled "main".
    context.settings.windows.push_back(context.settings.windows.front());
    return context;
  };
  EXPECT_EXIT(host::run_with(p), ExitedWithCode(101),
              StrEq("error while running hostapp application: duplicate window label \"main\"\n"));
}

TEST(RunRoad, NoDisplayIsFatal) {
  EXPECT_EXIT(
      {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        host::run_with(parts());
      },
      ExitedWithCode(101), StrEq("error while running hostapp application: cannot open display: \n"));
}

class RunRoadOnDisplay : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test_display::ensure()) GTEST_SKIP() << "no X server to test with";
  }
};

TEST_F(RunRoadOnDisplay, WindowThatCannotBeCreatedIsFatal) {
  host::RunParts p = parts();
  p.build_context = [] {
    auto context = config::build_application_context();
    // An unparsable colour fails window creation during setup. EndsWith allows other output before
    // the message.
    context.settings.windows.front().background_color = config::BackgroundColor{"no-such-colour"};
    return context;
  };
  EXPECT_EXIT(host::run_with(p), ExitedWithCode(101),
              EndsWith("Failed to setup app: invalid background colour `no-such-colour` of window `main`\n"));
}

TEST_F(RunRoadOnDisplay, SetupHookErrorIsFatalAfterTheWindowExists) {
  host::RunParts p = parts();
  // The hook's error lists the window labels, which shows the main window already exists when the
  // hook runs.
  p.setup_hook = [](shell::App& app) -> std::expected<void, std::string> {
    std::string windows;
    for (const auto& label : shell::window_labels(app)) windows += " " + label;
    return std::unexpected("no menu; windows:" + windows);
  };
  EXPECT_EXIT(host::run_with(p), ExitedWithCode(101),
              EndsWith("Failed to setup app: error encountered during setup hook: no menu; windows: main\n"));
}

}  // namespace
