// One HTTP POST request: the web hook of a finish action.
//
// The URL of a web hook usually carries a secret token, so nothing here ever puts it into a
// result, an error text or a trace: failures are described by the HTTP client's own error
// text alone.
//
// Threads: HttpPost may be called from any thread, also from several at once.
#pragma once

#include <atomic>
#include <string>

namespace tvc::platform {

struct HttpPostRequest {
  // "http://..." or "https://..."; a URL without a scheme is sent over HTTPS. Other schemes
  // are refused.
  std::string url;
  std::string contentType;  // value of the "Content-Type" header
  std::string body;
  // Limit for the whole request, connecting included. At least 1.
  int timeoutSeconds = 30;
  // When set and it becomes true, the request is given up within about a second.
  const std::atomic<bool>* abort = nullptr;
};

struct HttpPostResult {
  // True when a response arrived (whatever its status); false when the request could not be
  // sent or no response came in time.
  bool responded = false;
  int status = 0;     // HTTP status code of the response
  std::string error;  // why there is no response; never holds the URL
};

// Sends `req.body` with method POST over HTTP/1.1, with certificate and host name
// verification for HTTPS, without following redirects. The response body is read and
// discarded.
HttpPostResult HttpPost(const HttpPostRequest& req);

}  // namespace tvc::platform
