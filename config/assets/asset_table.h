#pragma once
// The page files compiled into the program: each one a brotli stream in static
// data, found by its absolute path through a perfect hash and decompressed
// only when it is asked for. The table record itself is small and refers to
// the static data; copying it copies no file.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/assets/perfect_hash.h"

namespace config {

struct AssetEntry {
  std::string_view path;               // "/index.html": a leading "/", "/" between components
  std::span<const std::uint8_t> data;  // the file as one brotli stream
};

struct ScriptHash {
  enum class Kind { Script, Style };
  Kind kind = Kind::Script;
  std::string_view text;  // "'sha256-<base64>'"
  friend bool operator==(const ScriptHash&, const ScriptHash&) = default;
};

// The hashes that apply to one page of its own, beside the table's.
struct PageScriptHashes {
  std::string_view path;
  std::span<const ScriptHash> hashes;
};

// A read-only map over entries that carry a `path`, each stored at the
// position its path hashes to: one probe and one comparison per lookup.
template <typename Entry>
class PerfectHashMap {
 public:
  constexpr PerfectHashMap() = default;
  constexpr PerfectHashMap(std::span<const Displacement> displacements, std::span<const Entry> entries,
                           std::uint64_t hash_key)
      : displacements_(displacements), entries_(entries), hash_key_(hash_key) {}

  const Entry* find(std::string_view key) const {
    const auto slot = perfect_hash_slot(key, hash_key_, displacements_, entries_.size());
    if (!slot) return nullptr;
    const Entry& entry = entries_[*slot];
    return entry.path == key ? &entry : nullptr;
  }

  std::span<const Displacement> displacements() const { return displacements_; }
  std::span<const Entry> entries() const { return entries_; }
  std::uint64_t hash_key() const { return hash_key_; }

 private:
  std::span<const Displacement> displacements_;
  std::span<const Entry> entries_;
  std::uint64_t hash_key_ = kFirstHashKey;
};

class AssetTable {
 public:
  // The table compiled into the program, as embedded_asset_table() gives it.
  AssetTable();
  AssetTable(PerfectHashMap<AssetEntry> entries, std::span<const ScriptHash> script_hashes,
             PerfectHashMap<PageScriptHashes> html_hashes)
      : entries_(entries), script_hashes_(script_hashes), html_hashes_(html_hashes) {}

  // Called once while the host starts. The files stay compressed until asked
  // for, so there is nothing to do.
  void prepare() const {}

  // The file's decompressed bytes for an absolute path such as "/index.html".
  // Absent for any other key, and for a stored stream that is damaged or ends
  // early.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

  // The stored entry for a key, still compressed.
  const AssetEntry* find(std::string_view key) const { return entries_.find(key); }

  // Every entry with its compressed bytes, in table order.
  std::span<const AssetEntry> iterate() const { return entries_.entries(); }

  // The table's script hashes, then those of the page itself.
  std::vector<ScriptHash> hashes_for_page(std::string_view page_path) const;

  std::span<const Displacement> displacements() const { return entries_.displacements(); }
  std::uint64_t hash_key() const { return entries_.hash_key(); }
  std::span<const ScriptHash> script_hashes() const { return script_hashes_; }
  const PerfectHashMap<PageScriptHashes>& html_hashes() const { return html_hashes_; }

 private:
  PerfectHashMap<AssetEntry> entries_;
  std::span<const ScriptHash> script_hashes_;
  PerfectHashMap<PageScriptHashes> html_hashes_;
};

// Decompresses one whole brotli stream; absent if it is damaged, ends early or
// is followed by further bytes.
std::optional<std::vector<std::uint8_t>> decompress_brotli(std::span<const std::uint8_t> stream);

// The table compiled into the program.
AssetTable embedded_asset_table();

// The answer to one request on the application's origin.
struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

// The serving rule: `path` is the request URL's path (with any query or
// fragment still attached). A path that names no file is answered with
// "/index.html"; nothing outside the table is ever reached.
AssetResponse serve_asset(const AssetTable& table, std::string_view path);

// The keys the serving rule tries for a request path, in order.
std::vector<std::string> asset_candidates(std::string_view request_path);

// The content type of a file, from its name and, where the name says
// nothing, from its first bytes.
std::string content_type_for(std::string_view file_name, std::span<const std::uint8_t> bytes);

}  // namespace config
