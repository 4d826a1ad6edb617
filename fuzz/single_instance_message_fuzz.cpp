// The hand-over framing. Input: the bytes a peer sends.
//
// Properties: a message that decodes is exactly the encoding of what it decoded to (there is
// one framing per launch, nothing trails it), and it stays within the bounds.
#include "fuzz_input.h"
#include "single_instance_message.h"

using namespace quillory::fuzz;
namespace si = shell::single_instance;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = as_text(data, size);
  auto launch = si::decode(bytes);
  if (!launch) return 0;
  if (launch->arguments.size() > si::max_arguments) broken("at most max_arguments arguments");
  if (si::encode(launch->arguments, launch->cwd) != bytes) {
    broken("a decoded message is the encoding of its launch");
  }
  return 0;
}
