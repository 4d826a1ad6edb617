#include "minisign.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support.h"

namespace {

using namespace shell::updater;
using namespace updater_test;

class Minisign : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    key_ = new SigningKey(dir_->path() / "key");
    other_key_ = new SigningKey(dir_->path() / "other");
    write_text(dir_->path() / "release", "the release's bytes\n");
  }
  static void TearDownTestSuite() {
    delete other_key_;
    delete key_;
    delete dir_;
  }

  static fs::path release() { return dir_->path() / "release"; }
  static std::vector<std::uint8_t> release_bytes() { return read_bytes(release()); }

  static PublicKey public_key(const SigningKey& key) {
    auto decoded = decode_public_key(key.pubkey());
    EXPECT_TRUE(decoded) << decoded.error().message;
    return decoded.value_or(PublicKey{});
  }

  // The decoded signature file with one line replaced, encoded again.
  static std::string with_line(const std::string& signature, std::size_t index,
                               const std::string& line) {
    const auto bytes = from_base64(signature);
    std::vector<std::string> lines;
    std::string current;
    for (char c : bytes) {
      if (c == '\n') {
        lines.push_back(current);
        current.clear();
      } else {
        current += c;
      }
    }
    lines.at(index) = line;
    std::string file;
    for (const auto& l : lines) file += l + "\n";
    return base64(file);
  }

  static inline TempDir* dir_ = nullptr;
  static inline SigningKey* key_ = nullptr;
  static inline SigningKey* other_key_ = nullptr;
};

TEST_F(Minisign, PublicKeyIsTheBase64OfAKeyFile) {
  // 152 characters for a key id of 16 hex digits; minisign drops leading zeros, so a fresh
  // key's text may be shorter (the configured key's length is checked with the configuration).
  EXPECT_LE(key_->pubkey().size(), 152u);
  EXPECT_TRUE(decode_public_key(key_->pubkey()));
  const auto file = from_base64(key_->pubkey());
  const auto key_line = file.substr(file.find('\n') + 1, 56);
  for (const auto& text :
       {std::string(""), std::string("not base64!"), key_line, base64("untrusted comment: k\n"),
        base64(file + "extra line\n"), base64("comment: k\n" + key_line + "\n"),
        base64("untrusted comment: k\n" + key_line.substr(4) + "\n"),
        // Cut inside the key line whatever the comment's length (minisign writes the key id
        // without leading zeros, so the file's length varies).
        key_->pubkey().substr(0, key_->pubkey().size() - 8)}) {
    EXPECT_FALSE(decode_public_key(text)) << text;
  }
}

TEST_F(Minisign, AcceptsPrehashedAndLegacySignatures) {
  for (const bool legacy : {false, true}) {
    const auto signature = key_->sign(release(), legacy);
    const auto verified = verify_signature(public_key(*key_), signature, release_bytes());
    EXPECT_TRUE(verified) << (legacy ? "legacy: " : "prehashed: ") << verified.error().message;
  }
}

TEST_F(Minisign, RefusesAnotherKeyOtherBytesAndAlteredComments) {
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    const auto signature = key_->sign(release(), legacy);
    auto other_bytes = release_bytes();
    other_bytes.back() ^= 1;
    EXPECT_FALSE(verify_signature(public_key(*key_), signature, other_bytes));
    EXPECT_FALSE(verify_signature(public_key(*other_key_), signature, release_bytes()));

    // Another key that claims this key's id still fails on the signature itself.
    auto impostor = public_key(*other_key_);
    impostor.key_id = public_key(*key_).key_id;
    EXPECT_FALSE(verify_signature(impostor, signature, release_bytes()));

    // The trusted comment is covered by the global signature.
    EXPECT_FALSE(verify_signature(
        public_key(*key_), with_line(signature, 2, "trusted comment: altered"), release_bytes()));
    // The untrusted comment is not.
    EXPECT_TRUE(verify_signature(
        public_key(*key_), with_line(signature, 0, "untrusted comment: altered"), release_bytes()));
  }
}

// Checked piece by piece, as the download feeds it; a legacy signature keeps the data, so the
// amount it covers is bounded.
TEST_F(Minisign, ChecksDataInPiecesAndBoundsWhatALegacySignatureCovers) {
  const auto bytes = release_bytes();
  for (const bool legacy : {false, true}) {
    SignatureCheck check(public_key(*key_), key_->sign(release(), legacy));
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
      check.add(std::span(bytes).subspan(at, std::min<std::size_t>(3, bytes.size() - at)));
    }
    const auto verified = check.finish();
    EXPECT_TRUE(verified) << (legacy ? "legacy: " : "prehashed: ") << verified.error().message;
  }

  const auto large = dir_->path() / "large";
  write_text(large, std::string(SignatureCheck::legacy_max_bytes + 1, 'x'));
  const auto data = read_bytes(large);
  EXPECT_TRUE(verify_signature(public_key(*key_), key_->sign(large), data));
  const auto legacy = verify_signature(public_key(*key_), key_->sign(large, true), data);
  ASSERT_FALSE(legacy);
  EXPECT_TRUE(legacy.error().message.starts_with("a legacy signature covers at most"));
  fs::remove(large);
}

TEST_F(Minisign, RefusesTextThatDoesNotDecode) {
  const auto signature = key_->sign(release());
  const auto file = from_base64(signature);
  for (const auto& text :
       {std::string(""), std::string("!!!!"), file, signature.substr(0, signature.size() - 4),
        with_line(signature, 0, "comment: x"), with_line(signature, 2, "comment: x"),
        with_line(signature, 1, "RWQ"), with_line(signature, 3, "AAAA"),
        base64(file.substr(0, file.rfind('\n', file.size() - 2) + 1))}) {
    EXPECT_FALSE(verify_signature(public_key(*key_), text, release_bytes())) << text;
  }
}

}  // namespace
