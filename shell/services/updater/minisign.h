#pragma once
// minisign signatures: Ed25519 over the data (legacy "Ed") or over its BLAKE2b-512 digest
// (prehashed "ED"), with a global signature over the trusted comment.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "shell/error.h"

namespace shell::updater {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// `text` is the Base64 form of a whole public-key file (untrusted comment line, key line).
Result<PublicKey> decode_public_key(std::string_view text);

// `signature` is the Base64 form of a whole signature file.
Result<void> verify_signature(const PublicKey& key, std::string_view signature,
                              std::span<const std::uint8_t> data);

}  // namespace shell::updater
