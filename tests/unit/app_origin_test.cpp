// The application's origin: the addresses windows load and the answers to
// requests on the program's scheme.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/assets/sha256.h"
#include "shell/logic/app_origin.h"

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Pair;

TEST(AppOrigin, WindowStartUrls) {
  using Kind = config::WindowUrl::Kind;
  // One row holds the window's kind, the text as its settings give it, and the exact URL expected.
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
  // The streamed text names the failing row, since every row runs inside this one test.
  for (const auto& c : cases)
    EXPECT_EQ(shell::window_start_url({c.kind, c.text}), c.loaded) << c.text;
}

// Letter case in the scheme and host does not matter, and an empty path counts. The host must be
// exactly localhost, so a longer host sharing that prefix, another host, or the same host over
// http are all refused.
TEST(AppOrigin, RecognisesItsOwnUrls) {
  EXPECT_TRUE(shell::is_app_origin_url("tessarine://localhost"));
  EXPECT_TRUE(shell::is_app_origin_url("tessarine://localhost/index.html"));
  EXPECT_TRUE(shell::is_app_origin_url("TESSARINE://LOCALHOST/"));
  EXPECT_FALSE(shell::is_app_origin_url("tessarine://localhost.evil/"));
  EXPECT_FALSE(shell::is_app_origin_url("tessarine://other/index.html"));
  EXPECT_FALSE(shell::is_app_origin_url("http://localhost/index.html"));
}

// Each URL gets one of three decisions. Addresses on the origin, with or without query and
// fragment, are followed. http, https, mailto and tel in any letter case open outside. Everything
// else is dropped, including file, data, blob and about URLs, other hosts on the program's scheme,
// a near-miss scheme such as httpx, a bare "https" with no colon, and the empty string.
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
  // Each failure prints its URL, so one test can report any row.
  for (const auto& c : cases) EXPECT_EQ(shell::top_frame_navigation(c.url), c.what) << c.url;
}

// Whether the rule list refuses a top-frame document at `url`: the last rule
// that matches decides, a block unless a later rule ignores it.
bool refused_by(const nlohmann::json& rules, const std::string& url) {
  // Starts unrefused, so a URL that no rule matches is allowed.
  bool refused = false;
  // Rules are walked in list order, so each later match overwrites the decision of an earlier one.
  for (const auto& rule : rules) {
    const std::regex pattern(rule["trigger"]["url-filter"].get<std::string>(), std::regex::icase);
    // regex_search matches anywhere in the URL, unless the filter anchors itself with ^ or $.
    if (!std::regex_search(url, pattern)) continue;
    // Any action type other than "block" clears the refusal, so a later non-block match lifts an
    // earlier block.
    refused = rule["action"]["type"] == "block";
  }
  return refused;
}

// The rules are read as JSON and replayed with refused_by. For every URL below they must refuse it
// exactly when is_app_origin_url rejects it.
TEST(AppOrigin, TopFrameRulesRefuseEveryDocumentOffTheOriginAndOnlyInTheTopFrame) {
  // parse throws on malformed text, which fails the test.
  const auto rules = nlohmann::json::parse(shell::top_frame_content_rules());
  // The per-rule checks below would pass without checking anything on an empty list.
  ASSERT_FALSE(rules.empty());
  // Every rule is limited to documents loaded in the top frame, so these rules never touch
  // subresources or frames inside a page.
  for (const auto& rule : rules) {
    EXPECT_EQ(rule["trigger"]["resource-type"], nlohmann::json::array({"document"}));
    EXPECT_EQ(rule["trigger"]["load-context"], nlohmann::json::array({"top-frame"}));
  }
  // Origin addresses with query, fragment or upper case sit beside near misses: a longer host, a
  // port, user info, another host, another scheme, the origin buried in a query string, and a blob
  // URL. For each one, refusal must agree with is_app_origin_url.
  for (const char* url : {"tessarine://localhost", "tessarine://localhost/index.html", "tessarine://localhost?x",
                          "tessarine://localhost#y", "TESSARINE://LOCALHOST/", "tessarine://localhost.evil/",
                          "tessarine://localhost:8080/", "tessarine://user@localhost/", "tessarine://other/",
                          "http://localhost/", "https://example.org/?u=tessarine://localhost/",
                          "blob:tessarine://localhost/1234", "data:text/html,x", "mailto:a@example.org"})
    EXPECT_EQ(refused_by(rules, url), !shell::is_app_origin_url(url)) << url;
}

// Any URL that begins with about:, in any letter case and whatever follows, counts as blank,
// except about:srcdoc with or without a suffix. A URL that only contains about:blank later on, or
// lacks the colon, is not blank.
TEST(AppOrigin, BlankDocumentsAreEveryAboutAddressButSrcdoc) {
  for (const char* url : {"about:blank", "ABOUT:BLANK", "about:blank#x", "about:blank?x", "about:", "about:other"})
    EXPECT_TRUE(shell::is_blank_document_url(url)) << url;
  for (const char* url : {"about:srcdoc", "about:SRCDOC#x", "tessarine://localhost/about:blank", "data:,about:blank",
                          "aboutblank"})
    EXPECT_FALSE(shell::is_blank_document_url(url)) << url;
}

