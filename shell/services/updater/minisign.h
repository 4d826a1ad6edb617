#pragma once
// minisign signatures: Ed25519 over the data (legacy "Ed") or over its BLAKE2b-512 digest
// (prehashed "ED"), with a global signature over the trusted comment.
#include <array>
#include <cstdint>
#include <memory>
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

// A signature checked over data that arrives in pieces. Every error (a text that does not
// decode, another key, a mismatch) comes from finish(), as from a check of the whole data.
class SignatureCheck {
 public:
  // A legacy signature covers the data itself, which the check then keeps until finish().
  static constexpr std::uint64_t legacy_max_bytes = std::uint64_t{64} << 20;

  // `signature` is the Base64 form of a whole signature file.
  SignatureCheck(const PublicKey& key, std::string_view signature);
  ~SignatureCheck();
  SignatureCheck(const SignatureCheck&) = delete;
  SignatureCheck& operator=(const SignatureCheck&) = delete;

  // The most data this signature can be checked over.
  std::uint64_t max_bytes() const;
  void add(std::span<const std::uint8_t> data);
  Result<void> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The same check over data at hand.
Result<void> verify_signature(const PublicKey& key, std::string_view signature,
                              std::span<const std::uint8_t> data);

}  // namespace shell::updater
