#include "minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace shell::updater {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

// Strict standard Base64: padding required, no blanks or line breaks.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                        &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

// The lines of a decoded key or signature file; a final line break is optional, "\r\n" allowed.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto newline = text.find('\n');
    auto line = text.substr(0, newline);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
  }
  return lines;
}

std::optional<std::string> decode_file(std::string_view base64) {
  const auto bytes = decode_base64(base64);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

bool sodium_ready() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

Result<PublicKey> decode_public_key(std::string_view text) {
  if (!sodium_ready()) return fail("libsodium could not be initialised");
  const auto file = decode_file(text);
  if (!file) return fail("the public key is not valid Base64");
  const auto lines = split_lines(*file);
  if (lines.size() != 2 || !lines[0].starts_with(untrusted_prefix)) {
    return fail("the public key is not a minisign public-key file");
  }
  const auto raw = decode_base64(lines[1]);
  if (!raw || raw->size() != 2 + 8 + 32) return fail("the public key line does not decode");
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd') {
    return fail("the public key is not an Ed25519 minisign key");
  }
  PublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

Result<void> verify_signature(const PublicKey& key, std::string_view signature,
                              std::span<const std::uint8_t> data) {
  if (!sodium_ready()) return fail("libsodium could not be initialised");
  const auto file = decode_file(signature);
  if (!file) return fail("the signature is not valid Base64");
  const auto lines = split_lines(*file);
  if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) ||
      !lines[2].starts_with(trusted_prefix)) {
    return fail("the signature is not a minisign signature file");
  }
  const auto sig = decode_base64(lines[1]);
  if (!sig || sig->size() != 2 + 8 + crypto_sign_BYTES) {
    return fail("the signature line does not decode");
  }
  const bool prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  const bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
  if (!prehashed && !legacy) return fail("unsupported signature algorithm");
  if (!std::equal(key.key_id.begin(), key.key_id.end(), sig->begin() + 2)) {
    return fail("the signature was made with another key");
  }
  const std::uint8_t* signature_bytes = sig->data() + 10;

  int verified = 0;
  if (prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    verified =
        crypto_sign_verify_detached(signature_bytes, digest.data(), digest.size(), key.key.data());
  } else {
    verified =
        crypto_sign_verify_detached(signature_bytes, data.data(), data.size(), key.key.data());
  }
  if (verified != 0) return fail("the signature does not match the data");

  const auto global = decode_base64(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) {
    return fail("the trusted comment signature does not decode");
  }
  const auto trusted_comment = lines[2].substr(trusted_prefix.size());
  std::vector<std::uint8_t> signed_comment(signature_bytes, signature_bytes + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), trusted_comment.begin(), trusted_comment.end());
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(),
                                  key.key.data()) != 0) {
    return fail("the trusted comment signature does not match");
  }
  return {};
}

}  // namespace shell::updater