TEST(AppOrigin, AnswersCarryAnExplicitContentType) {
  // A default-constructed table is the one compiled into the program, as the embedded-table tests
  // also rely on, so index.html is found and has a body.
  config::AssetTable table;
  // {} gives default SecuritySettings: no policy and no extra headers.
  auto r = shell::answer_app_request(table, {}, "tessarine://localhost/index.html");
  EXPECT_EQ(r.status, 200);
  // The content type is also sent as a header, with the same value the response reports.
  EXPECT_THAT(r.headers, Contains(Pair("Content-Type", r.content_type)));
  EXPECT_FALSE(r.body.empty());
  // With no policy in the settings, the page's only one is its script policy.
  std::vector<std::string> policies;
  // Every Content-Security-Policy header is collected, so a duplicate or an extra one shows up as
  // a mismatch.
  for (const auto& [name, value] : r.headers)
    if (name == "Content-Security-Policy") policies.push_back(value);
  // Exactly one policy is sent, equal to page_script_policy recomputed from the body that was
  // served.
  EXPECT_THAT(policies, ElementsAre(shell::page_script_policy(r.body)));
}

// The digests a page's script policy lists, in order.
std::vector<std::string> listed_digests(const std::string& policy) {
  std::vector<std::string> digests;
  std::istringstream words(policy);
  for (std::string word; words >> word;)
    if (word.starts_with("'sha256-")) digests.push_back(word);
  return digests;
}

// Views the text's chars as bytes without copying them and returns script_hash_source's quoted
// expression for them.
std::string digest_of(std::string_view script) {
  return config::script_hash_source({reinterpret_cast<const std::uint8_t*>(script.data()), script.size()});
}

// Each page's policy must list one digest per inline script, in page order. A script with a src
// attribute is left out, even a bare src or one after a quoted ">", and so is a script inside a
// comment. An upper-case tag counts, "<scripts>" does not, and "<script/>" opens a script. A
// repeated body is listed once. An unclosed script runs to the end of the text.
TEST(PageScriptPolicy, ListsTheDigestOfEachInlineScriptAndNoUnsafeInline) {
  struct Case {
    const char* html;
    // The inline script bodies the policy must name, in the order their digests appear.
    std::vector<std::string_view> scripts;
  } cases[] = {
      {"<p>no scripts</p>", {}},
      {"<script>a()</script>", {"a()"}},
      {"<script src=\"x.js\"></script><script type=\"text/javascript\">\n  b();\n</script>", {"\n  b();\n"}},
      {"<SCRIPT>c()</SCRIPT >", {"c()"}},
      {"<!-- <script>d()</script> --><script>e()</script>", {"e()"}},
      {"<script data-x=\"a>b\" src=y.js>f()</script><script src>g()</script>", {}},
      {"<scripts>h()</scripts><script/>i()</script>", {"i()"}},
      {"<script>j()</script><script>j()</script><script>k()", {"j()", "k()"}},
  };
  for (const auto& c : cases) {
    const std::string_view html(c.html);
    // The policy is built from the raw bytes of the HTML, the same form answer_app_request passes
    // it.
    const std::string policy = shell::page_script_policy({reinterpret_cast<const std::uint8_t*>(html.data()),
                                                          html.size()});
    std::vector<std::string> expected;
    // Expected digests come from the same hash function, so this loop checks which scripts are
    // listed and in what order. The fixed digest after the loop checks the hash itself.
    for (auto script : c.scripts) expected.push_back(digest_of(script));
    EXPECT_EQ(listed_digests(policy), expected) << c.html;
    // Even a page with no scripts, like the first row, gets a policy that opens with the
    // script-src-elem directive.
    EXPECT_TRUE(policy.starts_with("script-src-elem ")) << policy;
    // No row may allow inline scripts wholesale; only the listed digests do.
    EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos) << policy;
  }
  // SHA-256 in Base64, as a policy names a script.
  EXPECT_EQ(digest_of("a()"), "'sha256-qVpDBgj7bpq5hMAcGp3AOc79J3Y1Z4HvySTwKrWDoy4='");
}

// Script and style answers carry no Content-Security-Policy header at all; only pages get the
// script policy.
TEST(PageScriptPolicy, OnlyPagesCarryIt) {
  config::AssetTable table;
  for (const char* path : {"/assets/js/app.js", "/assets/css/app.css"}) {
    // Each request URL is the origin followed by the path.
    auto r = shell::answer_app_request(table, {}, std::string("tessarine://localhost") + path);
    for (const auto& [name, value] : r.headers) EXPECT_NE(name, "Content-Security-Policy") << path;
  }
}

TEST(AppOrigin, AnotherHostOnTheSchemeIsNotServed) {
  config::AssetTable table;
  // Same scheme, other host: the request is refused rather than served from the table.
  auto r = shell::answer_app_request(table, {}, "tessarine://elsewhere/index.html");
  EXPECT_EQ(r.status, 404);
  // Even the refusal states its content type.
  EXPECT_THAT(r.headers, Contains(Pair("Content-Type", "text/plain")));
}

// Settings that name a policy and extra headers add them to the answer for the root path.
TEST(AppOrigin, PolicyAndExtraHeadersWhenTheSettingsGiveThem) {
  config::AssetTable table;
  config::SecuritySettings security;
  security.content_security_policy = "default-src 'self'";
  security.response_headers = {{{"X-Frame-Options", "DENY"}}};
  auto r = shell::answer_app_request(table, security, "tessarine://localhost/");
  // The configured policy is sent verbatim. Contains checks only that it is present, not that it
  // is the only policy header.
  EXPECT_THAT(r.headers, Contains(Pair("Content-Security-Policy", "default-src 'self'")));
  EXPECT_THAT(r.headers, Contains(Pair("X-Frame-Options", "DENY")));
}

}  // namespace
