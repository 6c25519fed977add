// HttpPost through libcurl.
#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "platform/http.h"

namespace tvc::platform {

namespace {

// curl_global_init is not thread-safe, so call_once runs it exactly once; its result is cached,
// and a failure holds for the rest of the process.
bool GlobalInit() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ok;
}

// The response body is dropped; returning the full count tells curl it was consumed, while a
// smaller count would abort the transfer.
size_t DiscardBody(char*, size_t size, size_t count, void*) {
  return size * count;
}

// A nonzero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK; without an abort flag the
// transfer is never stopped here.
int CheckAbort(void* arg, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* abort = static_cast<const std::atomic<bool>*>(arg);
  return abort && abort->load() ? 1 : 0;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

HttpPostResult HttpPost(const HttpPostRequest& req) {
  HttpPostResult r;
  if (!GlobalInit()) {
    r.error = "the HTTP client cannot be initialised";
    return r;
  }
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) {
    r.error = "the HTTP client cannot be initialised";
    return r;
  }
  CURL* c = curl.get();
  std::string contentType = "Content-Type: " + req.contentType;
  curl_slist* raw = curl_slist_append(nullptr, contentType.c_str());
  // Without this curl holds back bodies over 1 KiB until the server answers "100 Continue",
  // which many hook receivers never do.
  if (raw) raw = curl_slist_append(raw, "Expect:");
  std::unique_ptr<curl_slist, ListDeleter> headers(raw);

  curl_easy_setopt(c, CURLOPT_URL, req.url.c_str());
  // Only http and https URLs are accepted, and a URL without a scheme is taken as https.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_DEFAULT_PROTOCOL, "https");
  curl_easy_setopt(c, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, req.body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // Redirects are not followed, so a 3xx answer is reported as the status.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // The timeout is at least 1 second, because 0 means no timeout to curl.
  curl_easy_setopt(c, CURLOPT_TIMEOUT,
                   static_cast<long>(req.timeoutSeconds < 1 ? 1 : req.timeoutSeconds));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // other threads run; no SIGALRM for timeouts
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, DiscardBody);
  // The transfer-info callback is only called when progress reporting is switched on.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, CheckAbort);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(req.abort));

  CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) {
    // curl_easy_strerror gives a fixed text per code; the detailed error buffer would name
    // the host and could quote the URL.
    r.error = curl_easy_strerror(code);
    return r;
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // Any HTTP answer counts as a response, error statuses included.
  r.responded = true;
  r.status = static_cast<int>(status);
  return r;
}

}  // namespace tvc::platform
