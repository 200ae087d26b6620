// Errors as values, returned beside results. An empty Error means success.
// A wrapped error keeps its cause, so callers can recognise a shared error
// value (by identity) or a capture error (by kind) anywhere in the chain.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace velmora {

// The error of a camera operation: the HTTP status to answer with and the
// reply text, which is also the error's text.
struct captureError {
  int status = 0;
  std::string msg;
};

class Error {
 public:
  Error() = default;
  explicit Error(std::string message);

  // "prefix" + cause's message, keeping cause reachable through is()/capture().
  static Error wrap(std::string prefix, const Error& cause);
  static Error capture(int status, std::string msg);

  explicit operator bool() const { return node_ != nullptr; }
  const std::string& message() const;

  // True when this error or one it wraps is the very value `sentinel`
  // (a copy of it), not merely one with the same text.
  bool is(const Error& sentinel) const;

  // The capture error this error is or wraps, if any.
  std::optional<captureError> asCapture() const;

 private:
  struct Node {
    std::string message;
    std::shared_ptr<const Node> cause;
    std::optional<captureError> capture;
  };
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  std::shared_ptr<const Node> node_;
};

// A result or an error, for functions that return both.
template <typename T>
struct Result {
  T value{};
  Error err;
};

}  // namespace velmora
