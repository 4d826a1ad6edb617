#include "http_transfer.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>

namespace shell::updater {
namespace {

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Transfer {
  CURL* curl = nullptr;
  const HttpRequest* request = nullptr;
  const PieceSink* sink = nullptr;
  std::uint64_t received = 0;
  bool checked = false;
  long status = 0;
  bool skipped = false;        // a status outside 2xx: its body is not read
  std::optional<Error> error;  // why the transfer was stopped
};

std::optional<std::uint64_t> content_length(CURL* curl) {
  curl_off_t length = -1;
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
      length < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(length);
}

// Runs inside libcurl: nothing may throw through it; returning less than given aborts.
std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  const auto limit = transfer.request->max_body;
  try {
    const auto total = content_length(transfer.curl);
    if (!transfer.checked) {
      // The first piece of the final answer's body, after its headers.
      transfer.checked = true;
      curl_easy_getinfo(transfer.curl, CURLINFO_RESPONSE_CODE, &transfer.status);
      if (transfer.status < 200 || transfer.status > 299) {
        transfer.skipped = true;
        return 0;
      }
      if (total && *total > limit) {
        transfer.error = Error{"the response announces more than the limit of " +
                               std::to_string(limit) + " bytes (" + std::to_string(*total) + ")"};
        return 0;
      }
    }
    if (length > limit - transfer.received) {
      transfer.error =
          Error{"the response grew past the limit of " + std::to_string(limit) + " bytes"};
      return 0;
    }
    transfer.received += length;
    if (auto taken = (*transfer.sink)(
            std::span(reinterpret_cast<const std::uint8_t*>(data), length), total);
        !taken) {
      transfer.error = taken.error();
      return 0;
    }
  } catch (const std::exception& e) {
    transfer.error = Error{std::string("the response could not be stored: ") + e.what()};
    return 0;
  }
  return length;
}

constexpr const char* user_agent = "quillory-updater/" QUILLORY_UPDATER_VERSION;

}  // namespace

bool initialize_transfers() { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }

Result<long> perform_get(const HttpRequest& request, const PieceSink& sink) {
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return fail("libcurl could not create a request");
  const auto accept = "Accept: " + request.accept;
  std::unique_ptr<curl_slist, CurlDeleter> headers(curl_slist_append(nullptr, accept.c_str()));
  if (!headers) return fail("libcurl could not create a request");

  Transfer transfer;
  transfer.curl = curl.get();
  transfer.request = &request;
  transfer.sink = &sink;
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, user_agent);
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, request.protocols.c_str());
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, request.protocols.c_str());
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // libcurl uses its built-in CA bundle path; the OpenSSL variable for another one is
  // honoured here so that a deployment (or a test) can name its own trust store.
  if (const char* ca_file = std::getenv("SSL_CERT_FILE"); ca_file && *ca_file) {
    curl_easy_setopt(c, CURLOPT_CAINFO, ca_file);
  }
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);

  const CURLcode result = curl_easy_perform(c);
  if (transfer.error) return std::unexpected(*transfer.error);
  if (transfer.skipped) return transfer.status;
  if (result != CURLE_OK) {
    return fail(std::string("request failed: ") +
                (error_text[0] != '\0' ? error_text : curl_easy_strerror(result)));
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace shell::updater
