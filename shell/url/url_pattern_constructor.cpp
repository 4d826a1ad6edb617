// The constructor-string parser: splits a pattern such as "https://*.example.com/:id" into its
// components without canonicalising them.

#include <algorithm>
#include <initializer_list>

#include "shell/url_pattern.h"
#include "url_pattern_canon.h"
#include "url_pattern_component.h"
#include "url_pattern_syntax.h"

namespace shell {

namespace {

using url_pattern::Token;
using url_pattern::TokenType;

class ConstructorStringParser {
 public:
  ConstructorStringParser(std::string_view input, std::vector<Token> tokens)
      : input_(input), tokens_(std::move(tokens)) {}

  std::expected<UrlPatternInit, UrlError> run() {
    while (token_index_ < tokens_.size()) {
      token_increment_ = 1;
      if (tokens_[token_index_].type == TokenType::end) {
        if (state_ == State::init) {
          // No protocol: a relative pattern, starting with a pathname, search or hash.
          rewind();
          if (is_hash_prefix()) {
            change_state(State::hash, 1);
          } else if (is_search_prefix()) {
            change_state(State::search, 1);
          } else {
            change_state(State::pathname, 0);
          }
          token_index_ += token_increment_;
          continue;
        }
        if (state_ == State::authority) {
          // No "@": no username or password.
          rewind_and_set_state(State::hostname);
          token_index_ += token_increment_;
          continue;
        }
        change_state(State::done, 0);
        break;
      }
      // Component boundaries never fall inside "{ ... }".
      if (tokens_[token_index_].type == TokenType::open) {
        ++group_depth_;
        token_index_ += token_increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (tokens_[token_index_].type != TokenType::close) {
          token_index_ += token_increment_;
          continue;
        }
        --group_depth_;
      }
      if (auto stepped = step(); !stepped) return std::unexpected(stepped.error());
      token_index_ += token_increment_;
    }
    if (result_.hostname && !result_.port) result_.port = "";  // the default port
    return std::move(result_);
  }

 private:
  enum class State {
    init,
    protocol,
    authority,
    username,
    password,
    hostname,
    port,
    pathname,
    search,
    hash,
    done
  };

  std::expected<void, UrlError> step() {
    switch (state_) {
      case State::init:
        if (is_protocol_suffix()) rewind_and_set_state(State::protocol);
        break;
      case State::protocol:
        if (is_protocol_suffix()) {
          if (auto computed = compute_protocol_matches_special_scheme(); !computed) {
            return computed;
          }
          State next_state = State::pathname;
          std::size_t skip = 1;
          if (next_is_authority_slashes()) {
            next_state = State::authority;
            skip = 3;
          } else if (protocol_matches_special_scheme_) {
            next_state = State::authority;
          }
          change_state(next_state, skip);
        }
        break;
      case State::authority:
        if (is_identity_terminator()) {
          rewind_and_set_state(State::username);
        } else if (is_pathname_start() || is_search_prefix() || is_hash_prefix()) {
          rewind_and_set_state(State::hostname);
        }
        break;
      case State::username:
        if (is_password_prefix()) {
          change_state(State::password, 1);
        } else if (is_identity_terminator()) {
          change_state(State::hostname, 1);
        }
        break;
      case State::password:
        if (is_identity_terminator()) change_state(State::hostname, 1);
        break;
      case State::hostname:
        if (is_non_special_pattern_char(token_index_, "[")) {
          ++hostname_ipv6_bracket_depth_;
        } else if (is_non_special_pattern_char(token_index_, "]")) {
          --hostname_ipv6_bracket_depth_;
        } else if (is_port_prefix() && hostname_ipv6_bracket_depth_ == 0) {
          change_state(State::port, 1);
        } else if (is_pathname_start()) {
          change_state(State::pathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::hash, 1);
        }
        break;
      case State::port:
        if (is_pathname_start()) {
          change_state(State::pathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::hash, 1);
        }
        break;
      case State::pathname:
        if (is_search_prefix()) {
          change_state(State::search, 1);
        } else if (is_hash_prefix()) {
          change_state(State::hash, 1);
        }
        break;
      case State::search:
        if (is_hash_prefix()) change_state(State::hash, 1);
        break;
      case State::hash:
      case State::done:
        break;
    }
    return {};
  }

