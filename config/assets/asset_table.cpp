#include "config/assets/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>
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

  // The output goes into blocks, the first as large as the compressed stream
  // and each further one twice the one before, joined once at the end. One
  // vector grown in place would copy the bytes at every doubling and touch
  // twice the memory; on machines where fresh pages are dear that made large
  // files several times slower than brotli's own one-shot decoder.
  std::vector<std::vector<std::uint8_t>> blocks;
  std::size_t next_capacity = std::max(stream.size(), kOutputPiece);
  std::size_t total = 0;
  const std::uint8_t* next_in = stream.data();
  std::size_t avail_in = stream.size();
  for (;;) {
    if (blocks.empty() || blocks.back().size() == blocks.back().capacity()) {
      blocks.emplace_back().reserve(next_capacity);
      next_capacity *= 2;
    }
    std::vector<std::uint8_t>& block = blocks.back();
    const std::size_t start = block.size();
    const std::size_t room = std::min(kOutputPiece, block.capacity() - start);
    block.resize(start + room);
    std::uint8_t* next_out = block.data() + start;
    std::size_t avail_out = room;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    block.resize(start + room - avail_out);
    total += room - avail_out;
    switch (result) {
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        continue;
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the entry is not one stream.
        if (avail_in != 0) return std::nullopt;
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // all input read: the stream ends early
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
    break;
  }
  // The decoder's window goes back to the heap before the joined buffer is
  // taken from it; holding both at once made the heap grow and shrink on every
  // large file.
  decoder.reset();
  if (blocks.size() == 1) return std::move(blocks.front());
  std::vector<std::uint8_t> out;
  out.reserve(total);
  for (const auto& block : blocks) out.insert(out.end(), block.begin(), block.end());
  return out;
}

AssetTable::AssetTable() : AssetTable(embedded_asset_table()) {}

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
