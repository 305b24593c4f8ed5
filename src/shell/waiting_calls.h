#pragma once
// Calls from the page that wait for their answer.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "shell/command_table.h"
#include "shell/ui_thread.h"

namespace vesko {

// One waiting call's way back to the page.
class PageReply {
 public:
  virtual ~PageReply() = default;
  // Hands the answer (answer_text's form) to the page; on the UI thread.
  virtual void give(std::string text) = 0;
};

class WaitingCalls {
 public:
  explicit WaitingCalls(UiThread& ui) : ui_(ui) {}
  WaitingCalls(const WaitingCalls&) = delete;
  WaitingCalls& operator=(const WaitingCalls&) = delete;

  // On the UI thread: keeps `reply` until its call is answered and gives the
  // call's respond, which may be called, copied and dropped on any thread.
  // The answer's text is built on the thread that answers; the UI thread only
  // hands it over. A second answer to the same call is dropped.
  std::function<void(CommandResult)> keep(std::unique_ptr<PageReply> reply);

 private:
  UiThread& ui_;
};

}  // namespace vesko
