#pragma once
// Placeholder: the embedded, brotli-compressed page files land here. The
// signatures below are the ones the shell relies on.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace config {

class AssetTable {
 public:
  void prepare() const {}
  // The file's decompressed bytes for an absolute path such as "/index.html".
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
};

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
// fragment still attached).
AssetResponse serve_asset(const AssetTable& table, std::string_view path);

}  // namespace config
