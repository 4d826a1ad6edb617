#include "minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <limits>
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

namespace {

// A signature file, read once.
struct ParsedSignature {
  bool prehashed = false;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, crypto_sign_BYTES> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, crypto_sign_BYTES> global_signature{};
};

Result<ParsedSignature> parse_signature(std::string_view signature) {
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
  ParsedSignature parsed;
  parsed.prehashed = (*sig)[0] == 'E' && (*sig)[1] == 'D';
  const bool legacy = (*sig)[0] == 'E' && (*sig)[1] == 'd';
  if (!parsed.prehashed && !legacy) return fail("unsupported signature algorithm");
  std::copy_n(sig->begin() + 2, 8, parsed.key_id.begin());
  std::copy_n(sig->begin() + 10, crypto_sign_BYTES, parsed.signature.begin());
  parsed.trusted_comment = lines[2].substr(trusted_prefix.size());
  const auto global = decode_base64(lines[3]);
  if (!global || global->size() != crypto_sign_BYTES) {
    return fail("the trusted comment signature does not decode");
  }
  std::copy(global->begin(), global->end(), parsed.global_signature.begin());
  return parsed;
}

}  // namespace

struct SignatureCheck::State {
  State(const PublicKey& k, std::string_view signature)
      : key(k), parsed(parse_signature(signature)) {
    if (parsed && parsed->prehashed) {
      crypto_generichash_init(&digest, nullptr, 0, crypto_generichash_BYTES_MAX);
    }
  }

  PublicKey key;
  Result<ParsedSignature> parsed;
  crypto_generichash_state digest{};  // prehashed
  std::vector<std::uint8_t> data;     // legacy
  bool overflowed = false;
};

SignatureCheck::SignatureCheck(const PublicKey& key, std::string_view signature)
    : state_(std::make_unique<State>(key, signature)) {}

SignatureCheck::~SignatureCheck() = default;

std::uint64_t SignatureCheck::max_bytes() const {
  return state_->parsed && !state_->parsed->prehashed ? legacy_max_bytes
                                                      : std::numeric_limits<std::uint64_t>::max();
}

void SignatureCheck::add(std::span<const std::uint8_t> data) {
  if (!state_->parsed || state_->overflowed) return;
  if (state_->parsed->prehashed) {
    crypto_generichash_update(&state_->digest, data.data(), data.size());
  } else if (data.size() > legacy_max_bytes - state_->data.size()) {
    state_->overflowed = true;
    state_->data = {};
  } else {
    state_->data.insert(state_->data.end(), data.begin(), data.end());
  }
}

Result<void> SignatureCheck::finish() {
  if (!state_->parsed) return std::unexpected(state_->parsed.error());
  const auto& parsed = *state_->parsed;
  const auto& key = state_->key;
  if (parsed.key_id != key.key_id) return fail("the signature was made with another key");
  if (state_->overflowed) {
    return fail("a legacy signature covers at most " + std::to_string(legacy_max_bytes) + " bytes");
  }

  int verified = 0;
  if (parsed.prehashed) {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash_final(&state_->digest, digest.data(), digest.size());
    verified = crypto_sign_verify_detached(parsed.signature.data(), digest.data(), digest.size(),
                                           key.key.data());
  } else {
    verified = crypto_sign_verify_detached(parsed.signature.data(), state_->data.data(),
                                           state_->data.size(), key.key.data());
  }
  if (verified != 0) return fail("the signature does not match the data");

  std::vector<std::uint8_t> signed_comment(parsed.signature.begin(), parsed.signature.end());
  signed_comment.insert(signed_comment.end(), parsed.trusted_comment.begin(),
                        parsed.trusted_comment.end());
  if (crypto_sign_verify_detached(parsed.global_signature.data(), signed_comment.data(),
                                  signed_comment.size(), key.key.data()) != 0) {
    return fail("the trusted comment signature does not match");
  }
  return {};
}

Result<void> verify_signature(const PublicKey& key, std::string_view signature,
                              std::span<const std::uint8_t> data) {
  SignatureCheck check(key, signature);
  check.add(data);
  return check.finish();
}

}  // namespace shell::updater
