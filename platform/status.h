// Result types of every fallible platform operation.
//
// A failed operation keeps the native error number (errno on POSIX, the Win32 code on Windows)
// beside a short context, because the engine's reports show both: "CreateFile(Permission
// denied13) : /dst/a.txt". Nothing in the platform layer throws.
#pragma once

#include <string>
#include <utility>

namespace tvc {

class [[nodiscard]] Status {
 public:
  Status() = default;  // success
  static Status Ok() { return Status(); }
  static Status Error(int code, std::string context = {}) {
    Status s;
    s.code_ = code == 0 ? -1 : code;
    s.context_ = std::move(context);
    return s;
  }

  bool ok() const { return code_ == 0; }
  explicit operator bool() const { return ok(); }
  // Native error number; 0 on success, -1 when the failure had no system error number.
  int code() const { return code_; }
  const std::string& context() const { return context_; }
  // "context: system text (code)" for traces and tests; user messages use ConfirmErr's shape.
  std::string ToString() const;

 private:
  int code_ = 0;
  std::string context_;
};

// A value or the Status that explains why there is none.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)), ok_(true) {}  // NOLINT: implicit by design
  Result(Status status) : status_(std::move(status)) {}     // NOLINT: implicit by design

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  const Status& status() const { return status_; }
  T& value() & { return value_; }
  const T& value() const& { return value_; }
  T&& value() && { return std::move(value_); }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }
  T& operator*() { return value_; }

 private:
  T value_{};
  Status status_;
  bool ok_ = false;
};

}  // namespace tvc
