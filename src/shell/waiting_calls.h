#pragma once
// Calls from the page that wait for their answer.
//
// The rule: an object of the window system that stands for a waiting call
// (WebKit's handle of the call and the JavaScript context its answer is made
// in) is made, answered and let go on the UI thread only. Every other thread
// knows a waiting call by its number alone and hands the UI thread the answer
// as plain text, which the UI thread gives to the page. Why: WebKit lets its
// own hold on the bridge's JavaScript context go once no message has come for
// a while, so a call that waits longer (a back-office call to a back office
// that does not answer) can hold the last reference to a whole JavaScript
// machine. Let go on a worker, that machine is torn down beside the UI
// thread's own JavaScript work and corrupts the shared heap: the till died
// inside libjavascriptcoregtk ("pas panic: deallocation did fail") minutes
// into such an outage.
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
  // call's respond, which may be called, copied and dropped on any thread: it
  // holds this book and the call's number, nothing of the window system. The
  // answer's text is built on the thread that answers; the UI thread only
  // hands it over and then lets the reply go. A second answer to the same
  // call is dropped.
  std::function<void(CommandResult)> keep(std::unique_ptr<PageReply> reply);

 private:
  // On the UI thread.
  void deliver(std::uint64_t id, std::string text);

  UiThread& ui_;
  // Touched on the UI thread only.
  std::unordered_map<std::uint64_t, std::unique_ptr<PageReply>> replies_;
  std::uint64_t last_id_ = 0;
};

}  // namespace vesko
