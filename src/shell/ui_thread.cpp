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

// Always a source on the default context, never g_main_context_invoke: that
// runs the task at once in the calling thread whenever no thread holds the
// context, as before the loop starts and after it has ended while workers
// still answer, which would put WebKit's objects in a worker's hands.
void MainContextThread::post(std::function<void()> task) {
  GSource* source = g_idle_source_new();
  // The priority of input events: answers come ahead of drawing, as before.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_task, new Task(std::move(task)), drop_task);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
}

}  // namespace vesko
