/*
 * Runs a test HTTP server on a loopback port. A background thread polls the listening socket
 * together with the read end of a pipe, reads one request per accepted connection, stores it under
 * the mutex and wakes `WaitFor`. It then either answers and closes the connection, or keeps it
 * open in silent mode. The destructor writes a byte into the pipe to end that loop, joins the
 * thread, and only then closes the descriptors the thread was using.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "tests/helpers/http_test_server.h"

namespace tvc::testing {

namespace {

// Port 0 lets the kernel choose a free port, and getsockname reads back the one it picked; on any
// failure the socket is closed, -1 is returned and `*port` is left unchanged.
int ListenLocal(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(a.sin_port);
  return fd;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  // Strips spaces and tabs in front and spaces, tabs and carriage returns at the end, so "
  // text/plain\r" becomes "text/plain"; an all-blank value gives an empty string.
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

}  // namespace

HttpTestServer::HttpTestServer(int status, bool silent) : status_(status), silent_(silent) {
  listenFd_ = ListenLocal(&port_);
  // Without a listener or a stop pipe the tests cannot run, so the process aborts instead of
  // reporting.
  if (listenFd_ < 0 || pipe(stopPipe_) != 0) std::abort();
  // The thread starts last because `Serve` reads `listenFd_` and `stopPipe_` right away.
  thread_ = std::thread([this] { Serve(); });
}

HttpTestServer::~HttpTestServer() {
  (void)!write(stopPipe_[1], "x", 1);
  // `Serve` may still poll `listenFd_` and append to `openFds_` until it returns, so the join must
  // come before any close.
  thread_.join();
  for (int fd : openFds_) close(fd);
  close(listenFd_);
  close(stopPipe_[0]);
  close(stopPipe_[1]);
}

void HttpTestServer::Serve() {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    // The stop byte is checked before accepting, so a connection still waiting is never accepted
    // once the destructor has signalled.
    if (fds[1].revents) return;
    int c = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    HttpRequestSeen req;
    // A request that times out or breaks off is not recorded, but its connection is still
    // answered, or kept open in silent mode.
    bool ok = ReadRequest(c, &req);
    if (ok) {
      std::lock_guard<std::mutex> lock(mu_);
      requests_.push_back(std::move(req));
      cv_.notify_all();
    }
    if (silent_) {
      // `openFds_` is used only by this thread, and by the destructor after the join, so it needs
      // no lock.
      openFds_.push_back(c);  // the client waits for an answer that never comes
      continue;
    }
    std::string answer = "HTTP/1.1 " + std::to_string(status_) +
                         " Status\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    (void)!write(c, answer.data(), answer.size());
    close(c);
  }
}

bool HttpTestServer::ReadRequest(int fd, HttpRequestSeen* req) {
  std::string data;
  char buf[4096];
  size_t headerEnd = std::string::npos;
  size_t need = 0;
  for (;;) {
    // Stops once the headers plus `need` body bytes are in; the 4 skips the blank line, so with
    // headerEnd 100 and Content-Length 5 it waits for 109 bytes.
    if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + need) break;
    pollfd p = {fd, POLLIN, 0};
    // Each read waits at most five seconds; a client that stalls makes the request count as
    // failed.
    if (poll(&p, 1, 5000) <= 0) return false;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) return false;
    data.append(buf, static_cast<size_t>(n));
    // The headers are parsed only once, the first time "\r\n\r\n" appears in the data read so far.
    if (headerEnd == std::string::npos &&
        (headerEnd = data.find("\r\n\r\n")) != std::string::npos) {
      size_t pos = 0, lineEnd = data.find("\r\n");
      std::string first = data.substr(0, lineEnd);
      // The request line is split at its first and last space, so "POST /hook HTTP/1.1" gives
      // POST, /hook and HTTP/1.1.
      size_t s1 = first.find(' '), s2 = first.rfind(' ');
      req->method = first.substr(0, s1);
      req->target = first.substr(s1 + 1, s2 - s1 - 1);
      req->version = first.substr(s2 + 1);
      pos = lineEnd + 2;
      // Lines without a colon are skipped; a repeated header name keeps its last value.
      while (pos < headerEnd) {
        size_t e = data.find("\r\n", pos);
        std::string line = data.substr(pos, e - pos);
        size_t colon = line.find(':');
        if (colon != std::string::npos)
          req->headers[Lower(line.substr(0, colon))] = Trim(line.substr(colon + 1));
        pos = e + 2;
      }
      auto cl = req->headers.find("content-length");
      need = cl == req->headers.end() ? 0 : std::strtoul(cl->second.c_str(), nullptr, 10);
    }
  }
  // Bytes read beyond the declared length are dropped.
  req->body = data.substr(headerEnd + 4, need);
  return true;
}

std::vector<HttpRequestSeen> HttpTestServer::WaitFor(size_t n, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mu_);
  // On timeout it still returns whatever has arrived, copied under the lock, so callers check the
  // size themselves.
  cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return requests_.size() >= n; });
  return requests_;
}

int ClosedLocalPort() {
  int port = 0;
  // The port was free a moment ago and nothing listens on it once the socket is closed.
  int fd = ListenLocal(&port);
  if (fd >= 0) close(fd);
  return port;
}

}  // namespace tvc::testing
