// tessarine-assetgen: lays the assembled page folder out as the program's
// asset table. Every file becomes one brotli stream; the streams go into one
// binary file that an assembler source includes whole, and a C++ source holds
// the small tables (paths, offsets and lengths, the perfect hash, the script
// hashes). The same folder always gives the same three files, and a file
// whose content would not change is left untouched so that nothing relinks.
//
// usage: tessarine-assetgen PAGE_DIR OUTPUT_DIR [--jobs N]

#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config/assets/perfect_hash.h"
#include "config/assets/sha256.h"

namespace fs = std::filesystem;

namespace {

// Quality 11 with a window as large as the file (up to brotli's standard 16
// MiB) gives the smallest program; spread over a few threads the whole page
// takes a couple of seconds.
constexpr int kQuality = 11;

struct PageFile {
  std::string path;  // "/assets/js/app.js"
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> compressed;
};

bool valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int continuation = 0;
    unsigned char lower = 0x80, upper = 0xBF;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      continuation = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      continuation = 2;
      if (lead == 0xE0) lower = 0xA0;
      if (lead == 0xED) upper = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      continuation = 3;
      if (lead == 0xF0) lower = 0x90;
      if (lead == 0xF4) upper = 0x8F;
    } else {
      return false;
    }
    for (int k = 1; k <= continuation; ++k) {
      if (i + k >= text.size()) return false;
      const auto c = static_cast<unsigned char>(text[i + k]);
      if (c < lower || c > upper) return false;
      lower = 0x80;
      upper = 0xBF;
    }
    i += continuation + 1;
  }
  return true;
}

std::expected<std::vector<std::uint8_t>, std::string> read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::unexpected("cannot open " + file.string());
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::unexpected("cannot read " + file.string());
  return bytes;
}

// Every regular file below the folder, in ascending byte order of its path.
std::expected<std::vector<PageFile>, std::string> collect_page(const fs::path& root) {
  std::error_code error;
  if (!fs::is_directory(root, error)) return std::unexpected("the page folder " + root.string() + " is missing");
  std::vector<PageFile> files;
  for (fs::recursive_directory_iterator it(root, error), end; it != end; it.increment(error)) {
    if (error) break;
    if (!it->is_regular_file(error)) continue;
    const std::string relative = it->path().lexically_relative(root).generic_string();
    if (!valid_utf8(relative)) return std::unexpected("the file name " + relative + " is not UTF-8");
    auto bytes = read_file(it->path());
    if (!bytes) return std::unexpected(bytes.error());
    files.push_back({"/" + relative, std::move(*bytes), {}});
  }
  if (error) return std::unexpected("cannot list " + root.string() + ": " + error.message());
  std::ranges::sort(files, {}, &PageFile::path);
  return files;
}

// One brotli stream, with the window no larger than the file needs.
std::optional<std::vector<std::uint8_t>> compress(std::span<const std::uint8_t> bytes) {
  int window_bits = BROTLI_MIN_WINDOW_BITS;
  while (window_bits < BROTLI_MAX_WINDOW_BITS && (std::size_t{1} << window_bits) - 16 < bytes.size()) ++window_bits;
  std::size_t size = std::max<std::size_t>(BrotliEncoderMaxCompressedSize(bytes.size()), 64);
  std::vector<std::uint8_t> out(size);
  if (!BrotliEncoderCompress(kQuality, window_bits, BROTLI_MODE_GENERIC, bytes.size(), bytes.data(), &size,
                             out.data())) {
    return std::nullopt;
  }
  out.resize(size);
  return out;
}

