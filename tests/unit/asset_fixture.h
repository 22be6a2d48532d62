#pragma once
// Small asset tables made in memory for tests: arbitrary paths and stored
// streams, laid out by the same perfect-hash search as the generator's.

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/assets/asset_table.h"
#include "config/assets/perfect_hash.h"

namespace asset_fixture {

inline std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

inline std::vector<std::uint8_t> brotli(std::string_view text, int quality = 9) {
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 64;
  std::vector<std::uint8_t> out(size);
  if (!BrotliEncoderCompress(quality, 22, BROTLI_MODE_GENERIC, text.size(),
                             reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data())) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

struct StoredFile {
  std::string path;
  std::vector<std::uint8_t> stream;  // normally brotli(content); anything for a damaged entry
};

// Owns everything the table's views point at; not movable, so they stay valid.
struct Table {
  std::vector<StoredFile> files;
  std::vector<config::AssetEntry> entries;
  std::vector<config::Displacement> displacements;
  config::AssetTable table;

  explicit Table(std::vector<StoredFile> stored) : files(std::move(stored)) {
    std::vector<std::string_view> keys;
    for (const auto& f : files) keys.push_back(f.path);
    auto layout = config::build_perfect_hash(keys);
    if (!layout) throw std::runtime_error(layout.error());
    displacements = layout->displacements;
    entries.resize(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) entries[layout->slots[i]] = {files[i].path, files[i].stream};
    table = config::AssetTable({displacements, entries, layout->hash_key}, {}, {{}, {}, layout->hash_key});
  }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
};

// A table of files given by path and content, each stored as brotli.
inline std::unique_ptr<Table> table_of(std::vector<std::pair<std::string, std::string>> files) {
  std::vector<StoredFile> stored;
  for (auto& [path, content] : files) stored.push_back({path, brotli(content)});
  return std::make_unique<Table>(std::move(stored));
}

}  // namespace asset_fixture

namespace asset_fixture {

// SHA-256 in hex by the system's sha256sum, as a check independent of ours.
inline std::string sha256sum_hex(const std::vector<std::uint8_t>& bytes) {
  std::string name = (std::filesystem::temp_directory_path() / "tessarine-sha-XXXXXX").string();
  const int fd = mkstemp(name.data());
  if (fd < 0) throw std::runtime_error("mkstemp failed");
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) throw std::runtime_error("write failed");
    written += static_cast<std::size_t>(n);
  }
  close(fd);
  std::string hex;
  if (FILE* pipe = popen(("sha256sum '" + name + "'").c_str(), "r")) {
    char line[128] = {};
    if (fgets(line, sizeof line, pipe)) hex.assign(line, 64);
    pclose(pipe);
  }
  unlink(name.c_str());
  if (hex.size() != 64) throw std::runtime_error("sha256sum gave no digest");
  return hex;
}

// The digest inside a "'sha256-<base64>'" source expression, in hex.
inline std::string digest_hex_of_source(std::string_view source) {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string_view prefix = "'sha256-";
  if (!source.starts_with(prefix) || !source.ends_with('\'')) return {};
  std::string_view b64 = source.substr(prefix.size(), source.size() - prefix.size() - 1);
  std::vector<std::uint8_t> bytes;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : b64) {
    if (c == '=') break;
    const auto v = kAlphabet.find(c);
    if (v == std::string_view::npos) return {};
    bits = bits << 6 | static_cast<std::uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes.push_back(static_cast<std::uint8_t>(bits >> count));
    }
  }
  std::string hex;
  for (const auto b : bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

}  // namespace asset_fixture
