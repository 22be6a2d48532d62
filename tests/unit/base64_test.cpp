#include "config/common/base64.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using config::decode_base64;
using config::encode_base64;

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

std::string invalid_last(char symbol, std::size_t offset) {
  return "Invalid last symbol " + std::to_string(static_cast<unsigned char>(symbol)) + ", offset " +
         std::to_string(offset) + ".";
}

// An encoder written independently of the decoder, bit by bit, so that the
// round trip does not share a table or a shortcut with the code under test.
std::string encode(const std::vector<std::uint8_t>& data) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::uint8_t byte : data) {
    acc = acc << 8 | byte;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(acc >> bits) & 0x3F];
    }
  }
  if (bits > 0) out += kAlphabet[(acc << (6 - bits)) & 0x3F];
  while (out.size() % 4 != 0) out += '=';
  return out;
}

struct Accepted {
  std::string text;
  std::string bytes;
};

void PrintTo(const Accepted& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

class DecodeAccepts : public testing::TestWithParam<Accepted> {};

TEST_P(DecodeAccepts, GivesTheEncodedBytes) {
  auto decoded = decode_base64(GetParam().text);
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(*decoded, bytes_of(GetParam().bytes));
}

INSTANTIATE_TEST_SUITE_P(Canonical, DecodeAccepts,
                         testing::Values(Accepted{"", ""}, Accepted{"QUJD", "ABC"}, Accepted{"QUI=", "AB"},
                                         Accepted{"QQ==", "A"}, Accepted{"QUJDRA==", "ABCD"},
                                         Accepted{"QUJDREVGR0g=", "ABCDEFGH"},
                                         Accepted{"QUJDREVGR0hJ", "ABCDEFGHI"},
                                         Accepted{"+/+/", "\xfb\xff\xbf"},
                                         Accepted{"AAAA", std::string(3, '\0')}));

struct Refused {
  std::string text;
  std::string error;
};

void PrintTo(const Refused& c, std::ostream* os) { *os << testing::PrintToString(c.text); }

class DecodeRefuses : public testing::TestWithParam<Refused> {};

TEST_P(DecodeRefuses, WithTheExactText) {
  auto decoded = decode_base64(GetParam().text);
  ASSERT_FALSE(decoded.has_value()) << "decoded " << decoded->size() << " bytes";
  EXPECT_EQ(decoded.error(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    BadInput, DecodeRefuses,
    testing::Values(
        // Bytes outside the alphabet, at their offset in the text.
        Refused{"QUJD\nQUJD", "Invalid symbol 10, offset 4."},
        Refused{"QUJD,QUJD", "Invalid symbol 44, offset 4."},
        Refused{"QU D", "Invalid symbol 32, offset 2."},
        Refused{"QUJDQUJDQUJDQU-_", "Invalid symbol 45, offset 14."},
        Refused{"QUJDQUJDQUJDQUJD\xc3\xa9QQ", "Invalid symbol 195, offset 16."},
        Refused{"QUI\n", "Invalid symbol 10, offset 3."},
        // The first bad byte wins, in the body as in the last group.
        Refused{"Q*JDQU?D", "Invalid symbol 42, offset 1."},
        Refused{"QUJDQUJDQUJD*UJ?", "Invalid symbol 42, offset 12."},
        // "=" is padding only in the third or fourth place of the last group.
        Refused{"QUJ==", "Invalid symbol 61, offset 3."},
        Refused{"QQ==QUJD", "Invalid symbol 61, offset 2."},
        Refused{"QUJDQUJDQUJDQUJDQ=JDQUJD", "Invalid symbol 61, offset 17."},
        Refused{"QUJD=", "Invalid symbol 61, offset 4."},
        Refused{"Q===", "Invalid symbol 61, offset 1."},
        Refused{"====", "Invalid symbol 61, offset 0."},
        // Any byte but "=" after padding, symbol or not, is reported as the
        // group's first "=".
        Refused{"QQ=Q", "Invalid symbol 61, offset 2."},
        Refused{"QUJDQQ=Q", "Invalid symbol 61, offset 6."},
        Refused{"QQ=\n", "Invalid symbol 61, offset 2."},
        Refused{"QQ=#", "Invalid symbol 61, offset 2."},
        Refused{"QUJDQQ=\n", "Invalid symbol 61, offset 6."},
        Refused{"QUJDQUJDQQ=\xff", "Invalid symbol 61, offset 10."},
        // Before the padding a bad byte still counts for itself.
        Refused{"Q#=\n", "Invalid symbol 35, offset 1."},
        // A length of 4k+1 ending in a stray byte reports that byte even
        // when an earlier one is bad too; otherwise the earlier one wins.
        Refused{"Q*JD\n", "Invalid symbol 10, offset 4."},
        Refused{"Q*JDQUJD\r", "Invalid symbol 13, offset 8."},
        Refused{"Q*JDQ", "Invalid symbol 42, offset 1."},
        Refused{"Q*JD=", "Invalid symbol 42, offset 1."},
        // A lone symbol in the last group: its count is the whole length.
        Refused{"Q", "Invalid input length: 1"},
        Refused{"QUJDR", "Invalid input length: 5"},
        Refused{"QUJDQUJDR", "Invalid input length: 9"},
        // Missing or short padding.
        Refused{"QUI", "Invalid padding"},
        Refused{"QQ", "Invalid padding"},
        Refused{"QQ=", "Invalid padding"},
        Refused{"QUJDQR=", "Invalid padding"},
        // Checks run in order: bytes, length, padding, last-symbol bits.
        Refused{"QR=", "Invalid padding"},
        Refused{"QR", "Invalid padding"},
        Refused{"Q?==R", "Invalid symbol 63, offset 1."},
        // Unused bits of the last symbol must be zero.
        Refused{"QR==", "Invalid last symbol 82, offset 1."},
        Refused{"QUJ=", "Invalid last symbol 74, offset 2."},
        Refused{"QUJDQUJ=", "Invalid last symbol 74, offset 6."}));

// Every symbol in the last place of a two- and a three-symbol group: only
// those whose unused bits are zero decode, and to the bits they carry.
TEST(DecodeLastSymbol, AcceptsExactlyTheSymbolsWithZeroUnusedBits) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int v = 0; v < 64; ++v) {
    const char s = kAlphabet[v];
    auto two = decode_base64(std::string("Q") + s + "==");
    auto three = decode_base64(std::string("QU") + s + "=");
    if (v % 16 == 0) {
      ASSERT_TRUE(two.has_value()) << s;
      EXPECT_EQ(*two, (std::vector<std::uint8_t>{static_cast<std::uint8_t>(0x40 | v >> 4)})) << s;
    } else {
      ASSERT_FALSE(two.has_value()) << s;
      EXPECT_EQ(two.error(), invalid_last(s, 1));
    }
    if (v % 4 == 0) {
      ASSERT_TRUE(three.has_value()) << s;
      EXPECT_EQ(*three, (std::vector<std::uint8_t>{0x41, static_cast<std::uint8_t>(0x40 | v >> 2)})) << s;
    } else {
      ASSERT_FALSE(three.has_value()) << s;
      EXPECT_EQ(three.error(), invalid_last(s, 2));
    }
  }
}

TEST(EncodeBase64, GivesTheStandardVectors) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="}};
  for (const auto& [input, expected] : cases) EXPECT_EQ(encode_base64(bytes_of(input)), expected) << input;
}