// Compresses the files on a few threads, the largest first so that no thread
// is left with a big file at the end.
std::expected<void, std::string> compress_all(std::vector<PageFile>& files, unsigned jobs) {
  std::vector<std::size_t> order(files.size());
  std::iota(order.begin(), order.end(), 0);
  std::ranges::sort(order, std::greater{}, [&](std::size_t i) { return files[i].bytes.size(); });
  std::atomic<std::size_t> next{0};
  std::atomic<const PageFile*> failed{nullptr};
  auto work = [&] {
    for (std::size_t k; (k = next.fetch_add(1)) < order.size();) {
      PageFile& file = files[order[k]];
      if (auto stream = compress(file.bytes)) {
        file.compressed = std::move(*stream);
      } else {
        failed = &file;
      }
    }
  };
  {
    std::vector<std::jthread> threads;
    for (unsigned t = 1; t < jobs; ++t) threads.emplace_back(work);
    work();
  }
  if (const PageFile* file = failed.load()) return std::unexpected("brotli could not compress " + file->path);
  return {};
}

// A C++ string literal for any bytes; octal escapes never run into the next
// character.
std::string cpp_literal(std::string_view bytes) {
  std::string out = "\"";
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f && c != '"' && c != '\\' && c != '?') {
      out += c;
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", u);
      out += escape;
    }
  }
  return out + "\"sv";
}

std::string hex_digest(std::span<const std::uint8_t> bytes) {
  std::string out;
  for (const std::uint8_t b : config::sha256(bytes)) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", b);
    out += pair;
  }
  return out;
}

std::string assembler_source(const fs::path& blob, std::span<const std::uint8_t> data) {
  std::string quoted;
  for (const char c : blob.string()) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  std::ostringstream s;
  s << "/* Generated by tessarine-assetgen: the compressed page files. */\n"
    // The digest makes this file change whenever the included data does, so
    // the build reassembles it.
    << "/* data sha256 " << hex_digest(data) << " */\n"
    << "  .section .rodata.tessarine_assets,\"a\",@progbits\n"
    << "  .balign 16\n"
    << "  .globl tessarine_asset_data\n"
    << "  .hidden tessarine_asset_data\n"
    << "  .type tessarine_asset_data, @object\n"
    << "tessarine_asset_data:\n"
    << "  .incbin \"" << quoted << "\"\n"
    // One byte more, so that the array is never empty.
    << "  .byte 0\n"
    << "  .size tessarine_asset_data, . - tessarine_asset_data\n"
    << "  .section .note.GNU-stack,\"\",@progbits\n";
  return s.str();
}

struct Table {
  config::PerfectHashLayout layout;
  std::vector<const PageFile*> by_slot;
  std::vector<std::size_t> offsets;  // by slot
};

std::string index_source(const Table& table, std::span<const PageFile> files, std::size_t data_size) {
  std::size_t raw_total = 0;
  for (const auto& f : files) raw_total += f.bytes.size();
  char key[32];
  std::snprintf(key, sizeof key, "0x%016llxULL", static_cast<unsigned long long>(table.layout.hash_key));

  std::ostringstream s;
  s << "// Generated by tessarine-assetgen from the page folder; do not edit.\n"
    << "// " << files.size() << " files, " << raw_total << " bytes, " << data_size << " bytes compressed.\n\n"
    << "#include <cstdint>\n#include <span>\n#include <string_view>\n\n"
    << "#include \"config/assets/asset_table.h\"\n\n"
    << "extern \"C\" const std::uint8_t tessarine_asset_data[" << data_size + 1 << "];\n\n"
    << "namespace config {\n\nnamespace {\n\nusing namespace std::string_view_literals;\n\n";

  if (!files.empty()) {
    s << "constexpr Displacement kDisplacements[] = {\n";
    for (const auto& d : table.layout.displacements) s << "    {" << d.d1 << "u, " << d.d2 << "u},\n";
    s << "};\n\nconstexpr AssetEntry kEntries[] = {\n";
    for (std::size_t i = 0; i < table.by_slot.size(); ++i) {
      const PageFile& f = *table.by_slot[i];
      s << "    {" << cpp_literal(f.path) << ", {tessarine_asset_data + " << table.offsets[i] << ", "
        << f.compressed.size() << "u}},  // " << f.bytes.size() << " bytes\n";
    }
    s << "};\n\n";
  }
  std::vector<std::string> script_hashes;
  for (const auto& f : files) {
    if (f.path.ends_with(".js")) script_hashes.push_back(config::script_hash_source(f.bytes));
  }
  if (!script_hashes.empty()) {
    s << "constexpr ScriptHash kScriptHashes[] = {\n";
    for (const auto& h : script_hashes) s << "    {ScriptHash::Kind::Script, " << cpp_literal(h) << "},\n";
    s << "};\n\n";
  }
  s << "}  // namespace\n\n"
    << "AssetTable embedded_asset_table() {\n"
    << "  return AssetTable(PerfectHashMap<AssetEntry>{"
    << (files.empty() ? "{}, {}" : "kDisplacements, kEntries") << ", " << key << "},\n"
    << "                    " << (script_hashes.empty() ? "std::span<const ScriptHash>{}" : "kScriptHashes")
    << ",\n"
    << "                    PerfectHashMap<PageScriptHashes>{{}, {}, " << key << "});\n"
    << "}\n\n}  // namespace config\n";
  return s.str();
}

