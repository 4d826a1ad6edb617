#include "http.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>

namespace shell::updater {
namespace {

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct Transfer {
  CURL* curl = nullptr;
  const HttpRequest* request = nullptr;
  const BodySink* sink = nullptr;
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
    if (auto taken =
            (*transfer.sink)(std::span(reinterpret_cast<const std::uint8_t*>(data), length));
        !taken) {
      transfer.error = taken.error();
      return 0;
    }
    if (transfer.request->on_chunk) transfer.request->on_chunk(length, total);
  } catch (const std::exception& e) {
    transfer.error = Error{std::string("the response could not be stored: ") + e.what()};
    return 0;
  }
  return length;
}

}  // namespace

std::string user_agent() { return "quillory-updater/" QUILLORY_UPDATER_VERSION; }

bool initialize_http() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    // The process may exit while an update request runs on a worker thread; OpenSSL's exit
    // handler would then free its locks under that request. Without the handler, nothing of
    // TLS is torn down at exit.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  });
  return ready;
}

Result<long> http_get(const HttpRequest& request, const BodySink& sink) {
  if (!initialize_http()) return fail("libcurl could not be initialised");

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
  const auto agent = user_agent();
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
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

Result<HttpResponse> http_get(const HttpRequest& request) {
  HttpResponse response;
  auto status = http_get(request, [&](std::span<const std::uint8_t> piece) -> Result<void> {
    response.body.insert(response.body.end(), piece.begin(), piece.end());
    return {};
  });
  if (!status) return std::unexpected(status.error());
  response.status = *status;
  return response;
}

}  // namespace shell::updater
