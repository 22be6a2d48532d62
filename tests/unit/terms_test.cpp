#include "host/terms.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using host::TERMS_OF_USE_TEXT;

// Splits on each line feed and keeps empty lines: "a\nb" gives "a" and "b", "a\n" gives "a" and
// "". Passing npos as the length takes the rest of the text.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    std::size_t lf = text.find('\n', start);
    lines.push_back(text.substr(start, lf == std::string_view::npos ? lf : lf - start));
    if (lf == std::string_view::npos) return lines;
    start = lf + 1;
  }
}

std::size_t characters(std::string_view utf8) {
  std::size_t n = 0;
  for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

TEST(TermsOfUseText, IsUtf8WithLineFeedsOnlyAndTheCopyrightSignAsItsOnlyNonAsciiCharacter) {
  EXPECT_EQ(TERMS_OF_USE_TEXT.size(), 1098u);
  EXPECT_EQ(TERMS_OF_USE_TEXT.find('\r'), std::string_view::npos);
  // No final line feed, so lines_of yields no empty last line.
  EXPECT_NE(TERMS_OF_USE_TEXT.back(), '\n');

  const std::string_view copyright = "\xC2\xA9";
  std::size_t first = TERMS_OF_USE_TEXT.find(copyright);
  ASSERT_NE(first, std::string_view::npos);
  // The sign must begin just after the last line feed.
  EXPECT_EQ(first, TERMS_OF_USE_TEXT.rfind('\n') + 1) << "the copyright sign opens the last line";
  for (std::size_t i = 0; i < TERMS_OF_USE_TEXT.size(); ++i) {
    if (i == first || i == first + 1) continue;
    EXPECT_LT(static_cast<unsigned char>(TERMS_OF_USE_TEXT[i]), 0x80) << "byte " << i;
    // Together with the check above, only line feeds and printable ASCII remain, so tabs and other
    // control bytes fail.
    EXPECT_TRUE(TERMS_OF_USE_TEXT[i] == '\n' || TERMS_OF_USE_TEXT[i] >= ' ') << "control byte at " << i;
  }
}

TEST(TermsOfUseText, HasTheHeaderTheSixSectionsInOrderAndTheRightsLine) {
  const auto lines = lines_of(TERMS_OF_USE_TEXT);
  // 33 lines: 7 header lines, six headings with 2+3+2+3+2+1 body lines (19), 5 blank separators,
  // then a blank line and the rights line.
  ASSERT_EQ(lines.size(), 33u);
  for (std::size_t i = 0; i < lines.size(); ++i)
    EXPECT_LE(characters(lines[i]), 74u) << "line " << i + 1 << ": " << lines[i];

  EXPECT_EQ(lines[0], "Tessarine - TERMS OF USE");
  EXPECT_EQ(lines[1], std::string(32, '='));
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "Version: 1.0");
  EXPECT_TRUE(lines[4].starts_with("Author: ") && lines[4].size() > 8) << lines[4];
  EXPECT_TRUE(lines[5].starts_with("Website: https://") && lines[5].size() > 17) << lines[5];
  EXPECT_EQ(lines[6], "");

  struct Section {
    std::string_view heading;
    std::size_t body_lines;
    std::string_view body_prefix;
  };
  const Section sections[] = {
      {"1. LICENSE GRANT", 2, "   "},        {"2. RESTRICTIONS", 3, "   - "},
      {"3. INTELLECTUAL PROPERTY", 2, "   "}, {"4. NO WARRANTY", 3, "   "},
      {"5. COMMERCIAL SERVICES", 2, "   "},   {"6. GOVERNING LAW", 1, "   "},
  };
  // The first section heading follows the 7 header lines.
  std::size_t at = 7;
  for (const Section& section : sections) {
    SCOPED_TRACE(section.heading);
    ASSERT_LT(at + section.body_lines, lines.size());
    EXPECT_EQ(lines[at++], section.heading);
    for (std::size_t i = 0; i < section.body_lines; ++i, ++at) {
      const std::string_view body = lines[at];
      EXPECT_TRUE(body.starts_with(section.body_prefix) && body.size() > section.body_prefix.size() &&
                  body[section.body_prefix.size()] != ' ')
          << "line " << at + 1 << ": \"" << body << "\"";
    }
    // No blank line follows the last section, so the walk ends at index 31.
    if (&section != &sections[5]) {
      EXPECT_EQ(lines[at++], "") << "after " << section.heading;
    }
  }
  EXPECT_EQ(at, 31u);
  EXPECT_EQ(lines[31], "");
  EXPECT_TRUE(lines[32].starts_with("\xC2\xA9")) << lines[32];
}

}  // namespace
