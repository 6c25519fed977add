// HttpPost through WinINet: HTTPS with the system's certificate checks, no redirects, the
// response body read and dropped. The URL (which usually carries a secret token) never
// appears in a result.
#include <windows.h>
#include <wininet.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/http.h"
#include "platform/win32/win_util.h"

namespace tvc::platform {
namespace {

// Owns one WinINet handle and closes it when the scope ends; copying is deleted so the handle is
// closed at most once. HttpPost clears `h` when the watcher has already closed the session.
struct InetHandle {
  explicit InetHandle(HINTERNET h = nullptr) : h(h) {}
  ~InetHandle() {
    if (h) ::InternetCloseHandle(h);
  }
  InetHandle(const InetHandle&) = delete;
  InetHandle& operator=(const InetHandle&) = delete;
  HINTERNET h;
};

// Reads GetLastError while the message is built, so it is called straight after the failing
// WinINet call.
std::string InetError(const char* what) {
  return std::string(what) + " failed (WinINet error " + std::to_string(::GetLastError()) + ")";
}

struct UrlParts {
  bool https = true;
  std::wstring host, path;
  INTERNET_PORT port = 0;
};

// Splits the URL; a URL without a scheme is sent over HTTPS, other schemes are refused.
bool SplitUrl(const std::string& url, UrlParts* out, std::string* error) {
  std::string full = url.find("://") == std::string::npos ? "https://" + url : url;
  std::wstring w;
  if (!win32::Widen(full, &w)) {
    *error = "the web hook address is not valid text";
    return false;
  }
  URL_COMPONENTSW c{};
  c.dwStructSize = sizeof c;
  // A nonzero length with a null pointer makes InternetCrackUrlW point each component into `w`
  // rather than copy it, and set its real length.
  c.dwHostNameLength = c.dwUrlPathLength = c.dwExtraInfoLength = c.dwSchemeLength = 1;
  if (!::InternetCrackUrlW(w.c_str(), static_cast<DWORD>(w.size()), 0, &c)) {
    *error = "the web hook address cannot be read";
    return false;
  }
  if (c.nScheme != INTERNET_SCHEME_HTTP && c.nScheme != INTERNET_SCHEME_HTTPS) {
    *error = "the web hook address must start with http:// or https://";
    return false;
  }
  out->https = c.nScheme == INTERNET_SCHEME_HTTPS;
  out->host.assign(c.lpszHostName, c.dwHostNameLength);
  out->path.assign(c.lpszUrlPath, c.dwUrlPathLength);
  // The query part is appended to the path, so a token in it still reaches the server.
  out->path.append(c.lpszExtraInfo ? c.lpszExtraInfo : L"", c.dwExtraInfoLength);
  if (out->path.empty()) out->path = L"/";
  // With no port in the URL this is the scheme's default port.
  out->port = c.nPort;
  return true;
}

void SetTimeouts(HINTERNET h, int seconds) {
  // For example, 30 seconds gives 30000 ms for connecting, sending and receiving alike.
  DWORD ms = static_cast<DWORD>(seconds) * 1000;
  for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                       INTERNET_OPTION_RECEIVE_TIMEOUT})
    ::InternetSetOptionW(h, option, &ms, sizeof ms);
}

HttpPostResult Send(HINTERNET session, const UrlParts& url, const HttpPostRequest& req) {
  HttpPostResult r;
  InetHandle connect(::InternetConnectW(session, url.host.c_str(), url.port, nullptr, nullptr,
                                        INTERNET_SERVICE_HTTP, 0, 0));
  // The comma expression stores the message, then returns `r`.
  if (!connect.h) return r.error = InetError("connecting"), r;
  DWORD flags = INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_NO_CACHE_WRITE |
                INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI |
                (url.https ? INTERNET_FLAG_SECURE : 0);
  InetHandle request(::HttpOpenRequestW(connect.h, L"POST", url.path.c_str(), L"HTTP/1.1", nullptr,
                                        nullptr, flags, 0));
  if (!request.h) return r.error = InetError("opening the request"), r;
  std::wstring headers;
  (void)win32::Widen("Content-Type: " + req.contentType + "\r\n", &headers);
  if (!::HttpSendRequestW(request.h, headers.c_str(), static_cast<DWORD>(headers.size()),
                          const_cast<char*>(req.body.data()), static_cast<DWORD>(req.body.size())))
    return r.error = InetError("sending the request"), r;
  DWORD status = 0, len = sizeof status;
  if (!::HttpQueryInfoW(request.h, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &len,
                        nullptr))
    return r.error = InetError("reading the response"), r;
  char buf[4096];
  DWORD got = 0;
  // The body is drained and dropped until end (0 bytes) or a read failure; the status is already
  // known, so a failed read leaves the result unchanged.
  while (::InternetReadFile(request.h, buf, sizeof buf, &got) && got > 0) {
  }
  // Marks that a status arrived, so a later cut by the watcher does not turn it into a timeout.
  r.responded = true;
  r.status = static_cast<int>(status);
  return r;
}

}  // namespace

HttpPostResult HttpPost(const HttpPostRequest& req) {
  HttpPostResult r;
  UrlParts url;
  if (!SplitUrl(req.url, &url, &r.error)) return r;
  InetHandle session(::InternetOpenW(L"tvc", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  if (!session.h) return r.error = InetError("starting WinINet"), r;
  // Zero or negative timeouts become one second.
  int seconds = req.timeoutSeconds < 1 ? 1 : req.timeoutSeconds;
  SetTimeouts(session.h, seconds);
  // WinINet's calls block; a watcher closes the session when the caller gives up or the time
  // is over, which makes the blocked call return at once.
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  std::atomic<bool> cut{false};
  // Every 100 ms the watcher checks the abort flag and the elapsed ticks; 5 seconds allows 50
  // ticks before the session is closed.
  std::thread watcher([&] {
    std::unique_lock<std::mutex> lock(m);
    for (int tenths = 0; !done; ++tenths) {
      if ((req.abort && req.abort->load()) || tenths >= seconds * 10) {
        // Set before the close so the caller knows the session handle is gone.
        cut = true;
        ::InternetCloseHandle(session.h);
        return;
      }
      cv.wait_for(lock, std::chrono::milliseconds(100));
    }
  });
  r = Send(session.h, url, req);
  {
    std::lock_guard<std::mutex> lock(m);
    // Set under the lock so the watcher either sees it at its next check or is woken by
    // notify_all; join makes `cut` final before it is read.
    done = true;
  }
  cv.notify_all();
  watcher.join();
  if (cut) {
    // Keeps the destructor from closing the handle a second time.
    session.h = nullptr;  // already closed by the watcher
    // A status received before the cut is kept; only a missing response is reported as cancelled
    // or timed out.
    if (!r.responded)
      r.error =
          req.abort && req.abort->load() ? "the request was cancelled" : "no response in time";
  }
  return r;
}

}  // namespace tvc::platform
