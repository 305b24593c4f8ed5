#include "shell/waiting_calls.h"

#include "shell/bridge_message.h"

namespace vesko {

std::function<void(CommandResult)> WaitingCalls::keep(std::unique_ptr<PageReply> reply) {
  std::shared_ptr<PageReply> shared(std::move(reply));
  return [this, shared](CommandResult result) {
    std::string text = answer_text(std::move(result));
    ui_.post([shared, text = std::move(text)]() mutable { shared->give(std::move(text)); });
  };
}

}  // namespace vesko
