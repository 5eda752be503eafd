// The one way every operation of the seam that can fail says so: a Status,
// or a Result<T> that holds either the value or the Status of the failure.
//
// A failure carries an errno value, so that a message can say why (EINVAL
// for a date or time DOS itself refuses, EDOM for a time of day that does
// not exist on a date, ETIMEDOUT for a port that got no character in time,
// EIO where the host gave no reason of its own).  The serial port's
// failures carry besides the BIOS status word that the programs show
// ("Cannot initialize comm port. 0020."), and the clock's a line for the
// user in both languages.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

namespace tkz {

class [[nodiscard]] Status {
 public:
  // Success.
  Status() = default;

  // A failure with errno value `error` (EIO when given 0).
  static Status failed(int error) { return Status(error); }
  // A failure of the serial port with its non-zero BIOS status word.
  static Status port_failed(uint16_t word, int error = EIO) {
    Status s(error);
    s.port_status_ = word;
    return s;
  }
  // A failure with a line for the user, in English and in Japanese (UTF-8;
  // empty: as the English).
  static Status failed(int error, std::string reason, std::string reason_japanese = {}) {
    Status s(error);
    s.reason_ = std::move(reason);
    s.reason_japanese_ = std::move(reason_japanese);
    return s;
  }

  bool ok() const { return error_ == 0; }
  // The errno value of the failure; 0 on success.
  int error() const { return error_; }
  // The port's BIOS status word: 0 on success, non-zero for any failure of
  // a port operation.
  uint16_t port_status() const { return ok() ? 0 : port_status_ != 0 ? port_status_ : 1; }
  // The line for the user, in Japanese when asked and given; empty when the
  // failure has none (say why with error_text(error()) then).
  const std::string& reason(bool japanese = false) const {
    return japanese && !reason_japanese_.empty() ? reason_japanese_ : reason_;
  }

 private:
  explicit Status(int error) : error_(error != 0 ? error : EIO) {}

  int error_ = 0;
  uint16_t port_status_ = 0;
  std::string reason_;
  std::string reason_japanese_;
};

// The Status of a port operation from the BIOS word it gave: ok for 0.
inline Status port_word_status(uint16_t word, int error = EIO) {
  return word == 0 ? Status() : Status::port_failed(word, error);
}

// A value, or the Status of the failure that left none.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: a value converts, as it succeeded
  // A failure; `status` must not be ok().
  Result(Status status) : status_(std::move(status)) {  // NOLINT
    if (status_.ok()) status_ = Status::failed(EIO);
  }

  bool ok() const { return status_.ok(); }
  const Status& status() const { return status_; }
  int error() const { return status_.error(); }
  // The value; only for a result that is ok().  A failure has none: asking
  // it for one is a fault of the caller's, which ends the process here in
  // every build rather than going on with a made-up value.
  T& value() { return checked(); }
  const T& value() const { return const_cast<Result*>(this)->checked(); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

 private:
  T& checked() {
    if (!ok()) {
      std::fputs("tkz: the value of a failed result was asked for\n", stderr);
      std::abort();
    }
    return value_;
  }

  T value_{};
  Status status_;
};

}  // namespace tkz