  std::optional<std::string>* field(State state) {
    switch (state) {
      case State::protocol:
        return &result_.protocol;
      case State::username:
        return &result_.username;
      case State::password:
        return &result_.password;
      case State::hostname:
        return &result_.hostname;
      case State::port:
        return &result_.port;
      case State::pathname:
        return &result_.pathname;
      case State::search:
        return &result_.search;
      case State::hash:
        return &result_.hash;
      case State::init:
      case State::authority:
      case State::done:
        break;
    }
    return nullptr;
  }

  static bool is_one_of(State state, std::initializer_list<State> states) {
    return std::ranges::find(states, state) != states.end();
  }

  void change_state(State new_state, std::size_t skip) {
    if (auto* component = field(state_)) *component = make_component_string();
    if (state_ != State::init && new_state != State::done) {
      // Components skipped over become empty rather than wildcards.
      if (is_one_of(state_,
                    {State::protocol, State::authority, State::username, State::password}) &&
          is_one_of(new_state, {State::port, State::pathname, State::search, State::hash}) &&
          !result_.hostname) {
        result_.hostname = "";
      }
      if (is_one_of(state_, {State::protocol, State::authority, State::username, State::password,
                             State::hostname, State::port}) &&
          is_one_of(new_state, {State::search, State::hash}) && !result_.pathname) {
        result_.pathname = protocol_matches_special_scheme_ ? "/" : "";
      }
      if (is_one_of(state_, {State::protocol, State::authority, State::username, State::password,
                             State::hostname, State::port, State::pathname}) &&
          new_state == State::hash && !result_.search) {
        result_.search = "";
      }
    }
    state_ = new_state;
    token_index_ += skip;
    component_start_ = token_index_;
    token_increment_ = 0;
  }

  void rewind() {
    token_index_ = component_start_;
    token_increment_ = 0;
  }

  void rewind_and_set_state(State state) {
    rewind();
    state_ = state;
  }

  const Token& safe_token(std::size_t index) const {
    return index < tokens_.size() ? tokens_[index] : tokens_.back();
  }

  bool is_non_special_pattern_char(std::size_t index, std::string_view value) const {
    const Token& token = safe_token(index);
    return token.value == value &&
           (token.type == TokenType::character || token.type == TokenType::escaped_character ||
            token.type == TokenType::invalid_character);
  }

  bool is_protocol_suffix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool next_is_authority_slashes() const {
    return is_non_special_pattern_char(token_index_ + 1, "/") &&
           is_non_special_pattern_char(token_index_ + 2, "/");
  }
  bool is_identity_terminator() const { return is_non_special_pattern_char(token_index_, "@"); }
  bool is_password_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_port_prefix() const { return is_non_special_pattern_char(token_index_, ":"); }
  bool is_pathname_start() const { return is_non_special_pattern_char(token_index_, "/"); }
  bool is_hash_prefix() const { return is_non_special_pattern_char(token_index_, "#"); }

  bool is_search_prefix() const {
    if (is_non_special_pattern_char(token_index_, "?")) return true;
    if (tokens_[token_index_].value != "?") return false;
    // A "?" modifier after a group is not a search prefix.
    if (token_index_ == 0) return true;
    const TokenType previous = safe_token(token_index_ - 1).type;
    return previous != TokenType::name && previous != TokenType::regexp &&
           previous != TokenType::close && previous != TokenType::asterisk;
  }

  std::string make_component_string() const {
    const std::size_t start = safe_token(component_start_).index;
    const std::size_t end = tokens_[token_index_].index;
    return std::string(input_.substr(start, end - start));
  }

  std::expected<void, UrlError> compute_protocol_matches_special_scheme() {
    auto protocol = url_pattern::Component::compile(
        make_component_string(), url_pattern::canonicalize_protocol, url_pattern::default_options);
    if (!protocol) return std::unexpected(protocol.error());
    if (url_pattern::matches_special_scheme(*protocol)) protocol_matches_special_scheme_ = true;
    return {};
  }

  std::string_view input_;
  std::vector<Token> tokens_;
  UrlPatternInit result_;
  std::size_t component_start_ = 0;
  std::size_t token_index_ = 0;
  std::size_t token_increment_ = 1;
  std::size_t group_depth_ = 0;
  int hostname_ipv6_bracket_depth_ = 0;
  bool protocol_matches_special_scheme_ = false;
  State state_ = State::init;
};

}  // namespace

std::expected<UrlPatternInit, UrlError> UrlPattern::parse_constructor_string(
    std::string_view input) {
  auto tokens = url_pattern::tokenize(input, url_pattern::TokenizePolicy::lenient);
  if (!tokens) return std::unexpected(tokens.error());
  return ConstructorStringParser(input, std::move(*tokens)).run();
}

}  // namespace shell
