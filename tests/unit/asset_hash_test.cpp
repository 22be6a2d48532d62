// The hashes behind the asset table: SipHash-1-3-128 against reference
// vectors, SHA-256 and the script source expressions against the system's
// sha256sum, and the perfect-hash layout that the generator searches.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "config/assets/perfect_hash.h"
#include "config/assets/sha256.h"
#include "config/assets/siphash.h"
#include "tests/unit/asset_fixture.h"

namespace {

using asset_fixture::bytes_of;

// Reads a JSON string of hex digits as an unsigned 64-bit number. stoull throws on text that is
// not hex or does not fit, which fails the test.
std::uint64_t hex_number(const nlohmann::json& value) { return std::stoull(value.get<std::string>(), nullptr, 16); }

// Turns each pair of hex digits into one byte, and an odd last digit is ignored: "abc" gives the
// single byte 0xab.
std::vector<std::uint8_t> hex_bytes(std::string_view hex) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

TEST(SipHash13_128, MatchesTheReferenceVectors) {
  // Computed by the algorithm's reference implementation for k0 = 0 and the
  // table's k1, with the perfect hash's parts of the named paths.
  const std::filesystem::path file =
      std::filesystem::path(TESSARINE_SOURCE_DIR) / "tests/unit/data/siphash13-128.jsonl";
  // The path comes from TESSARINE_SOURCE_DIR, so the data is found whatever the working directory.
  std::ifstream in(file);
  ASSERT_TRUE(in) << "no reference vectors at " << file;
  int checked = 0;
  // One JSON object per line; blank lines are skipped.
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    const auto v = nlohmann::json::parse(line);
    const auto message = hex_bytes(v.at("msg_hex").get<std::string>());
    const std::uint64_t k0 = hex_number(v.at("k0"));
    const std::uint64_t k1 = hex_number(v.at("k1"));
    // Failures inside the loop name the message that produced them.
    SCOPED_TRACE(v.at("msg_hex").get<std::string>());
    const config::Hash128 h = config::siphash13_128(k0, k1, message);
    EXPECT_EQ(h.h1, hex_number(v.at("h1")));
    EXPECT_EQ(h.h2, hex_number(v.at("h2")));
    // hash_key_parts takes only k1, so its g, f1 and f2 are checked only on vectors computed with
    // k0 = 0.
    if (k0 == 0 && v.contains("g")) {
      const std::string key(message.begin(), message.end());
      const config::KeyHash parts = config::hash_key_parts(key, k1);
      EXPECT_EQ(parts.g, hex_number(v.at("g")));
      EXPECT_EQ(parts.f1, hex_number(v.at("f1")));
      EXPECT_EQ(parts.f2, hex_number(v.at("f2")));
    }
    ++checked;
  }
  // Guards against a file with no vectors passing silently.
  EXPECT_GT(checked, 0);
}

