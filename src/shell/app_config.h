#pragma once
#include <string_view>

namespace vesko::config {

// The one window of the till and the origin its pages are served from.
inline constexpr std::string_view window_label = "main";
inline constexpr std::string_view window_title = "Vesko POS";
inline constexpr int window_width = 1280;
inline constexpr int window_height = 800;
inline constexpr int window_min_width = 1024;
inline constexpr int window_min_height = 600;

// Pages are served from this custom scheme, registered as secure and
// CORS-enabled so module scripts load from it.
inline constexpr std::string_view app_scheme = "vesko";
inline constexpr std::string_view app_origin = "vesko://localhost";

// The policy every page of the app's origin gets before its script hashes
// are added: the IPC channel and the (disabled) asset protocol keep their
// entries so the front end's connect and image rules read the same everywhere.
inline constexpr std::string_view content_security_policy =
    "default-src 'self'; "
    "connect-src ipc: http://ipc.localhost http: https: ws: wss:; "
    "img-src 'self' asset: http://asset.localhost data: https: http:; "
    "style-src 'self' 'unsafe-inline'";

inline constexpr std::string_view window_state_file = ".window-state.json";

}  // namespace vesko::config
