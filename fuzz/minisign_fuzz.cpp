// minisign key and signature decoding. Input: "key file\0signature file\0data", the files as
// text; each is read both as given and in the Base64 form the updater is handed.
//
// Property: no input crashes or reads out of bounds; a key that does not decode is replaced by
// a fixed one, so that signatures are still checked against a real key.
#include <sodium.h>

#include <string>

#include "fuzz_input.h"
#include "minisign.h"

using namespace quillory::fuzz;
namespace updater = shell::updater;

namespace {

// A key made for the seeds (fuzz/corpus/minisign); its signatures reach every check.
constexpr std::string_view seed_key_file =
    "untrusted comment: minisign public key 5E0F388524E7F8A8\n"
    "RWSo+OckhTgPXlUb2iJa0xclB0fzzl2jFpwlIOE30Z1aMPGU6CU69QF/\n";

std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parts = fields(as_text(data, size));
  parts.resize(3);
  static const auto seed_key = updater::decode_public_key(base64(seed_key_file)).value();

  auto key = updater::decode_public_key(base64(parts[0]));
  if (auto as_given = updater::decode_public_key(parts[0]); !key) key = as_given;
  const auto& used = key ? *key : seed_key;

  const auto* signed_bytes = reinterpret_cast<const std::uint8_t*>(parts[2].data());
  const std::span<const std::uint8_t> signed_data(signed_bytes, parts[2].size());
  (void)updater::verify_signature(used, base64(parts[1]), signed_data);
  (void)updater::verify_signature(used, parts[1], signed_data);
  return 0;
}