TEST(DecodeRoundTrip, RandomDataOfManyLengths) {
  std::mt19937 rng(20240611);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 130; ++n) lengths.push_back(n);
  for (std::size_t n : {1021u, 4096u, 65537u, 300000u}) lengths.push_back(n);
  for (std::size_t n : lengths) {
    std::vector<std::uint8_t> data(n);
    for (auto& b : data) b = static_cast<std::uint8_t>(byte(rng));
    auto decoded = decode_base64(encode(data));
    ASSERT_TRUE(decoded.has_value()) << "length " << n << ": " << decoded.error();
    ASSERT_EQ(*decoded, data) << "length " << n;
  }
}

// One bad byte put anywhere in a valid text is found at its own offset,
// whether it falls in the fast body or the last group.
TEST(DecodeRoundTrip, ABadByteAnywhereIsReportedAtItsOffset) {
  std::mt19937 rng(7);
  std::vector<std::uint8_t> data(201);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());
  const std::string text = encode(data);  // 268 symbols, no padding
  for (unsigned char bad : {'\n', '-', '_', '.', '\0', '\xff', '='}) {
    for (std::size_t at = 0; at < text.size() - 2; ++at) {
      std::string corrupted = text;
      corrupted[at] = static_cast<char>(bad);
      auto decoded = decode_base64(corrupted);
      ASSERT_FALSE(decoded.has_value()) << "byte " << int(bad) << " at " << at;
      ASSERT_EQ(decoded.error(), "Invalid symbol " + std::to_string(bad) + ", offset " + std::to_string(at) + ".");
    }
  }
}

}  // namespace
