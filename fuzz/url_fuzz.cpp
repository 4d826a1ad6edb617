// The URL parser: whatever it accepts serialises to a text that parses back to the same URL
// with the same serialisation. Input: "input" or "input\0base".
#include <optional>
#include <string>

#include "fuzz_input.h"
#include "shell/url.h"

using namespace quillory::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parts = fields(as_text(data, size));
  std::optional<shell::Url> base;
  if (parts.size() > 1) {
    auto parsed_base = shell::Url::parse(parts[1]);
    if (!parsed_base) return 0;
    base = std::move(*parsed_base);
  }
  auto url = shell::Url::parse(parts[0], base ? &*base : nullptr);
  if (!url) return 0;

  const auto href = url->href();
  auto again = shell::Url::parse(href);
  if (!again) broken("the serialisation of a parsed URL parses", href, again.error().message);
  if (again->href() != href) broken("parse(href) serialises to href", href, again->href());
  if (*again != *url) broken("parse(href) is the same URL record", href);

  // The getters and the record's query and fragment make up the serialisation.
  auto rebuilt = url->protocol();
  if (url->host_serialized) {
    rebuilt += "//";
    if (!url->user.empty() || !url->pass.empty()) {
      rebuilt += url->username();
      if (!url->pass.empty()) rebuilt += ":" + url->password();
      rebuilt += "@";
    }
    rebuilt += url->host();
  } else if (!url->opaque_path && url->pathname().starts_with("//")) {
    rebuilt += "/.";  // keeps such a path from reading as a host
  }
  rebuilt += url->pathname();
  if (url->query) rebuilt += "?" + *url->query;
  if (url->fragment) rebuilt += "#" + *url->fragment;
  if (rebuilt != href) broken("the getters compose href", href, rebuilt);
  (void)url->origin();
  return 0;
}
