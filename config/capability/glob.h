#pragma once
// Glob patterns over window and webview labels and over URLs.
//
// A pattern matches the whole text, letters with their case. "*" matches any
// run of characters (the empty run too), "?" one character, "[...]" one
// character of a set ("[!...]" or "[^...]" one character outside it, "a-z" a
// range, "]" first in the set a literal), and "\" makes the next character
// literal. "/" and a leading "." are ordinary characters. Characters are
// UTF-8 code points; a byte that does not start a valid sequence counts as
// one character. On ASCII text these are the rules of fnmatch(pattern, text,
// 0); unlike fnmatch, the result never depends on the process's locale, and
// a multi-byte character always counts as one.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace config {

class GlobPattern {
 public:
  // Compiles a pattern once. Refused: a trailing "\", a "[" without its "]",
  // and the bracket forms "[:class:]", "[=c=]" and "[.c.]", which this
  // program does not use and would otherwise read as plain characters.
  static std::expected<GlobPattern, std::string> compile(std::string_view pattern);

  bool matches(std::string_view text) const;
  const std::string& text() const { return text_; }

  friend bool operator==(const GlobPattern& a, const GlobPattern& b) { return a.text_ == b.text_; }

 private:
  struct Range {
    char32_t low;
    char32_t high;
  };
  struct CharSet {
    bool negated = false;
    std::vector<Range> ranges;
    bool contains(char32_t c) const;
  };
  enum class TokenKind : std::uint8_t { Literal, AnyChar, AnyRun, Set };
  struct Token {
    TokenKind kind;
    std::string literal;   // Literal: the bytes to compare
    std::size_t set = 0;   // Set: index into sets_
  };

  GlobPattern() = default;
  bool match_tokens(std::string_view text) const;

  std::string text_;
  std::vector<Token> tokens_;
  std::vector<CharSet> sets_;
  bool literal_only_ = false;
};

}  // namespace config
