#include "context/assets.h"

#include <brotli/decode.h>

#include <memory>
#include <optional>
#include <vector>

namespace quillory {
namespace {

std::optional<std::vector<std::uint8_t>> decompress(std::span<const std::uint8_t> stored) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;

  std::vector<std::uint8_t> out;
  std::size_t available_in = stored.size();
  const std::uint8_t* next_in = stored.data();
  for (;;) {
    std::size_t available_out = 0;
    const auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in,
                                                      &available_out, nullptr, nullptr);
    // The decoder keeps the output it owns until it is taken.
    std::size_t taken = 0;
    while (BrotliDecoderHasMoreOutput(decoder.get())) {
      const std::uint8_t* chunk = BrotliDecoderTakeOutput(decoder.get(), &taken);
      out.insert(out.end(), chunk, chunk + taken);
    }
    if (result == BROTLI_DECODER_RESULT_SUCCESS) return out;
    // Anything else is an error or a truncated stream: neither happens with the bytes the
    // build wrote, and neither may pass for the asset.
    if (result != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) return std::nullopt;
  }
}

class EmbeddedAssets final : public shell::Assets {
 public:
  explicit EmbeddedAssets(EmbeddedAssetsDescription description)
      : description_(std::move(description)) {}

  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
    const auto* entry = description_.assets.find(key);
    if (entry == nullptr) return std::nullopt;
    return decompress(entry->value);
  }

  void for_each(const std::function<void(std::string_view, std::span<const std::uint8_t>)>& f)
      const override {
    for (const auto& entry : description_.assets.entries) f(entry.key, entry.value);
  }

  std::vector<std::string> csp_hashes(std::string_view key) const override {
    std::vector<std::string> hashes(description_.global_csp_hashes.begin(),
                                    description_.global_csp_hashes.end());
    if (const auto* page = description_.page_csp_hashes.find(key)) {
      hashes.insert(hashes.end(), page->value.begin(), page->value.end());
    }
    return hashes;
  }

 private:
  EmbeddedAssetsDescription description_;
};

}  // namespace

std::unique_ptr<shell::Assets> make_embedded_assets(EmbeddedAssetsDescription description) {
  return std::make_unique<EmbeddedAssets>(std::move(description));
}

}  // namespace quillory
