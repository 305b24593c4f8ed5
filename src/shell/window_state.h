#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

namespace vesko {

// The saved state of one window: size, position, maximised, visible,
// decorated, full screen.
struct WindowState {
  int width = 0;
  int height = 0;
  std::optional<int> x;
  std::optional<int> y;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
};

// The entry of `label` in the state file; nullopt when the file, the entry or
// its size is missing or unreadable.
std::optional<WindowState> load_window_state(const std::filesystem::path& file, std::string_view label);

// Writes the entry of `label`, keeping the other windows' entries. Returns
// false when the file cannot be written.
bool save_window_state(const std::filesystem::path& file, std::string_view label, const WindowState& state);

// The saved state with the minimum size enforced, or the configured first-start
// state (1280 x 800, no position: centred).
WindowState initial_window_state(const std::optional<WindowState>& saved);

}  // namespace vesko
