// A minimal HTTP/1.1 server for tests of the web hook: it listens on 127.0.0.1 on a free
// port, takes one request per connection (headers, then a body of Content-Length bytes),
// records it and answers with a fixed status, or, in silent mode, never answers.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tvc::testing {

struct HttpRequestSeen {
  std::string method, target, version;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

class HttpTestServer {
 public:
  // `status` is the answer's status code; `silent`: accept and read, but never answer.
  explicit HttpTestServer(int status = 200, bool silent = false);
  ~HttpTestServer();  // stops accepting and closes every connection
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  int port() const { return port_; }
  std::string Url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  // Waits up to `timeoutMs` for at least `n` requests; returns those seen so far.
  std::vector<HttpRequestSeen> WaitFor(size_t n, int timeoutMs = 10000);

 private:
  void Serve();
  bool ReadRequest(int fd, HttpRequestSeen* req);

  int status_;
  bool silent_;
  int listenFd_ = -1;
  int stopPipe_[2] = {-1, -1};
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<HttpRequestSeen> requests_;  // guarded by mu_
  std::vector<int> openFds_;               // connections kept open in silent mode
};

// A local port on which nothing listens (bound, then closed), for "unreachable" tests.
int ClosedLocalPort();

}  // namespace tvc::testing
