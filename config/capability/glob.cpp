#include "config/capability/glob.h"

#include <algorithm>

namespace config {
namespace {

struct Decoded {
  char32_t code;
  std::size_t length;
};

// One code point at the start of a non-empty text. A byte that does not start
// a well-formed sequence stands for itself, so every text splits into
// characters and matching never stops at a broken byte.
Decoded decode(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  char32_t code = 0;
  if (lead < 0x80) return {lead, 1};
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07;
  } else {
    return {lead, 1};
  }
  if (text.size() < length) return {lead, 1};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {lead, 1};
    code = (code << 6) | (byte(i) & 0x3F);
  }
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  if (overlong || surrogate || code > 0x10FFFF) return {lead, 1};
  return {code, length};
}

}  // namespace

bool GlobPattern::CharSet::contains(char32_t c) const {
  const bool in = std::any_of(ranges.begin(), ranges.end(),
                              [c](const Range& r) { return r.low <= c && c <= r.high; });
  return in != negated;
}

std::expected<GlobPattern, std::string> GlobPattern::compile(std::string_view pattern) {
  GlobPattern glob;
  glob.text_ = std::string(pattern);
  const auto error = [&](std::string_view what) {
    return std::unexpected("invalid glob pattern \"" + glob.text_ + "\": " + std::string(what));
  };
  const auto append_literal = [&](std::string_view bytes) {
    if (glob.tokens_.empty() || glob.tokens_.back().kind != TokenKind::Literal)
      glob.tokens_.push_back({TokenKind::Literal, {}, 0});
    glob.tokens_.back().literal.append(bytes);
  };

  std::size_t i = 0;
  while (i < pattern.size()) {
    const char c = pattern[i];
    if (c == '*') {
      // A run of stars matches what one star matches.
      if (glob.tokens_.empty() || glob.tokens_.back().kind != TokenKind::AnyRun)
        glob.tokens_.push_back({TokenKind::AnyRun, {}, 0});
      ++i;
    } else if (c == '?') {
      glob.tokens_.push_back({TokenKind::AnyChar, {}, 0});
      ++i;
    } else if (c == '\\') {
      if (i + 1 == pattern.size()) return error("trailing \\");
      const Decoded d = decode(pattern.substr(i + 1));
      append_literal(pattern.substr(i + 1, d.length));
      i += 1 + d.length;
    } else if (c == '[') {
      CharSet set;
      std::size_t j = i + 1;
      if (j < pattern.size() && (pattern[j] == '!' || pattern[j] == '^')) {
        set.negated = true;
        ++j;
      }
      // "[:", "[=" and "[." open a class, an equivalence class or a
      // collating symbol wherever a member may stand, also as a range's end.
      const auto opens_class = [&] {
        return pattern[j] == '[' && j + 1 < pattern.size() &&
               (pattern[j + 1] == ':' || pattern[j + 1] == '=' || pattern[j + 1] == '.');
      };
      // Reads one member character at j, honouring "\", and moves past it.
      const auto member = [&](char32_t& out) -> bool {
        if (j < pattern.size() && pattern[j] == '\\') ++j;
        if (j >= pattern.size()) return false;
        const Decoded d = decode(pattern.substr(j));
        out = d.code;
        j += d.length;
        return true;
      };
      bool first = true;
      bool closed = false;
      while (j < pattern.size()) {
        if (pattern[j] == ']' && !first) {
          closed = true;
          ++j;
          break;
        }
        constexpr const char* unsupported =
            "character classes, equivalence classes and collating symbols are not supported";
        if (opens_class()) return error(unsupported);
        char32_t low = 0;
        if (!member(low)) break;
        char32_t high = low;
        if (j + 1 < pattern.size() && pattern[j] == '-' && pattern[j + 1] != ']') {
          ++j;
          if (opens_class()) return error(unsupported);
          if (!member(high)) break;
        }
        set.ranges.push_back({low, high});
        first = false;
      }
      if (!closed) return error("\"[\" without \"]\"");
      glob.sets_.push_back(std::move(set));
      glob.tokens_.push_back({TokenKind::Set, {}, glob.sets_.size() - 1});
      i = j;
    } else {
      const Decoded d = decode(pattern.substr(i));
      append_literal(pattern.substr(i, d.length));
      i += d.length;
    }
  }
  glob.literal_only_ =
      glob.tokens_.empty() || (glob.tokens_.size() == 1 && glob.tokens_[0].kind == TokenKind::Literal);
  return glob;
}

bool GlobPattern::matches(std::string_view text) const {
  if (literal_only_) return tokens_.empty() ? text.empty() : text == tokens_[0].literal;
  return match_tokens(text);
}

// Left to right, remembering only the last star: when a later token fails,
// the last star takes one more character and matching resumes after it.
// Going back to an earlier star never finds a match the last one misses.
bool GlobPattern::match_tokens(std::string_view text) const {
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::size_t token = 0;
  std::size_t pos = 0;
  std::size_t star_token = none;
  std::size_t star_pos = 0;
  while (token < tokens_.size() || pos < text.size()) {
    if (token < tokens_.size()) {
      const Token& t = tokens_[token];
      const std::string_view rest = text.substr(pos);
      switch (t.kind) {
        case TokenKind::AnyRun:
          star_token = token++;
          star_pos = pos;
          continue;
        case TokenKind::Literal:
          if (rest.starts_with(t.literal)) {
            pos += t.literal.size();
            ++token;
            continue;
          }
          break;
        case TokenKind::AnyChar:
          if (!rest.empty()) {
            pos += decode(rest).length;
            ++token;
            continue;
          }
          break;
        case TokenKind::Set:
          if (!rest.empty()) {
            const Decoded d = decode(rest);
            if (sets_[t.set].contains(d.code)) {
              pos += d.length;
              ++token;
              continue;
            }
          }
          break;
      }
    }
    if (star_token == none || star_pos >= text.size()) return false;
    star_pos += decode(text.substr(star_pos)).length;
    pos = star_pos;
    token = star_token + 1;
  }
  return true;
}

}  // namespace config
