// The asset table: the embedded table against the assembled page folder it
// was made from, and lookups in small tables made in memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include "config/assets/asset_table.h"
#include "tests/unit/asset_fixture.h"

namespace {

namespace fs = std::filesystem;
using asset_fixture::brotli;
using asset_fixture::bytes_of;

// The assembled page folder: table path -> file bytes.
std::map<std::string, std::vector<std::uint8_t>> page_folder() {
  // The folder sits under the build directory. Each key is "/" plus the path relative to the
  // folder in generic form, so separators are forward slashes.
  const fs::path root = fs::path(TESSARINE_BINARY_DIR) / "page";
  std::map<std::string, std::vector<std::uint8_t>> files;
  // Only regular files become keys; directories and other entries are skipped.
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    std::ifstream in(item.path(), std::ios::binary);
    files["/" + item.path().lexically_relative(root).generic_string()] =
        std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  return files;
}

// The buffer is one byte larger than expected. A longer output either fails to decode or comes
// back with the wrong size, instead of being cut to fit.
std::optional<std::vector<std::uint8_t>> brotli_decode_one_shot(std::span<const std::uint8_t> stream,
                                                                std::size_t expected_size) {
  std::vector<std::uint8_t> out(expected_size + 1);
  std::size_t size = out.size();
  if (BrotliDecoderDecompress(stream.size(), stream.data(), &size, out.data()) != BROTLI_DECODER_RESULT_SUCCESS) {
    return std::nullopt;
  }
  // Shrinks to the bytes actually written.
  out.resize(size);
  return out;
}

// The folder is read once for the whole suite and shared by its tests through folder_.
class EmbeddedAssetTable : public testing::Test {
 protected:
  // SetUpTestSuite runs once before the first test; new auto puts the map on the heap until
  // TearDownTestSuite deletes it.
  static void SetUpTestSuite() { folder_ = new auto(page_folder()); }
  static void TearDownTestSuite() { delete folder_; }
  static std::map<std::string, std::vector<std::uint8_t>>* folder_;
  // Each test gets its own default-constructed table.
  const config::AssetTable table_;  // the one compiled into the program
};
std::map<std::string, std::vector<std::uint8_t>>* EmbeddedAssetTable::folder_ = nullptr;

TEST_F(EmbeddedAssetTable, EveryFileOfThePageFolderIsFoundByItsPathAndEqualsItByteForByte) {
  // Guards against an empty or wrong folder making the loop pass without checking anything.
  ASSERT_TRUE(folder_->contains("/index.html"));
  for (const auto& [path, bytes] : *folder_) {
    const auto got = table_.get(path);
    ASSERT_TRUE(got) << path;
    EXPECT_TRUE(*got == bytes) << path << ": " << got->size() << " bytes, not " << bytes.size();
  }
}

// The compressed entries, as iterate yields them, are checked against the folder's files.
TEST_F(EmbeddedAssetTable, IterateYieldsEveryFileOnceStillCompressedAtTheSlotItsPathHashesTo) {
  const auto entries = table_.iterate();
  // Same count as the folder, so with the checks below, every file appears exactly once.
  ASSERT_EQ(entries.size(), folder_->size());
  // One displacement per five entries, rounded up.
  EXPECT_EQ(table_.displacements().size(), (entries.size() + 4) / 5);
  std::set<std::string_view> seen;
  std::size_t stored = 0, raw = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const config::AssetEntry& entry = entries[i];
    ASSERT_TRUE(folder_->contains(std::string(entry.path))) << entry.path;
    // No path appears twice.
    EXPECT_TRUE(seen.insert(entry.path).second) << entry.path;
    // An entry's index is the slot its path hashes to.
    EXPECT_EQ(config::perfect_hash_slot(entry.path, table_.hash_key(), table_.displacements(), entries.size()), i);
    const auto& bytes = folder_->at(std::string(entry.path));
    // Entries are still Brotli-compressed; decoding one must give the file exactly.
    EXPECT_EQ(brotli_decode_one_shot(entry.data, bytes.size()), bytes) << entry.path;
    stored += entry.data.size();
    raw += bytes.size();
  }
  // Compression must shrink the table in total, even if single files grow.
  EXPECT_LT(stored, raw);
}

TEST_F(EmbeddedAssetTable, ScriptHashesAreTheSha256OfEveryScriptInPathOrder) {
  std::vector<std::string> scripts;  // std::map keeps byte order
  for (const auto& [path, bytes] : *folder_) {
    // Only names ending in .js count as scripts.
    if (path.ends_with(".js")) scripts.push_back(path);
  }
  const auto hashes = table_.script_hashes();
  ASSERT_EQ(hashes.size(), scripts.size());
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    std::vector<std::uint8_t> lf;
    const auto& bytes = folder_->at(scripts[i]);
    // A CR directly before an LF is dropped and any other byte kept, the same rule
    // script_hash_source uses.
    for (std::size_t k = 0; k < bytes.size(); ++k) {
      if (!(bytes[k] == '\r' && k + 1 < bytes.size() && bytes[k + 1] == '\n')) lf.push_back(bytes[k]);
    }
    EXPECT_EQ(hashes[i].kind, config::ScriptHash::Kind::Script);
    EXPECT_EQ(hashes[i].text.size(), 53u);
    EXPECT_EQ(asset_fixture::digest_hex_of_source(hashes[i].text), asset_fixture::sha256sum_hex(lf)) << scripts[i];
  }

  // /index.html gets exactly the table-wide list, because the page hash table checked below is
  // empty.
  const auto for_page = table_.hashes_for_page("/index.html");
  EXPECT_TRUE(std::ranges::equal(for_page, hashes));
  EXPECT_TRUE(table_.html_hashes().entries().empty());
  EXPECT_TRUE(table_.html_hashes().displacements().empty());
  // The page hash table shares the main table's hash key.
  EXPECT_EQ(table_.html_hashes().hash_key(), table_.hash_key());
}

