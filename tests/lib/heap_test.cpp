#include "lib/heap.h"

#include "shell/bridge_message.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

using namespace vesko;

namespace {

std::size_t resident_bytes() {
  long pages = 0;
  long resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
  std::fclose(f);
  return static_cast<std::size_t>(resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// A catalog-sized answer as the program makes one: written record by record
// on a worker thread (the text grows by doubling, each record a short-lived
// value of its own), then handed over part by part on this thread.
void one_large_answer(std::thread& worker_slot) {
  std::string text;
  worker_slot = std::thread([&text] {
    text = "[";
    for (int i = 0; text.size() < (30u << 20); ++i) {
      if (i) text += ",\n";
      std::string record = R"({"id":)" + std::to_string(i) + R"(,"name":"Samsung szilikon tok )" + std::to_string(i) +
                           R"( fekete","image_url":"https://cdn.vesko.hu/termekek/)" + std::to_string(i) +
                           R"(.jpg","updated_at":"2026-12-01T08:00:00.123+00:00"})";
      text += record;
    }
    text += ']';
  });
  worker_slot.join();
  AnswerParts parts(std::move(text));
  while (parts.next() != ".") {
  }
}

}  // namespace

// The program's memory is flat over many large answers: what one answer
// took is back with the system before the next.
TEST(Heap, LargeAnswersAreGivenBackOnceTaken) {
  map_large_blocks_apart();
  std::thread worker;
  one_large_answer(worker);
  give_back_free_memory();
  const std::size_t before = resident_bytes();
  ASSERT_GT(before, 0u);
  for (int i = 0; i < 10; ++i) {
    one_large_answer(worker);
    give_back_free_memory();
  }
  const std::size_t after = resident_bytes();
  EXPECT_LT(after, before + (10u << 20)) << "before " << (before >> 20) << " MiB, after " << (after >> 20) << " MiB";
}
