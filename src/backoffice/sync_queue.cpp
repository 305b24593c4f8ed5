/*
 * Appends one 'create' row to the upload queue, stamped with the given clock's time, and turns a
 * database exception into an error result that callers can inspect without a try block.
 */
#include "backoffice/sync_queue.h"

namespace vesko {

Result<int> enqueue_sync(const Db& db, const Clock& clock, std::string_view entity_type, std::int64_t entity_id,
                         std::string_view data) {
  try {
    const std::string now = rfc3339(clock.now());
    return db
        .prepare("INSERT INTO sync_queue (action, entity_type, entity_id, data, created_at) VALUES ('create', ?1, ?2, ?3, ?4)")
        .bind_all(entity_type, entity_id, data, now)
        .run();
  } catch (const DbError& e) {
    return err(e.what());
  }
}

}  // namespace vesko