TEST_F(EmbeddedAssetTable, KeysAreAbsolutePathsComparedByteForByte) {
  EXPECT_TRUE(table_.get("/index.html"));
  // get does no normalisation: a relative path, upper case, a trailing slash, a wrong extension, a
  // doubled slash, the root and the empty key are all absent. serve_asset maps many of these to an
  // entry.
  for (const std::string_view key :
       {"index.html", "/INDEX.HTML", "/index.html/", "/index.htm", "//index.html", "/", ""}) {
    EXPECT_FALSE(table_.get(key)) << key;
  }
}

TEST(AssetTableLookup, DamagedTruncatedOrOverlongStreamsAreAbsentLikeMissingKeys) {
  const std::string text(20000, 'x');
  auto good = brotli("the good file");
  auto truncated = brotli(text + "tail");
  // Dropping the last two bytes ends the stream early.
  truncated.resize(truncated.size() - 2);
  auto overlong = brotli("a stream with a byte after its end");
  // One stray byte after an otherwise whole stream.
  overlong.push_back(0);
  asset_fixture::Table fixture({{"/good.txt", good},
                                {"/truncated.txt", truncated},
                                {"/garbage.txt", bytes_of("garbage!")},
                                {"/overlong.txt", overlong},
                                {"/empty.txt", {}}});

  EXPECT_EQ(fixture.table.get("/good.txt"), bytes_of("the good file"));
  for (const std::string_view key : {"/truncated.txt", "/garbage.txt", "/overlong.txt", "/empty.txt"}) {
    // find still returns the stored entry while get returns nothing, since get needs a stream that
    // decodes cleanly to its exact end.
    EXPECT_NE(fixture.table.find(key), nullptr) << key;  // stored, yet not a whole stream
    EXPECT_FALSE(fixture.table.get(key)) << key;
  }
  EXPECT_FALSE(fixture.table.get("/missing.txt"));
}

TEST(AssetTableLookup, DecompressesFilesMuchLargerThanTheirStreamAndEmptyFiles) {
  std::string big;
  // About 3 MB, with line numbers repeating every 97 lines, so the text compresses very well.
  for (int i = 0; big.size() < 3'000'000; ++i) big += "line " + std::to_string(i % 97) + " of a long file\n";
  const auto fixture = asset_fixture::table_of({{"/big.txt", big}, {"/empty.txt", ""}});
  // The stream must be under a fiftieth of the text, so get has to grow its output far past the
  // stream's size.
  ASSERT_LT(fixture->files[0].stream.size() * 50, big.size());
  EXPECT_EQ(fixture->table.get("/big.txt"), bytes_of(big));
  // An empty file decodes to an empty vector rather than to nothing.
  EXPECT_EQ(fixture->table.get("/empty.txt"), std::vector<std::uint8_t>{});
}

TEST(AssetTableLookup, AnEmptyTableHasNoKeys) {
  // Empty files, empty table-wide hashes and an empty page hash table.
  const config::AssetTable empty({}, {}, {});
  EXPECT_FALSE(empty.get("/index.html"));
  EXPECT_TRUE(empty.iterate().empty());
  // With no page hash table and no table-wide list, a page gets no hashes.
  EXPECT_TRUE(empty.hashes_for_page("/index.html").empty());
}

// A page's own hashes follow the table-wide ones.
TEST(AssetTableLookup, HashesForPageAddThePageOwnListAfterTheTableHashes) {
  const config::ScriptHash table_hashes[] = {{config::ScriptHash::Kind::Script, "'sha256-table'"}};
  const config::ScriptHash page_hashes[] = {{config::ScriptHash::Kind::Style, "'sha256-page'"}};
  const config::PageScriptHashes pages[] = {{"/index.html", page_hashes}};
  const std::vector<std::string_view> keys = {"/index.html"};
  // A layout over the single page path lets the page hash table find /index.html.
  const auto layout = config::build_perfect_hash(keys);
  ASSERT_TRUE(layout);
  // No file entries; the third part maps pages to their own hash lists.
  const config::AssetTable table({}, table_hashes, {layout->displacements, pages, layout->hash_key});

  const std::vector<config::ScriptHash> for_index = {table_hashes[0], page_hashes[0]};
  EXPECT_EQ(table.hashes_for_page("/index.html"), for_index);
  // A page without its own list gets only the table-wide hashes.
  EXPECT_EQ(table.hashes_for_page("/other.html"), std::vector<config::ScriptHash>{table_hashes[0]});
}

}  // namespace
