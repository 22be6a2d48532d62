/*
 * Parses semantic version text into a SemVer, or into a message naming the quoted text and the
 * first problem found. parse_semver walks one string_view from the front: read_number takes major,
 * minor and patch with dots between, then read_identifiers takes the optional pre-release part
 * after "-" and the optional build part after "+". Each helper consumes only what it accepted and
 * returns just a reason, which parse_semver prefixes through its invalid lambda. Any character
 * left after the build part is an error.
 */
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>

#include "config/settings/context.h"

namespace config {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Shows control and non-ASCII bytes as an escape so messages stay printable: a tab becomes "\x09",
// and each byte of a multi-byte UTF-8 character is shown on its own.
std::string describe(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u < 0x20 || u >= 0x7f) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02x", u);
    return buf;
  }
  return std::string(1, c);
}

// Reads one of major, minor and patch from the front of `rest`.
std::expected<std::uint64_t, std::string> read_number(std::string_view& rest, std::string_view part) {
  std::size_t length = 0;
  while (length < rest.size() && is_digit(rest[length])) ++length;
  // No digits at all: the message depends on whether the text ran out or a wrong character stands
  // here.
  if (length == 0) {
    if (rest.empty()) return std::unexpected("missing " + std::string(part) + " version number");
    return std::unexpected("unexpected character '" + describe(rest.front()) + "' where the " + std::string(part) +
                           " version number should be");
  }
  std::string_view digits = rest.substr(0, length);
  // A lone "0" is accepted, but "01" is rejected.
  if (length > 1 && digits.front() == '0') {
    return std::unexpected(std::string(part) + " version number " + std::string(digits) + " has a leading zero");
  }
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec == std::errc::result_out_of_range) {
    return std::unexpected(std::string(part) + " version number " + std::string(digits) +
                           " is larger than 18446744073709551615");
  }
  // Only a successful read consumes the digits, so on failure `rest` is unchanged.
  rest.remove_prefix(length);
  return value;
}

// Reads dot-separated identifiers up to the end of `rest` or up to `stop`.
std::expected<std::vector<std::string>, std::string> read_identifiers(std::string_view& rest, std::string_view kind,
                                                                      char stop, bool numeric_without_leading_zero) {
  std::vector<std::string> identifiers;
  while (true) {
    std::size_t length = 0;
    while (length < rest.size() && rest[length] != '.' && rest[length] != stop) ++length;
    std::string_view identifier = rest.substr(0, length);
    // Catches "1.2.3-", "1.2.3-a..b" and a trailing dot as in "1.2.3-a.", since the loop comes
    // back after each dot.
    if (identifier.empty()) return std::unexpected("empty " + std::string(kind) + " identifier");
    for (char c : identifier) {
      if (!is_identifier_char(c)) {
        return std::unexpected("invalid character '" + describe(c) + "' in " + std::string(kind) + " identifier \"" +
                               std::string(identifier) + "\" (allowed: 0-9, A-Z, a-z, -)");
      }
    }
    bool numeric = std::ranges::all_of(identifier, is_digit);
    // Only an all-digit identifier is checked for a leading zero, so a pre-release "0a" passes
    // while "007" fails.
    if (numeric_without_leading_zero && numeric && identifier.size() > 1 && identifier.front() == '0') {
      return std::unexpected("numeric " + std::string(kind) + " identifier " + std::string(identifier) +
                             " has a leading zero");
    }
    identifiers.emplace_back(identifier);
    rest.remove_prefix(length);
    // Stops before `stop`, leaving it for the caller; for "rc.1+b" the pre-release read yields
    // "rc" and "1" and leaves "+b".
    if (rest.empty() || rest.front() == stop) return identifiers;
    rest.remove_prefix(1);  // the dot
  }
}

}  // namespace

std::expected<SemVer, std::string> parse_semver(std::string_view text) {
  auto invalid = [&](const std::string& why) {
    return std::unexpected("invalid semantic version \"" + std::string(text) + "\": " + why);
  };
  if (text.empty()) return invalid("the text is empty");

  SemVer version;
  std::string_view rest = text;
  constexpr std::string_view kParts[] = {"major", "minor", "patch"};
  std::uint64_t* numbers[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    auto number = read_number(rest, kParts[i]);
    if (!number) return invalid(number.error());
    *numbers[i] = *number;
    // After patch the loop ends without needing a dot; the suffixes are handled below.
    if (i == 2) break;
    // E.g. "1" fails here as a missing minor number, and "1-2" just below as an unexpected '-'
    // after the major number.
    if (rest.empty()) return invalid("missing " + std::string(kParts[i + 1]) + " version number");
    if (rest.front() != '.') {
      return invalid("unexpected character '" + describe(rest.front()) + "' after the " + std::string(kParts[i]) +
                     " version number");
    }
    rest.remove_prefix(1);
  }

  if (!rest.empty() && rest.front() == '-') {
    rest.remove_prefix(1);
    auto identifiers = read_identifiers(rest, "pre-release", '+', true);
    if (!identifiers) return invalid(identifiers.error());
    version.pre_release = std::move(*identifiers);
  }
  if (!rest.empty() && rest.front() == '+') {
    rest.remove_prefix(1);
    // Build identifiers may have leading zeros; a second "+" is no identifier
    // character and is reported as such.
    auto identifiers = read_identifiers(rest, "build", '\0', false);
    if (!identifiers) return invalid(identifiers.error());
    version.build = std::move(*identifiers);
  }
  if (!rest.empty()) {
    return invalid("unexpected character '" + describe(rest.front()) + "' after the patch version number");
  }
  return version;
}

}  // namespace config
