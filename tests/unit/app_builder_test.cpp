// The application builder: facility registration order and replacement, and
// the facilities' initialisation while the application is built.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/app.h"

namespace {

using ::testing::ElementsAre;

// Appends its tag to a shared log when initialised and handles no call, so the test can read which
// facilities build initialised and in which order.
class RecordingFacility final : public shell::Facility {
 public:
  RecordingFacility(std::string id, std::string tag, std::vector<std::string>* log)
      : id_(std::move(id)), tag_(std::move(tag)), log_(log) {}
  std::string_view id() const override { return id_; }
  void initialize(shell::App&) override { log_->push_back(tag_); }
  bool handle(shell::FacilityCall&) override { return false; }

 private:
  // id_ is what registration matches on; tag_ tells two facilities with one id apart in the log.
  std::string id_, tag_;
  // Not owned: the vector must outlive every call to initialize.
  std::vector<std::string>* log_;
};

TEST(AppBuilder, RepeatedIdReplacesTheEarlierFacilityAndGoesToTheEnd) {
  std::vector<std::string> log;
  shell::AppBuilder builder;
  builder.register_facility(std::make_unique<RecordingFacility>("dialog", "dialog-1", &log));
  builder.register_facility(std::make_unique<RecordingFacility>("fs", "fs", &log));
  builder.register_facility(std::make_unique<RecordingFacility>("opener", "opener", &log));
  // Same id as the first: dialog-1 is dropped, and dialog-2 takes the last place rather than the
  // first.
  builder.register_facility(std::make_unique<RecordingFacility>("dialog", "dialog-2", &log));

  std::vector<std::string> ids;
  for (const auto& f : builder.facilities()) ids.emplace_back(f->id());
  EXPECT_THAT(ids, ElementsAre("fs", "opener", "dialog"));

  // Only the facilities that remain are initialised, in their order, by build.
  EXPECT_TRUE(log.empty());
  // build is called on an rvalue, so the builder is used up here.
  auto app = std::move(builder).build(config::ApplicationContext{});
  ASSERT_TRUE(app.has_value()) << app.error();
  EXPECT_THAT(log, ElementsAre("fs", "opener", "dialog-2"));
}

TEST(AppBuilder, BuildRefusesTwoWindowsWithOneLabel) {
  config::ApplicationContext context;
  context.settings.windows.resize(2);  // both labelled "main" by default
  // Two default windows share one label, so build answers with an error instead of an application.
  auto app = shell::AppBuilder().build(std::move(context));
  ASSERT_FALSE(app.has_value());
  EXPECT_EQ(app.error(), "duplicate window label \"main\"");
}

}  // namespace
