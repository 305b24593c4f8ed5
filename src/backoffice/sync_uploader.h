#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "db/db_state.h"
#include "lib/json.h"
#include "lib/result.h"
#include "lib/services.h"

namespace vesko {

// The result of one upload run. `synced` counts only the entries that have
// left the queue; one the back office took but the till could not remove is
// counted as failed, since it will be sent again.
struct SyncRunResult {
  std::int64_t failed = 0;
  std::int64_t synced = 0;
  OJson to_json() const { return OJson{{"failed", failed}, {"synced", synced}}; }
};

// A run as the background loop sees it: its result, and whether the back
// office could not be reached at all (every request of the run, the
// credential's renewal included, ended without an answer).
struct SyncRunOutcome {
  Result<SyncRunResult> result = SyncRunResult{};
  bool unreachable = false;
  // The transport's words for the first request that got no answer.
  std::string no_answer;
};

// How the background loop wants a run to go about it.
struct SyncRunOptions {
  // A look for a back office that did not answer last time: the run ends at
  // the first request that gets no answer, sends nothing more and logs
  // nothing of its own. A run whose first request is answered goes on as
  // any run.
  bool knock = false;
  // Called once, as the run's first answer arrives and before the run logs
  // anything about it.
  std::function<void()> on_first_answer;
};

// At most this many of the oldest entries are sent per run.
inline constexpr int kSyncBatchSize = 50;

// One upload run: the oldest entries, one request each, each accepted entry
// deleted. Runs never overlap: a run started while another is sending waits
// for it, then reads its own batch. Takes the DbState lock by itself. An
// accepted entry whose queue row cannot be removed (a full disk) ends the
// run: sending on would only have the back office take entries the till
// keeps sending again.
Result<SyncRunResult> sync_with_server_core(DbState& state, const Services& services);
SyncRunOutcome run_upload(DbState& state, const Services& services, const SyncRunOptions& options = {});

// The whole queue's length (the caller holds the lock).
std::int64_t pending_sync_count(const Db& db);

}  // namespace vesko
