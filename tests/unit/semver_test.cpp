/*
 * Table-driven tests of parse_semver, whose result either holds a SemVer or an error text. One
 * parameterized suite feeds well-formed versions and compares every parsed part with an expected
 * SemVer. The other feeds malformed ones and requires the error to explain the fault and to quote
 * the input. Each row is a plain struct printed by its text, so a failing case names the string it
 * came from.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/settings/context.h"

namespace {

using config::parse_semver;
using config::SemVer;
using testing::HasSubstr;

// One accepted input and the SemVer it must give, braced as major, minor, patch, pre-release
// identifiers, build identifiers; for example "1.2.3-alpha.1" gives {1, 2, 3, {"alpha", "1"}, {}}.
struct Valid {
  const char* text;
  SemVer expected;
};
// gtest finds this overload by argument lookup and names a failing parameter by its quoted text
// instead of a byte dump of the struct.
void PrintTo(const Valid& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class SemVerValid : public testing::TestWithParam<Valid> {};

TEST_P(SemVerValid, ReadsEveryPart) {
  auto version = parse_semver(GetParam().text);
  // ASSERT ends the case before the empty result would be dereferenced; the streamed error shows
  // why parsing failed.
  ASSERT_TRUE(version.has_value()) << version.error();
  EXPECT_EQ(*version, GetParam().expected);
}

// 18446744073709551615 is the largest unsigned 64-bit value, so one row checks the top of a
// number's range; the invalid table holds the next value up.
INSTANTIATE_TEST_SUITE_P(
    Cases, SemVerValid,
    testing::Values(Valid{"1.0.0", {1, 0, 0, {}, {}}}, Valid{"0.0.0", {0, 0, 0, {}, {}}},
                    Valid{"10.20.30", {10, 20, 30, {}, {}}},
                    Valid{"18446744073709551615.0.1", {18446744073709551615ull, 0, 1, {}, {}}},
                    Valid{"1.2.3-alpha.1", {1, 2, 3, {"alpha", "1"}, {}}},
                    Valid{"1.2.3-0.x-y-z.--", {1, 2, 3, {"0", "x-y-z", "--"}, {}}},
                    // Numeric-looking identifiers with letters may start with zero.
                    Valid{"1.0.0-0a.01b", {1, 0, 0, {"0a", "01b"}, {}}},
                    // Build identifiers may have leading zeros.
                    Valid{"1.0.0+001.sha-5114f85", {1, 0, 0, {}, {"001", "sha-5114f85"}}},
                    Valid{"1.0.0-rc.1+build.7", {1, 0, 0, {"rc", "1"}, {"build", "7"}}}));

// One rejected input and a fragment that its error text must contain.
struct Invalid {
  const char* text;
  const char* error_part;
};
void PrintTo(const Invalid& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class SemVerInvalid : public testing::TestWithParam<Invalid> {};

TEST_P(SemVerInvalid, SaysWhatIsWrong) {
  auto version = parse_semver(GetParam().text);
  ASSERT_FALSE(version.has_value());
  EXPECT_THAT(version.error(), HasSubstr(GetParam().error_part));
  // The error must also quote the whole input, so the empty input's error has to contain a pair of
  // quotes.
  EXPECT_THAT(version.error(), HasSubstr(std::string("\"") + GetParam().text + "\""));
}

// Rows cover each stage: missing parts, leading zeros, overflow past 64 bits, a stray character
// before or after each number, and pre-release and build identifiers that are empty, zero-led or
// carry a bad character.
INSTANTIATE_TEST_SUITE_P(
    Cases, SemVerInvalid,
    testing::Values(Invalid{"", "empty"}, Invalid{"1", "missing minor version number"},
                    Invalid{"1.", "missing minor version number"}, Invalid{"1.2", "missing patch version number"},
                    Invalid{"01.0.0", "major version number 01 has a leading zero"},
                    Invalid{"1.00.0", "minor version number 00 has a leading zero"},
                    Invalid{"18446744073709551616.0.0", "major version number 18446744073709551616 is larger"},
                    Invalid{"v1.0.0", "unexpected character 'v' where the major version number should be"},
                    Invalid{"1.x.0", "unexpected character 'x' where the minor version number should be"},
                    Invalid{"1,0.0", "unexpected character ',' after the major version number"},
                    Invalid{"1.0.0 ", "unexpected character ' ' after the patch version number"},
                    Invalid{"1.0.0.1", "unexpected character '.' after the patch version number"},
                    Invalid{"1.0.0-", "empty pre-release identifier"},
                    Invalid{"1.0.0-a..b", "empty pre-release identifier"},
                    Invalid{"1.0.0-01", "numeric pre-release identifier 01 has a leading zero"},
                    Invalid{"1.0.0-a_b", "invalid character '_' in pre-release identifier \"a_b\""},
                    Invalid{"1.0.0+", "empty build identifier"},
                    Invalid{"1.0.0+a+b", "invalid character '+' in build identifier"}));

}  // namespace
