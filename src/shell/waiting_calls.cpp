#include "shell/waiting_calls.h"

#include "shell/bridge_message.h"

namespace vesko {

std::function<void(CommandResult)> WaitingCalls::keep(std::unique_ptr<PageReply> reply) {
  const std::uint64_t id = ++last_id_;
  replies_.emplace(id, std::move(reply));
  return [this, id](CommandResult result) {
    ui_.post([this, id, text = answer_text(std::move(result))]() mutable { deliver(id, std::move(text)); });
  };
}

void WaitingCalls::deliver(std::uint64_t id, std::string text) {
  auto it = replies_.find(id);
  if (it == replies_.end()) return;
  // Out of the book before it is answered: nothing the answer sets off can
  // reach it a second time.
  std::unique_ptr<PageReply> reply = std::move(it->second);
  replies_.erase(it);
  reply->give(std::move(text));
}

}  // namespace vesko
