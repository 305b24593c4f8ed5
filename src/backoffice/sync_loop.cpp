#include "backoffice/sync_loop.h"

#include "lib/app.h"

namespace vesko {

void start_background_sync_loop(AppCore&) {
  // The uploader is not built yet; nothing to drain.
}

}  // namespace vesko
