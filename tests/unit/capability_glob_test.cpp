// Glob patterns. The ASCII cases are also checked against the C library's
// fnmatch(pattern, text, 0), whose rules ours follow there; on multi-byte
// text fnmatch depends on the locale (and in C.UTF-8 lets both "?" and "??"
// match "é"), so those cases state the expected answer alone.

#include <fnmatch.h>

#include <string>

#include <gtest/gtest.h>

#include "config/capability/glob.h"

namespace {

using config::GlobPattern;

struct GlobCase {
  const char* pattern;
  const char* text;
  bool matches;
};

void expect_match(const GlobCase& c) {
  auto pattern = GlobPattern::compile(c.pattern);
  ASSERT_TRUE(pattern) << pattern.error();
  EXPECT_EQ(pattern->matches(c.text), c.matches) << c.pattern << " ~ " << c.text;
}

class GlobMatch : public testing::TestWithParam<GlobCase> {};

TEST_P(GlobMatch, AgreesWithFnmatch) {
  const GlobCase& c = GetParam();
  expect_match(c);
  EXPECT_EQ(fnmatch(c.pattern, c.text, 0) == 0, c.matches) << "fnmatch: " << c.pattern << " ~ " << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GlobMatch,
    testing::Values(
        // Literal patterns match the whole text, case included.
        GlobCase{"main", "main", true}, GlobCase{"main", "Main", false}, GlobCase{"main", "main2", false},
        GlobCase{"main", "mai", false}, GlobCase{"main", "", false}, GlobCase{"", "", true},
        GlobCase{"", "a", false},
        // "*" takes any run, the empty one too, across "/" and a leading ".".
        GlobCase{"*", "", true}, GlobCase{"*", ".hidden", true}, GlobCase{"https://*", "https://", true},
        GlobCase{"https://*", "https://example.org/a/b?c", true},
        GlobCase{"https://*", "http://example.org", false}, GlobCase{"https://*", "HTTPS://x", false},
        GlobCase{"mailto:*", "mailto:a@b.c", true}, GlobCase{"tel:*", "tel", false},
        GlobCase{"http://*", " http://x", false}, GlobCase{"a*b*c", "aXbYbZc", true},
        GlobCase{"a*b*c", "aXbYbZ", false}, GlobCase{"*ab", "aab", true}, GlobCase{"**a", "ba", true},
        GlobCase{"*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaac", false},
        // "?" is one character.
        GlobCase{"m?in", "main", true}, GlobCase{"m?in", "min", false}, GlobCase{"?", "/", true},
        // Sets, negation, ranges, "]" first, "-" at either end.
        GlobCase{"[mn]ain", "nain", true}, GlobCase{"[mn]ain", "lain", false}, GlobCase{"[a-c]", "b", true},
        GlobCase{"[a-c]", "B", false}, GlobCase{"[!a-c]", "d", true}, GlobCase{"[!a-c]", "a", false},
        GlobCase{"[^a-c]", "a", false}, GlobCase{"[]a]", "]", true}, GlobCase{"[!]]", "]", false},
        GlobCase{"[a-]", "-", true}, GlobCase{"[-a]", "-", true}, GlobCase{"[z-a]", "m", false},
        GlobCase{"[*]", "*", true}, GlobCase{"[*]", "x", false},
        // "\" makes the next character literal, inside a set too.
        GlobCase{"\\*", "*", true}, GlobCase{"\\*", "x", false}, GlobCase{"a\\?", "a?", true},
        GlobCase{"[\\]]", "]", true}, GlobCase{"\\m", "m", true}));

class GlobMatchMultiByte : public testing::TestWithParam<GlobCase> {};

TEST_P(GlobMatchMultiByte, CountsACodePointAsOneCharacter) { expect_match(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, GlobMatchMultiByte,
                         testing::Values(GlobCase{"?", "é", true}, GlobCase{"??", "é", false},
                                         GlobCase{"*??", "xé", true}, GlobCase{"*??", "é", false},
                                         GlobCase{"?", "😀", true}, GlobCase{"[é]", "é", true},
                                         GlobCase{"[à-ü]", "é", true}, GlobCase{"[!é]", "é", false},
                                         GlobCase{"[!é]x", "ex", true}, GlobCase{"caf*é", "café", true}));

TEST(GlobCompile, RefusesMalformedPatterns) {
  for (const char* bad : {"a\\", "[abc", "x[", "[!", "[]", "[[:alpha:]]", "[[=a=]]", "[[.a.]]", "[a-[.z.]]", "[]x-[..]"}) {
    const auto pattern = GlobPattern::compile(bad);
    ASSERT_FALSE(pattern) << bad;
    EXPECT_NE(pattern.error().find(bad), std::string::npos) << pattern.error();
  }
}

TEST(GlobCompile, KeepsTheTextAndComparesByIt) {
  const auto a = GlobPattern::compile("ma*n");
  const auto b = GlobPattern::compile("ma*n");
  const auto c = GlobPattern::compile("ma**n");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->text(), "ma*n");
  EXPECT_EQ(*a, *b);
  EXPECT_NE(*a, *c);
}

TEST(GlobMatchBytes, ABrokenByteCountsAsOneCharacter) {
  EXPECT_TRUE(GlobPattern::compile("?")->matches("\xC3"));  // a lead byte without its continuation
  EXPECT_TRUE(GlobPattern::compile("??")->matches("\xC3" "a"));
  EXPECT_TRUE(GlobPattern::compile("???")->matches("\xE0\x80\x80"));  // an overlong form: three bytes
  // An embedded NUL is an ordinary byte, not the end of the text.
  EXPECT_FALSE(GlobPattern::compile("m*")->matches(std::string("\0m", 2)));
  EXPECT_TRUE(GlobPattern::compile("m*")->matches(std::string("m\0x", 3)));
}

}  // namespace
