#include "config/assets/asset_table.h"

#include <brotli/decode.h>

#include <memory>
#include <new>

namespace config {

namespace {

struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};
using DecoderPtr = std::unique_ptr<BrotliDecoderState, DecoderDeleter>;

constexpr std::size_t kOutputPiece = 4096;

}  // namespace

std::optional<std::vector<std::uint8_t>> decompress_brotli(std::span<const std::uint8_t> stream) {
  DecoderPtr decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) throw std::bad_alloc();

  // Text compresses about four to one, so the compressed length is a fair
  // first capacity; the vector grows geometrically from there.
  std::vector<std::uint8_t> out;
  out.reserve(stream.size());
  const std::uint8_t* next_in = stream.data();
  std::size_t avail_in = stream.size();
  std::size_t used = 0;
  for (;;) {
    out.resize(used + kOutputPiece);
    std::uint8_t* next_out = out.data() + used;
    std::size_t avail_out = kOutputPiece;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    used += kOutputPiece - avail_out;
    switch (result) {
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the entry is not one stream.
        if (avail_in != 0) return std::nullopt;
        out.resize(used);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // all input read: the stream ends early
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
  const AssetEntry* entry = entries_.find(key);
  if (!entry) return std::nullopt;
  return decompress_brotli(entry->data);
}

std::vector<ScriptHash> AssetTable::hashes_for_page(std::string_view page_path) const {
  std::vector<ScriptHash> hashes(script_hashes_.begin(), script_hashes_.end());
  if (const PageScriptHashes* page = html_hashes_.find(page_path)) {
    hashes.insert(hashes.end(), page->hashes.begin(), page->hashes.end());
  }
  return hashes;
}

}  // namespace config
