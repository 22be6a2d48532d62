// The serving rule on arbitrary request paths, against the embedded table:
// every request is answered with the bytes of one table entry, the one that
// the rule's candidates name first, and "/index.html" when they name none.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/assets/asset_table.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view request) {
  std::fprintf(stderr, "%s for the request \"%.*s\"\n", what, static_cast<int>(request.size()), request.data());
  std::abort();
}

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

struct Table {
  config::AssetTable table = config::embedded_asset_table();
  // Each stored file's bytes and the paths that hold them (a few files are
  // byte-for-byte the same).
  std::map<std::string, std::set<std::string>, std::less<>> paths_by_body;

  Table() {
    for (const auto& entry : table.iterate()) {
      auto body = table.get(entry.path);
      if (!body) fail("a stored entry does not decompress", entry.path);
      paths_by_body[std::string(as_text(*body))].insert(std::string(entry.path));
    }
  }
};

const Table& stored() {
  static const Table t;
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view request(reinterpret_cast<const char*>(data), size);
  const Table& t = stored();
  const config::AssetResponse response = config::serve_asset(t.table, request);
  if (response.status != 200) fail("not answered with 200", request);
  if (response.content_type.empty()) fail("no content type", request);

  const auto served = t.paths_by_body.find(as_text(response.body));
  if (served == t.paths_by_body.end()) fail("the body is no table entry", request);

  // The first candidate that the table holds is the one served.
  const std::vector<std::string> candidates = config::asset_candidates(request);
  if (candidates.empty() || candidates.back() != "/index.html") fail("the last candidate is not /index.html", request);
  const std::string* first = nullptr;
  for (const auto& c : candidates) {
    if (c.empty() || c[0] != '/') fail("a candidate without its leading slash", request);
    if (!first && t.table.find(c)) first = &c;
  }
  if (!first || !served->second.contains(*first)) fail("served another entry than the first candidate found", request);

  // A stored path asked for as it is, with any query or fragment, is served
  // itself.
  const std::string_view path = request.substr(0, request.find_first_of("?#"));
  if (path.find('%') == std::string_view::npos && t.table.find(path) && !served->second.contains(std::string(path)))
    fail("a stored path is not served as itself", request);
  return 0;
}
