#pragma once
#include <cstdint>
#include <string>

#include "lib/result.h"

namespace vesko {

// An extra web-view window showing one address.
struct WindowRequest {
  std::string label;  // at most one open window per label
  std::string title;
  std::uint32_t width = 0;  // inner size, logical pixels
  std::uint32_t height = 0;
  std::string url;
};

// What the printing commands ask of the window system; the GTK shell provides
// it, tests hand in a fake.
class PrintShell {
 public:
  virtual ~PrintShell() = default;
  // Prints the web view of `window` (the calling window of a command).
  virtual Result<void> print_view(void* window) = 0;
  // Opens the window; an error text when it cannot (also when a window with
  // the same label is open).
  virtual Result<void> open_window(const WindowRequest& request) = 0;
};

}  // namespace vesko
