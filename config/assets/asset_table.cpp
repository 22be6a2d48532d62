#include "config/assets/asset_table.h"

namespace config {

namespace {
constexpr std::string_view kPlaceholderPage =
    "<!DOCTYPE html><html lang=\"it\"><head><meta charset=\"utf-8\"><title>Tessarine</title></head>"
    "<body><h2>Tessarine</h2></body></html>";
}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
  if (key != "/index.html") return std::nullopt;
  return std::vector<std::uint8_t>(kPlaceholderPage.begin(), kPlaceholderPage.end());
}

AssetTable embedded_asset_table() { return {}; }

AssetResponse serve_asset(const AssetTable& table, std::string_view) {
  AssetResponse r;
  r.content_type = "text/html";
  r.body = *table.get("/index.html");
  return r;
}

}  // namespace config
