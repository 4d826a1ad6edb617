#pragma once
// One page call and the responder that answers it exactly once.
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "shell/json.h"
#include "shell/window.h"

namespace shell {

using Bytes = std::vector<std::uint8_t>;
using InvokeBody = std::variant<Json, Bytes>;

namespace detail {
struct CallState;
}

class Responder {
 public:
  explicit Responder(std::shared_ptr<detail::CallState> state) : state_(std::move(state)) {}
  // The first answer wins; later ones are dropped.
  void resolve(Json value) const;
  void reject(std::string message) const;
  bool answered() const;

 private:
  std::shared_ptr<detail::CallState> state_;
};

struct Invoke {
  std::string command;
  InvokeBody body;
  Window window;         // the window that hosts the calling page
  bool local = false;    // the page is the shell's own local content
  std::string page_url;  // the page's current URL
  Responder responder;
};

}  // namespace shell
