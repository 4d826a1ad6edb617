// The open-URL payload reader. Input: the event's payload text.
//
// Property: what it takes in is a serialised URL (it parses back to itself).
#include "fuzz_input.h"
#include "shell/url.h"
#include "widget/link_intake.h"

using namespace quillory::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto first = quillory::first_url_of(as_text(data, size));
  if (!first) return 0;
  auto url = shell::Url::parse(*first);
  if (!url || url->href() != *first) broken("the link taken in is a serialised URL", *first);
  return 0;
}
