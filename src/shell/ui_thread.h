#pragma once
#include <functional>

namespace vesko {

// The thread that runs the window's event loop, as the other threads reach it.
class UiThread {
 public:
  virtual ~UiThread() = default;
  // Runs `task` on the UI thread at a later turn of its loop, never inside
  // this call, whichever thread makes it. The task owns what it uses.
  virtual void post(std::function<void()> task) = 0;
};

// The UI thread of a GLib program: the one that runs the default main
// context's loop (GTK's main thread).
class MainContextThread final : public UiThread {
 public:
  void post(std::function<void()> task) override;
};

}  // namespace vesko
