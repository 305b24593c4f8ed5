#include "shell/ui_thread.h"

#include <glib.h>

namespace vesko {

namespace {
using Task = std::function<void()>;

gboolean run_task(gpointer data) {
  (*static_cast<Task*>(data))();
  return G_SOURCE_REMOVE;
}

void drop_task(gpointer data) { delete static_cast<Task*>(data); }
}  // namespace

void MainContextThread::post(std::function<void()> task) {
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_task, new Task(std::move(task)), drop_task);
}

}  // namespace vesko
