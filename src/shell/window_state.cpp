/*
 * Keeps window states in one JSON file, an object with an entry for each window label. Loading
 * checks an entry field by field; saving reads the whole object, replaces one entry and writes
 * everything back. The start state is worked out without the file, from whatever loading gave.
 */
#include "shell/window_state.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "lib/json.h"
#include "shell/app_config.h"

namespace vesko {

namespace fs = std::filesystem;

namespace {
Json read_json(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return Json::object();
  std::ostringstream ss;
  ss << in.rdbuf();
  // With exceptions off, bad JSON gives a discarded value, which is no object, so it ends as an
  // empty object just as a missing file does.
  Json j = Json::parse(ss.str(), nullptr, false);
  return j.is_object() ? j : Json::object();
}
}  // namespace

std::optional<WindowState> load_window_state(const fs::path& file, std::string_view label) {
  Json all = read_json(file);
  auto it = all.find(std::string(label));
  if (it == all.end() || !it->is_object()) return std::nullopt;
  const Json& e = *it;
  auto integer = [&](const char* k) -> std::optional<int> {
    auto f = e.find(k);
    if (f == e.end() || !f->is_number_integer()) return std::nullopt;
    return f->get<int>();
  };
  auto flag = [&](const char* k, bool dflt) {
    auto f = e.find(k);
    return f != e.end() && f->is_boolean() ? f->get<bool>() : dflt;
  };
  auto w = integer("width"), h = integer("height");
  // Without a positive size the whole entry counts as absent; the other fields have fallbacks.
  if (!w || !h || *w <= 0 || *h <= 0) return std::nullopt;
  WindowState s;
  s.width = *w;
  s.height = *h;
  s.x = integer("x");
  s.y = integer("y");
  // A position counts only as a pair: x = 40 without y leaves both empty.
  if (!s.x || !s.y) s.x = s.y = std::nullopt;
  s.maximized = flag("maximized", false);
  s.visible = flag("visible", true);
  s.decorated = flag("decorated", true);
  s.fullscreen = flag("fullscreen", false);
  return s;
}

bool save_window_state(const fs::path& file, std::string_view label, const WindowState& s) {
  Json all = read_json(file);
  Json e = Json::object();
  e["width"] = s.width;
  e["height"] = s.height;
  if (s.x && s.y) {
    e["x"] = *s.x;
    e["y"] = *s.y;
  }
  e["maximized"] = s.maximized;
  e["visible"] = s.visible;
  e["decorated"] = s.decorated;
  e["fullscreen"] = s.fullscreen;
  all[std::string(label)] = e;
  // The result of making the directory is not looked at: if it is still missing, opening the
  // temporary file fails and gives false.
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  // Write beside and rename, so a crash mid-write never leaves half a file.
  fs::path tmp = file;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    if (!out) return false;
    out << all.dump(2);
    if (!out.good()) return false;
  }
  fs::rename(tmp, file, ec);
  return !ec;
}

WindowState initial_window_state(const std::optional<WindowState>& saved) {
  WindowState s;
  if (saved) s = *saved;
  else {
    s.width = config::window_width;
    s.height = config::window_height;
  }
  // Loading accepts any positive size, so a saved width of 1 is raised to the minimum here.
  s.width = std::max(s.width, config::window_min_width);
  s.height = std::max(s.height, config::window_min_height);
  return s;
}

}  // namespace vesko
