#pragma once
// Perfect-hash tables built by the build (embed_assets.py): hash, displace, compare one key.
#include <cstdint>
#include <span>
#include <string_view>

namespace quillory {

struct PerfectHash {
  std::uint32_t bucket;
  std::uint32_t f1;
  std::uint32_t f2;
};

// Must stay in step with perfect_hash() in embed_assets.py.
PerfectHash perfect_hash(std::uint64_t seed, std::string_view key);

struct Displacement {
  std::uint32_t d1;
  std::uint32_t d2;
};

template <class Value>
struct PerfectHashEntry {
  std::string_view key;
  Value value;
};

template <class Value>
struct PerfectHashMap {
  std::uint64_t seed = 0;
  std::span<const Displacement> displacements;
  std::span<const PerfectHashEntry<Value>> entries;

  // The entry of `key`, or nullptr: the hash names one slot, whose key must then be equal.
  const PerfectHashEntry<Value>* find(std::string_view key) const {
    if (entries.empty()) return nullptr;
    const PerfectHash hash = perfect_hash(seed, key);
    const Displacement& d = displacements[hash.bucket % displacements.size()];
    const std::uint64_t slot = (std::uint64_t{hash.f1} * d.d1 + hash.f2 + d.d2) % entries.size();
    const auto& entry = entries[slot];
    return entry.key == key ? &entry : nullptr;
  }
};

}  // namespace quillory
