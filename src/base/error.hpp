// Errors as values, returned beside results. An empty Error means success.
// A wrapped error keeps its cause, so callers can recognise a shared error
// value (by identity) or an error that carries an HTTP status anywhere in
// the chain.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace velmora {

// What an error that says how to answer a request carries: the HTTP
// status and the reply text, which is also that error's own text.
struct StatusReply {
  int status = 0;
  std::string msg;
};

class Error {
 public:
  Error() = default;
  explicit Error(std::string message);

  // "prefix" + cause's message, keeping cause reachable through is() and
  // statusReply().
  static Error wrap(std::string prefix, const Error& cause);
  // An error whose text `msg` is the reply to send with `status`.
  static Error withStatus(int status, std::string msg);

  explicit operator bool() const { return node_ != nullptr; }
  const std::string& message() const;

  // True when this error or one it wraps is the very value `sentinel`
  // (a copy of it), not merely one with the same text.
  bool is(const Error& sentinel) const;

  // The status reply of this error or of the first error it wraps that
  // carries one, if any.
  std::optional<StatusReply> statusReply() const;

 private:
  struct Node {
    std::string message;
    std::shared_ptr<const Node> cause;
    std::optional<StatusReply> reply;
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