// Lower-case hex, high nibble first, the form sha256sum prints.
std::string to_hex(const config::Sha256Digest& digest) {
  std::string hex;
  for (const auto b : digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

TEST(Sha256, MatchesKnownDigestsAndSha256sumAcrossBlockBoundaries) {
  EXPECT_EQ(to_hex(config::sha256(bytes_of("abc"))),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(to_hex(config::sha256(bytes_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"))),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // The padding takes one block or two depending on the length modulo 64.
  for (const std::size_t length : {0, 1, 55, 56, 63, 64, 65, 119, 120, 1000}) {
    std::vector<std::uint8_t> message(length);
    // The cast wraps, so byte i is (i*7+3) mod 256. For example, byte 40 is 283 - 256 = 27, and a
    // byte out of place changes the digest.
    for (std::size_t i = 0; i < length; ++i) message[i] = static_cast<std::uint8_t>(i * 7 + 3);
    // Each length is compared with the system tool rather than with stored digests.
    EXPECT_EQ(to_hex(config::sha256(message)), asset_fixture::sha256sum_hex(message)) << length;
  }
}

TEST(ScriptHashSource, HashesTheBytesWithCrLfTurnedIntoLf) {
  struct Case {
    std::string_view script;
    std::string_view hashed_as;
  };
  // Only a CR directly before an LF is dropped. A lone CR and a trailing CR stay, "\r\r\n" keeps
  // its first CR, and the empty script is hashed as empty.
  const Case cases[] = {
      {"let a = 1;\r\nlet b = 2;\r\n", "let a = 1;\nlet b = 2;\n"},
      {"lone\rcarriage\n", "lone\rcarriage\n"},
      {"\r\r\n", "\r\n"},
      {"ends with cr\r", "ends with cr\r"},
      {"", ""},
  };
  for (const auto& c : cases) {
    const std::string source = config::script_hash_source(bytes_of(c.script));
    // 53 = 8 for "'sha256-" + 44 Base64 characters for 32 bytes + 1 for the closing quote.
    EXPECT_EQ(source.size(), 53u);
    // The expression is decoded back to hex and compared with sha256sum of the LF-only text.
    EXPECT_EQ(asset_fixture::digest_hex_of_source(source), asset_fixture::sha256sum_hex(bytes_of(c.hashed_as)))
        << testing::PrintToString(std::string(c.script));
  }
}

// Distinct paths of the form /assets/file-<i>.js, as many as asked for.
std::vector<std::string> synthetic_paths(std::size_t count) {
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < count; ++i) paths.push_back("/assets/file-" + std::to_string(i) + ".js");
  return paths;
}

TEST(PerfectHash, GivesEveryKeyASlotOfItsOwnThatTheLookupProbes) {
  // One displacement per group of five keys, rounded up: n = 1 and 5 give 1, n = 6 gives 2, 47
  // gives 10, 235 gives 47, and 1000 gives 200.
  for (const std::size_t n : {1, 2, 5, 6, 47, 235, 1000}) {
    SCOPED_TRACE(n);
    const auto owned = synthetic_paths(n);
    const std::vector<std::string_view> keys(owned.begin(), owned.end());
    const auto layout = config::build_perfect_hash(keys);
    ASSERT_TRUE(layout) << layout.error();
    EXPECT_EQ(layout->displacements.size(), (n + 4) / 5);
    std::set<std::size_t> slots;
    for (std::size_t i = 0; i < n; ++i) {
      // Every slot lies in [0, n).
      EXPECT_LT(layout->slots[i], n);
      slots.insert(layout->slots[i]);
      // The lookup recomputes each slot from the key, hash key and displacements alone, and must
      // land where the build placed it.
      EXPECT_EQ(config::perfect_hash_slot(keys[i], layout->hash_key, layout->displacements, n), layout->slots[i]);
    }
    // n distinct slots for n keys: no two keys share one.
    EXPECT_EQ(slots.size(), n);

    // A second build gives an identical layout, so the search is deterministic.
    const auto again = config::build_perfect_hash(keys);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->hash_key, layout->hash_key);
    EXPECT_EQ(again->displacements, layout->displacements);
    EXPECT_EQ(again->slots, layout->slots);
  }
}

TEST(PerfectHash, EmptyAndRepeatedKeys) {
  // An empty key list builds with no displacements, and a lookup with n = 0 returns nullopt.
  const auto empty = config::build_perfect_hash({});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->displacements.empty());
  EXPECT_EQ(config::perfect_hash_slot("/index.html", empty->hash_key, empty->displacements, 0), std::nullopt);

  const std::vector<std::string_view> repeated = {"/a.js", "/b.js", "/a.js"};
  // A repeated key refuses the whole build, and the error names that key.
  const auto refused = config::build_perfect_hash(repeated);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("/a.js"), std::string::npos);
}

TEST(PerfectHash, SlotArithmeticWrapsAt32Bits) {
  // With the largest displacements the products overflow 32 bits; the slot
  // is taken from the wrapped value, not from a wider one.
  const std::string_view key = "/index.html";
  const config::KeyHash h = config::hash_key_parts(key, config::kFirstHashKey);
  const std::vector<config::Displacement> displacements = {{0xfffffffbu, 0xfffffff1u}};
  // The expected slot is computed in 64 bits, masked to its low 32 bits, then reduced modulo n.
  const std::uint64_t wide = std::uint64_t{0xfffffffbu} * h.f1 + 0xfffffff1u + h.f2;
  for (const std::size_t n : {3, 7, 235}) {
    EXPECT_EQ(config::perfect_hash_slot(key, config::kFirstHashKey, displacements, n),
              (wide & 0xffffffffu) % n) << n;
  }
}

}  // namespace
