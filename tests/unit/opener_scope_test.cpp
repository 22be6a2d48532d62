// The link opener's URL scope and its refusal text.

#include <gtest/gtest.h>

#include "shell/logic/url_scope.h"

namespace {

TEST(OpenerScope, TheProgramsPatternsAdmitOnlyTheirFourSchemes) {
  const shell::UrlScope scope({"mailto:*", "tel:*", "http://*", "https://*"}, {});
  struct Case {
    const char* url;
    bool allowed;
  };
  // The prefix must match exactly and in case. Any other scheme, a missing "//" or a leading space
  // is refused.
  for (auto [url, allowed] : std::vector<Case>{
           {"https://example.org/a/b?c#d", true},
           {"http://example.org", true},
           {"http://", true},
           {"mailto:someone@example.org", true},
           {"tel:+39 02 1234", true},
           {"HTTPS://example.org", false},  // letter case counts
           {"https:example.org", false},
           {" https://example.org", false},
           {"ftp://example.org", false},
           {"file:///etc/passwd", false},
           {"javascript:alert(1)", false},
           {"data:text/html,x", false},
           {"", false},
       })
    EXPECT_EQ(scope.allows(url), allowed) << url;
}

TEST(OpenerScope, DenyPatternsRefuseFirst) {
  // Deny patterns are checked first. "[ab]?" refuses "bc" (b, then any character) but not "cc".
  const shell::UrlScope scope({"https://*"}, {"https://*.evil.example/*", "https://x.example/[ab]?"});
  EXPECT_TRUE(scope.allows("https://good.example/"));
  EXPECT_FALSE(scope.allows("https://a.evil.example/page"));
  EXPECT_FALSE(scope.allows("https://x.example/bc"));
  EXPECT_TRUE(scope.allows("https://x.example/cc"));
  // An empty scope refuses everything.
  EXPECT_FALSE(shell::UrlScope().allows("https://example.org"));
}

TEST(OpenerScope, RefusalNamesTheUrlAndTheApplicationWhenGiven) {
  EXPECT_EQ(shell::not_allowed_to_open_text("file:///etc/passwd", std::nullopt),
            "Not allowed to open url file:///etc/passwd");
  // When an application is given, " with" and its name are appended to the refusal.
  EXPECT_EQ(shell::not_allowed_to_open_text("tel:1", std::string("firefox")), "Not allowed to open url tel:1 with firefox");
}

}  // namespace
