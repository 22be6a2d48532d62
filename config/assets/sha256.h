#pragma once
// SHA-256 and the source expression that names a script by its digest
// ("'sha256-<base64>'"). The generator records one for every script it embeds.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace config {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::span<const std::uint8_t> bytes);

// "'sha256-" + Base64 of the digest + "'", taken over the bytes with every
// CR LF pair turned into a lone LF, so that a script hashes the same whichever
// line endings it was checked out with.
std::string script_hash_source(std::span<const std::uint8_t> bytes);

}  // namespace config
