#include "page_message.h"

namespace shell::detail {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Walks the message's outer object token by token; only string literals are decoded.
class HeadReader {
 public:
  explicit HeadReader(std::string_view text) : text_(text) {}

  bool take(char c) {
    skip_space();
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  std::optional<std::string> string() {
    skip_space();
    if (at_ >= text_.size() || text_[at_] != '"') return std::nullopt;
    const auto start = at_;
    for (++at_; at_ < text_.size(); ++at_) {
      if (text_[at_] == '\\') {
        ++at_;
      } else if (text_[at_] == '"') {
        ++at_;
        auto literal = Json::parse(text_.substr(start, at_ - start), nullptr, false);
        if (!literal.is_string()) return std::nullopt;
        return literal.get<std::string>();
      }
    }
    return std::nullopt;
  }

  std::optional<std::string> member_name() {
    auto name = string();
    if (!name || !take(':')) return std::nullopt;
    return name;
  }

  // What lies between here and the object's closing brace, which must end the text.
  std::optional<std::string_view> rest_of_object() {
    auto end = text_.size();
    while (end > at_ && is_space(text_[end - 1])) --end;
    if (end == at_ || text_[end - 1] != '}') return std::nullopt;
    return text_.substr(at_, end - 1 - at_);
  }

 private:
  void skip_space() {
    while (at_ < text_.size() && is_space(text_[at_])) ++at_;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

std::optional<Bytes> decode_base64(std::string_view text) {
  static constexpr std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return std::nullopt;
  Bytes out;
  std::uint32_t buffer = 0;
  int bits = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] != '='; ++i) {
    auto pos = alphabet.find(text[i]);
    if (pos == std::string_view::npos) return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(pos);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
    }
  }
  for (; i < text.size(); ++i) {
    if (text[i] != '=') return std::nullopt;
  }
  return out;
}

}  // namespace

std::optional<MessageHead> read_message_head(std::string_view text) {
  HeadReader reader(text);
  if (!reader.take('{') || reader.member_name() != "key") return std::nullopt;
  auto key = reader.string();
  if (!key || !reader.take(',') || reader.member_name() != "cmd") return std::nullopt;
  auto command = reader.string();
  if (!command || !reader.take(',')) return std::nullopt;
  auto args_name = reader.member_name();
  if (args_name != "payload" && args_name != "bytes") return std::nullopt;
  auto args = reader.rest_of_object();
  if (!args) return std::nullopt;
  return MessageHead{std::move(*key), std::move(*command), args_name == "bytes", *args};
}

std::optional<InvokeBody> read_message_args(const MessageHead& head) {
  auto value = Json::parse(head.args, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  if (!head.raw) return InvokeBody(std::move(value));
  if (!value.is_string()) return std::nullopt;
  auto bytes = decode_base64(value.get_ref<const std::string&>());
  if (!bytes) return std::nullopt;
  return InvokeBody(std::move(*bytes));
}

}  // namespace shell::detail
