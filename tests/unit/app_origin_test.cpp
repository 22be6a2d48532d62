// The application's origin: the addresses windows load and the answers to
// requests on the program's scheme.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/logic/app_origin.h"

namespace {

using ::testing::Contains;
using ::testing::Pair;

TEST(AppOrigin, WindowStartUrls) {
  using Kind = config::WindowUrl::Kind;
  struct Case {
    Kind kind;
    const char* text;
    const char* loaded;
  } cases[] = {
      {Kind::App, "index.html", "tessarine://localhost/index.html"},
      {Kind::App, "/pages/about.html?x=1", "tessarine://localhost/pages/about.html?x=1"},
      {Kind::External, "https://example.org/a", "https://example.org/a"},
      {Kind::CustomProtocol, "data:text/html,hi", "data:text/html,hi"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::window_start_url({c.kind, c.text}), c.loaded) << c.text;
}

TEST(AppOrigin, RecognisesItsOwnUrls) {
  EXPECT_TRUE(shell::is_app_origin_url("tessarine://localhost"));
  EXPECT_TRUE(shell::is_app_origin_url("tessarine://localhost/index.html"));
  EXPECT_TRUE(shell::is_app_origin_url("TESSARINE://LOCALHOST/"));
  EXPECT_FALSE(shell::is_app_origin_url("tessarine://localhost.evil/"));
  EXPECT_FALSE(shell::is_app_origin_url("tessarine://other/index.html"));
  EXPECT_FALSE(shell::is_app_origin_url("http://localhost/index.html"));
}

TEST(AppOrigin, TopFrameNavigationsStayOnTheOriginOrGoOutside) {
  using shell::TopFrameNavigation;
  struct Case {
    const char* url;
    TopFrameNavigation what;
  } cases[] = {
      {"tessarine://localhost/index.html", TopFrameNavigation::Follow},
      {"tessarine://localhost/index.html?x#y", TopFrameNavigation::Follow},
      {"https://example.org/a", TopFrameNavigation::OpenOutside},
      {"HTTP://example.org/", TopFrameNavigation::OpenOutside},
      {"mailto:someone@example.org", TopFrameNavigation::OpenOutside},
      {"tel:+390212345", TopFrameNavigation::OpenOutside},
      {"file:///home/user/logo.png", TopFrameNavigation::Drop},
      {"tessarine://other/index.html", TopFrameNavigation::Drop},
      {"tessarine://localhost.evil/", TopFrameNavigation::Drop},
      {"data:text/html,<p>x</p>", TopFrameNavigation::Drop},
      {"blob:tessarine://localhost/1234", TopFrameNavigation::Drop},
      {"about:blank", TopFrameNavigation::Drop},
      {"ftp://example.org/file", TopFrameNavigation::Drop},
      {"httpx://example.org/", TopFrameNavigation::Drop},
      {"https", TopFrameNavigation::Drop},
      {"", TopFrameNavigation::Drop},
  };
  for (const auto& c : cases) EXPECT_EQ(shell::top_frame_navigation(c.url), c.what) << c.url;
}

TEST(AppOrigin, BlankDocumentsAreEveryAboutAddressButSrcdoc) {
  for (const char* url : {"about:blank", "ABOUT:BLANK", "about:blank#x", "about:blank?x", "about:", "about:other"})
    EXPECT_TRUE(shell::is_blank_document_url(url)) << url;
  for (const char* url : {"about:srcdoc", "about:SRCDOC#x", "tessarine://localhost/about:blank", "data:,about:blank",
                          "aboutblank"})
    EXPECT_FALSE(shell::is_blank_document_url(url)) << url;
}

TEST(AppOrigin, AnswersCarryAnExplicitContentType) {
  config::AssetTable table;
  auto r = shell::answer_app_request(table, {}, "tessarine://localhost/index.html");
  EXPECT_EQ(r.status, 200);
  EXPECT_THAT(r.headers, Contains(Pair("Content-Type", r.content_type)));
  EXPECT_FALSE(r.body.empty());
  for (const auto& [name, value] : r.headers) EXPECT_NE(name, "Content-Security-Policy");
}

TEST(AppOrigin, AnotherHostOnTheSchemeIsNotServed) {
  config::AssetTable table;
  auto r = shell::answer_app_request(table, {}, "tessarine://elsewhere/index.html");
  EXPECT_EQ(r.status, 404);
  EXPECT_THAT(r.headers, Contains(Pair("Content-Type", "text/plain")));
}

TEST(AppOrigin, PolicyAndExtraHeadersWhenTheSettingsGiveThem) {
  config::AssetTable table;
  config::SecuritySettings security;
  security.content_security_policy = "default-src 'self'";
  security.response_headers = {{{"X-Frame-Options", "DENY"}}};
  auto r = shell::answer_app_request(table, security, "tessarine://localhost/");
  EXPECT_THAT(r.headers, Contains(Pair("Content-Security-Policy", "default-src 'self'")));
  EXPECT_THAT(r.headers, Contains(Pair("X-Frame-Options", "DENY")));
}

}  // namespace