// Writes the file only if its content differs, so that an unchanged table
// rebuilds nothing after it.
std::expected<void, std::string> write_if_changed(const fs::path& file, std::string_view content) {
  if (auto old = read_file(file);
      old && std::string_view(reinterpret_cast<const char*>(old->data()), old->size()) == content) {
    return {};
  }
  const fs::path temporary = file.string() + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out.flush()) return std::unexpected("cannot write " + temporary.string());
  }
  std::error_code error;
  fs::rename(temporary, file, error);
  if (error) return std::unexpected("cannot replace " + file.string() + ": " + error.message());
  return {};
}

int fail(const std::string& message) {
  std::fprintf(stderr, "tessarine-assetgen: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> positional;
  unsigned jobs = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--jobs" && i + 1 < argc) {
      jobs = std::max(1, std::atoi(argv[++i]));
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) return fail("usage: tessarine-assetgen PAGE_DIR OUTPUT_DIR [--jobs N]");
  const fs::path page_dir = positional[0];
  const fs::path output_dir = fs::absolute(positional[1]);

  auto collected = collect_page(page_dir);
  if (!collected) return fail(collected.error());
  std::vector<PageFile>& files = *collected;
  if (auto compressed = compress_all(files, jobs); !compressed) return fail(compressed.error());

  std::vector<std::string_view> paths;
  for (const auto& f : files) paths.push_back(f.path);
  auto layout = config::build_perfect_hash(paths);
  if (!layout) return fail(layout.error());

  Table table{std::move(*layout), std::vector<const PageFile*>(files.size()), std::vector<std::size_t>(files.size())};
  for (std::size_t i = 0; i < files.size(); ++i) table.by_slot[table.layout.slots[i]] = &files[i];
  std::string data;
  for (std::size_t slot = 0; slot < files.size(); ++slot) {
    table.offsets[slot] = data.size();
    data.append(table.by_slot[slot]->compressed.begin(), table.by_slot[slot]->compressed.end());
  }
  const std::span<const std::uint8_t> data_bytes(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());

  std::error_code error;
  fs::create_directories(output_dir, error);
  if (error) return fail("cannot create " + output_dir.string() + ": " + error.message());
  const fs::path blob = output_dir / "asset_data.bin";
  const std::pair<fs::path, std::string> outputs[] = {
      {blob, data},
      {output_dir / "asset_data.S", assembler_source(blob, data_bytes)},
      {output_dir / "asset_index.cpp", index_source(table, files, data.size())},
  };
  for (const auto& [file, content] : outputs) {
    if (auto written = write_if_changed(file, content); !written) return fail(written.error());
  }
  return 0;
}
