#pragma once
// How the program's heap treats the large blocks of big answers (a catalog's
// JSON text is tens of MiB, built on a worker thread and freed on the UI
// thread once the page has taken it).

namespace vesko {

// Blocks from this size up are mapped for themselves and unmapped when freed.
// glibc starts there too, but raises the bar after the first large free (up
// to 32 MiB), after which every answer's text lands in a thread's arena and
// its pages stay with the program once freed. Call once at start-up, before
// any thread.
void map_large_blocks_apart();

// Hands the free pages of every arena back to the system; for after a large
// answer was dropped.
void give_back_free_memory();

}  // namespace vesko
