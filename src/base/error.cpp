#include "base/error.hpp"

namespace velmora {

Error::Error(std::string message)
    : node_(std::make_shared<const Node>(Node{std::move(message), nullptr, std::nullopt})) {}

Error Error::wrap(std::string prefix, const Error& cause) {
  if (!cause) return Error(std::move(prefix));
  prefix.append(cause.message());
  return Error(std::make_shared<const Node>(Node{std::move(prefix), cause.node_, std::nullopt}));
}

Error Error::withStatus(int status, std::string msg) {
  std::string text = msg;
  return Error(std::make_shared<const Node>(
      Node{std::move(text), nullptr, StatusReply{status, std::move(msg)}}));
}

const std::string& Error::message() const {
  static const std::string empty;
  return node_ ? node_->message : empty;
}

bool Error::is(const Error& sentinel) const {
  if (!sentinel.node_) return !node_;
  for (const Node* n = node_.get(); n; n = n->cause.get())
    if (n == sentinel.node_.get()) return true;
  return false;
}

std::optional<StatusReply> Error::statusReply() const {
  for (const Node* n = node_.get(); n; n = n->cause.get())
    if (n->reply) return n->reply;
  return std::nullopt;
}

}  // namespace velmora
