#pragma once

namespace vesko {
struct AppCore;
// Starts the uploader's background loop for the life of the process.
void start_background_sync_loop(AppCore& core);
}  // namespace vesko
