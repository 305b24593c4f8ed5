/*
 * Follows a command call from its name to its answer: the lookup in the table, the decoding of its
 * arguments, the run on a worker and the text that comes back. Most tests go through test::call
 * with the fixture's table and database; the ones about threads hand a CommandCall to
 * command_dispatcher and wait for its respond callback. Error texts are compared whole, because
 * the page receives them as they are. Decoding comes before the handler, so a call with bad
 * arguments touches neither the database nor its lock.
 */
#include "shell/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>

#include "db/db_state.h"
#include "shell/worker_pool.h"
#include "backoffice/backoffice_fixture.h"
#include "support/small_disk.h"
#include "support/test_db.h"

using namespace vesko;

namespace {

// GoogleTest builds the fixture anew for each test, so a setting saved in one test is not there in
// the next.
class DispatcherTest : public ::testing::Test {
 protected:
  CommandTable table = build_command_table();
  test::TestDb t;

  // The arguments are given as JSON text, as the page would write them.
  CommandResult run(const std::string& name, const std::string& args) {
    return test::call(table, t.context(), name, args);
  }
};

TEST_F(DispatcherTest, TableHoldsEveryCommandOnceWithTheWindowsPrintingOnesOnTheUiThread) {
  // The printing commands that wait for the print system run on the workers.
  const std::set<std::string_view> print_system{"list_system_printers", "configure_printer_label_size",
                                                "print_label_direct"};
  // The totals are fixed on purpose: adding or removing a command means changing this number, the
  // one for the names and the count of its subsystem below.
  EXPECT_EQ(table.size(), 85u);
  // A name used twice would be held once, so 85 names out of 85 rows prove that none repeats. The
  // views point into the fixture's table, which outlives this set.
  std::set<std::string_view> names;
  std::map<int, int> per_subsystem;
  for (const auto& row : table.rows()) {
    names.insert(row.name);
    per_subsystem[row.subsystem]++;
    // This works in both directions: a printing command missing from the list above must be on the
    // UI thread, and a command of another subsystem must not be.
    EXPECT_EQ(row.mode == Mode::UiThread, row.subsystem == 4 && !print_system.count(row.name)) << row.name;
    EXPECT_GE(row.name.size(), 9u) << row.name;
    EXPECT_LE(row.name.size(), 28u) << row.name;
  }
  EXPECT_EQ(names.size(), 85u);
  const std::map<int, int> expected{{1, 3}, {2, 7}, {3, 19}, {4, 7}, {5, 14}, {6, 18}, {7, 15}, {8, 2}};
  // The whole maps are compared, so a row under a new subsystem number fails as well.
  EXPECT_EQ(per_subsystem, expected);
}

TEST_F(DispatcherTest, NamesMatchExactly) {
  // Wrong case, a space at either end and a missing last letter must all miss. The last two names,
  // of 1 and 39 characters, lie outside the 9 to 28 that the table's names keep to.
  for (const char* name : {"Get_setting", "get_setting ", " get_setting", "GET_SETTING", "get_settin", "x",
                           "a_name_that_is_far_too_long_to_be_known"}) {
    EXPECT_EQ(table.find(name), nullptr) << name;
  }
  // Shows that the lookup does find the right spelling, so the misses above mean something.
  EXPECT_NE(table.find("get_setting"), nullptr);
  // The empty arguments would be refused for get_setting too; the answer speaks of the name
  // because the lookup comes first.
  auto r = run("Get_setting", "{}");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Command Get_setting not found");
}

// One call and its outcome; args is JSON text that the test parses before decoding.
struct DecodeCase {
  const char* command;
  const char* args;
  const char* error;  // nullptr: decoding succeeds
};

class DecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, DecodesOrRefusesWithTheExactText) {
  const auto table = build_command_table();
  const auto& c = GetParam();
  const CommandSpec* spec = table.find(c.command);
  ASSERT_NE(spec, nullptr);
  // Only the decoder runs here, so the call needs no respond callback, and no database is
  // involved.
  CommandCall call;
  call.name = c.command;
  call.args = Json::parse(c.args);
  auto r = decode_args(*spec, call);
  if (c.error) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  } else {
    EXPECT_TRUE(r.ok()) << r.error();
  }
}

// A missing key and a null are refused with different texts when the argument is required, and
// both are accepted when it is optional. Numbers are not rounded: 2.5 is no i64, though the whole
// number 20000 will do for an f64. 18446744073709551615 is a whole number above the i64 maximum of
// 9223372036854775807, so the refusal says invalid value, not invalid type; 256 for a byte is
// treated the same way. In a list, the refusal names the element at fault. A record may also come
// as a list, as in create_customer.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DecodeTest,
    ::testing::Values(
        DecodeCase{"get_setting", "{}",
                   "invalid args `key` for command `get_setting`: command get_setting missing required key key"},
        DecodeCase{"get_setting", R"({"key": null})",
                   "invalid args `key` for command `get_setting`: invalid type: null, expected a string"},
        DecodeCase{"get_setting", R"({"key": 5})",
                   "invalid args `key` for command `get_setting`: invalid type: integer `5`, expected a string"},
        DecodeCase{"get_setting", R"({"key": "a", "value": "extra keys are ignored"})", nullptr},
        DecodeCase{"save_setting", R"({"key": "a"})",
                   "invalid args `value` for command `save_setting`: command save_setting missing required key value"},
        DecodeCase{"get_shift_summary", "{}", nullptr},
        DecodeCase{"get_shift_summary", R"({"shiftPid": null})", nullptr},
        DecodeCase{"close_shift", R"({"shiftPid": "p", "closingCashCounted": 1, "cardTerminalTotal": null})", nullptr},
        DecodeCase{"adjust_inventory", R"({"productId": 1, "quantityChange": 2.5})",
                   "invalid args `quantityChange` for command `adjust_inventory`: invalid type: floating point `2.5`, "
                   "expected i64"},
        DecodeCase{"adjust_inventory", R"({"productId": 18446744073709551615, "quantityChange": 1})",
                   "invalid args `productId` for command `adjust_inventory`: invalid value: integer "
                   "`18446744073709551615`, expected i64"},
        DecodeCase{"open_shift", R"({"openingCash": 20000, "cashierName": "Anna"})", nullptr},
        DecodeCase{"open_shift", R"({"openingCash": "20000", "cashierName": "Anna"})",
                   "invalid args `openingCash` for command `open_shift`: invalid type: string \"20000\", expected f64"},
        DecodeCase{"fetch_notifications", R"({"unreadOnly": 1})",
                   "invalid args `unreadOnly` for command `fetch_notifications`: invalid type: integer `1`, expected a "
                   "boolean"},
        DecodeCase{"get_stock_levels", R"({"variantIds": [1, 2, 3]})", nullptr},
        DecodeCase{"get_stock_levels", R"({"variantIds": [1, "2"]})",
                   "invalid args `variantIds` for command `get_stock_levels`: invalid type: string \"2\", expected i64"},
        DecodeCase{"save_and_open_pdf", R"({"bytes": [0, 37, 255], "filename": "a.pdf"})", nullptr},
        DecodeCase{"save_and_open_pdf", R"({"bytes": [0, 256], "filename": "a.pdf"})",
                   "invalid args `bytes` for command `save_and_open_pdf`: invalid value: integer `256`, expected u8"},
        DecodeCase{"create_order", R"({"order": "ORD-1"})",
                   "invalid args `order` for command `create_order`: invalid type: string \"ORD-1\", expected a map"},
        DecodeCase{"create_customer", R"({"customer": ["Kiss Anna", "", "", ""]})", nullptr},
        DecodeCase{"create_repair", R"({"payload": [1, "any", null]})", nullptr},
        DecodeCase{"get_products", R"({"whatever": true})", nullptr}));

TEST_F(DispatcherTest, BytesPayloadIsRefusedForACommandWithArguments) {
  const CommandSpec* spec = table.find("get_setting");
  CommandCall call;
  call.name = "get_setting";
  // The flag alone decides: args stays empty, yet the text speaks of the bytes payload and not of
  // a missing key.
  call.bytes_payload = true;
  auto r = decode_args(*spec, call);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "invalid args `key` for command `get_setting`: command get_setting expected a value for key key but the "
            "IPC call used a bytes payload");
}

TEST_F(DispatcherTest, DecodingFailureNeverTakesTheDatabaseLock) {
  auto held = t.state->lock();  // a command that tried to lock would hang
  // The call runs on a thread of its own, since this one keeps holding the lock. The missing key
  // ends it in the decoder, before the handler that would need the database.
  auto f = std::async(std::launch::async, [&] { return run("get_setting", "{}"); });
  ASSERT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(f.get().ok());
}

TEST_F(DispatcherTest, UnbuiltCommandsDecodeThenAnswerThePlaceholderText) {
  // A table of its own: which real commands are still unbuilt changes as they land.
  CommandTable own;
  own.add(placeholder("lookup_catalog_barcode", 3, Mode::Async, {{"barcode", ArgKind::Text}}));
  auto r = test::call(own, t.context(), "lookup_catalog_barcode", R"({"barcode": "123"})");
  // With good arguments a placeholder still answers with an error, never with an empty success
  // that the page could take for a result.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Még nem elérhető: lookup_catalog_barcode");
  auto bad = test::call(own, t.context(), "lookup_catalog_barcode", "{}");
  ASSERT_FALSE(bad.ok());
  // The arguments are checked before the placeholder answers, so a wrong call is reported as wrong
  // even while the command is unbuilt.
  EXPECT_NE(bad.error().find("missing required key barcode"), std::string::npos);
}

TEST_F(DispatcherTest, AsyncCallsRunOnThePoolAndUnknownNamesAreNotAnswered) {
  WorkerPool pool(2, 8);
  // The answers arrive on a worker thread; the promises carry them back to the test, which waits
  // on their futures.
  std::promise<CommandResult> saved, read;
  CommandCall save;
  save.name = "save_setting";
  save.args = Json{{"key", "printer_name"}, {"value", "Zebra"}};
  save.respond = [&](CommandResult r) { saved.set_value(std::move(r)); };
  ASSERT_TRUE(command_dispatcher(table, t.context(), pool, std::move(save)));
  // The save must be finished before the read is sent, or the read could run first on another
  // worker and find no value.
  ASSERT_TRUE(saved.get_future().get().ok());

  CommandCall get;
  get.name = "get_setting";
  get.args = Json{{"key", "printer_name"}};
  get.respond = [&](CommandResult r) { read.set_value(std::move(r)); };
  ASSERT_TRUE(command_dispatcher(table, t.context(), pool, std::move(get)));
  auto r = read.get_future().get();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), "Zebra");

  std::atomic<bool> answered{false};
  CommandCall unknown;
  unknown.name = "no_such_command";
  unknown.respond = [&](CommandResult) { answered = true; };
  // False means that the name is unknown and respond will not be called; answering is then up to
  // the caller, with unknown_command_text.
  EXPECT_FALSE(command_dispatcher(table, t.context(), pool, std::move(unknown)));
  // Without this wait, an answer still on its way from a worker would come after the check and go
  // unnoticed.
  pool.wait_idle();
  EXPECT_FALSE(answered);
  EXPECT_EQ(unknown_command_text("no_such_command"), "Command no_such_command not found");
}

TEST_F(DispatcherTest, ASlowCommandDoesNotHoldUpALocalOne) {
  // A command that waits (as on a back-office request) without the lock must
  // not keep another call from being answered.
  CommandTable slow_table;
  std::promise<void> release;
  // A shared future can be copied into the handler, which then stands still until the test sets
  // the promise.
  auto released = release.get_future().share();
  slow_table.add({"slow_command", 2, Mode::Async, {}, [released](CommandContext&, const Args&) -> CommandResult {
                    released.wait();
                    return OJson("slow");
                  }});
  slow_table.add({"fast_command", 1, Mode::Async, {}, [](CommandContext& ctx, const Args&) -> CommandResult {
                    // Taking the lock proves that the waiting command does not hold it.
                    auto db = ctx.state->lock();
                    return OJson("fast");
                  }});
  WorkerPool pool(1, 4);
  std::promise<CommandResult> slow_done, fast_done;
  CommandCall slow{"slow_command"};
  slow.respond = [&](CommandResult r) { slow_done.set_value(std::move(r)); };
  CommandCall fast{"fast_command"};
  fast.respond = [&](CommandResult r) { fast_done.set_value(std::move(r)); };
  // The slow call goes in first, so the fast one is sent while the other is still unanswered.
  ASSERT_TRUE(command_dispatcher(slow_table, t.context(), pool, std::move(slow)));
  ASSERT_TRUE(command_dispatcher(slow_table, t.context(), pool, std::move(fast)));
  auto ff = fast_done.get_future();
  ASSERT_EQ(ff.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(ff.get().value(), "fast");
  // The slow command is let go only after the fast answer has been read, so that answer cannot
  // have waited for it.
  release.set_value();
  EXPECT_EQ(slow_done.get_future().get().value(), "slow");
}

// A refusal names the value it refuses, but only its beginning: a megabyte
// sent by mistake must not come back whole on the screen and in the log.
TEST_F(DispatcherTest, ARefusalQuotesAtMost80CharactersOfTheValue) {
  const std::string megabyte(1'000'000, 'x');
  const std::string cut = std::string(80, 'x') + "…";
  std::string accented;
  // Each "ő" is two bytes in UTF-8, so this text has 300,000 characters in 600,000 bytes. The
  // expected cut keeps 80 characters, which is 160 bytes; a limit counted in bytes would stop
  // after 40 of them.
  for (int i = 0; i < 300'000; ++i) accented += "ő";
  std::string accented_cut;
  for (int i = 0; i < 80; ++i) accented_cut += "ő";
  accented_cut += "…";
  // A four-byte character that ends exactly at the 80th character stays whole.
  const std::string emoji = std::string(79, 'a') + "😀" + std::string(1000, 'b');
  const Json long_pid_list = Json(std::vector<int>(200'000, 1));
  // A value that is no text is quoted as its JSON, "[1,1,1" and so on. That is plain ASCII, so 80
  // bytes are 80 characters here.
  const std::string list_cut = long_pid_list.dump().substr(0, 80) + "…";

  Json payment = {{"subtotal", 1000},
                  {"tax_amount", 0},
                  {"total", 1000},
                  {"payment_method", "card"},
                  {"items", {{{"product_name", "Kávé"}, {"quantity", 1}, {"unit_price", 1000}, {"total_price", 1000}}}}};
  // Changes one field of a copy of the payment, so that the refusal comes from that field.
  auto paying = [&](const char* key, const Json& value) {
    Json p = payment;
    p[key] = value;
    return Json{{"payload", p}}.dump();
  };
  Json negative = payment;
  // The quantity is what gets refused; the long product name only appears in the message, and must
  // be cut there too.
  negative["items"][0]["quantity"] = -1;
  negative["items"][0]["product_name"] = megabyte;

  struct Case {
    std::string command, args, error;
  };
  // The limit covers what is quoted, with any leading character included: the printer name keeps
  // its hyphen and 79 more characters. An unknown command's name is cut in the same way.
  const Case cases[] = {
      {"pull_catalog", Json{{"afterChange", megabyte}}.dump(),
       "invalid args `afterChange` for command `pull_catalog`: invalid type: string \"" + cut + "\", expected a boolean"},
      {"open_shift", Json{{"openingCash", accented}, {"cashierName", "Anna"}}.dump(),
       "invalid args `openingCash` for command `open_shift`: invalid type: string \"" + accented_cut + "\", expected f64"},
      {"get_stock_levels", Json{{"variantIds", {1, emoji}}}.dump(),
       "invalid args `variantIds` for command `get_stock_levels`: invalid type: string \"" + std::string(79, 'a') +
           "😀…\", expected i64"},
      {"create_order", Json{{"order", {{"customer_id", megabyte}}}}.dump(),
       "invalid args `order` for command `create_order`: invalid type: string \"" + cut + "\", expected i64"},
      {"record_hospitality_payment", paying("pid", megabyte), "Érvénytelen fizetésazonosító: \"" + cut + "\"."},
      {"record_hospitality_payment", paying("pid", long_pid_list), "Érvénytelen fizetésazonosító: \"" + list_cut + "\"."},
      {"record_hospitality_payment", paying("paid_at", accented), "Érvénytelen fizetési időpont: \"" + accented_cut + "\"."},
      {"record_hospitality_payment", paying("payment_method", megabyte),
       "Ismeretlen fizetési mód: \"" + cut +
           "\". A kassza a bankkártyás, készpénzes, belső számlás és SZÉP kártyás fizetést rögzíti."},
      {"record_hospitality_payment", Json{{"payload", negative}}.dump(),
       "Érvénytelen mennyiség (-1) a(z) \"" + cut + "\" tételnél. A mennyiség 0 és 100 000 közötti egész szám lehet."},
      {"configure_printer_label_size", Json{{"printerName", "-" + megabyte}, {"widthMm", 50}, {"heightMm", 30}}.dump(),
       "Érvénytelen nyomtatónév (nem kezdődhet kötőjellel): -" + std::string(79, 'x') + "…"},
      {megabyte, "{}", "Command " + cut + " not found"},
  };
  for (const Case& c : cases) {
    auto r = run(c.command, c.args);
    // The last case uses the megabyte itself as the command, so the test's own output is shortened
    // as well.
    ASSERT_FALSE(r.ok()) << c.command.substr(0, 40);
    EXPECT_EQ(r.error(), c.error) << c.command.substr(0, 40) << " answered " << r.error().size() << " bytes";
  }

  // A value within the limit is quoted whole, without a mark.
  const std::string eighty_accented = accented_cut.substr(0, accented_cut.size() - std::string("…").size());
  auto whole = run("pull_catalog", Json{{"afterChange", eighty_accented}}.dump());
  EXPECT_EQ(whole.error(), "invalid args `afterChange` for command `pull_catalog`: invalid type: string \"" +
                               eighty_accented + "\", expected a boolean");
}

// The database's own English is the command's answer (the front end puts it
// into the cashier's words); the log keeps it, and what the command was.
TEST(Dispatcher, ADatabaseTextIsAnsweredAsItIsAndLogged) {
  test::SmallDisk disk(2 * 1024 * 1024);
  // Mounting needs rights that the test machine may not give; the test is then skipped, not
  // failed.
  if (!disk.mounted()) GTEST_SKIP() << "no right to mount a tmpfs here";
  // Declared after the disk, so the database is closed before the disk under it goes away.
  test::TestDb t(disk.path() / "pos.db");
  CommandTable table = build_command_table();
  // Capturing starts once the database is set up, so the line count at the end covers only the two
  // commands.
  test::LogCapture log("app_lib");
  disk.fill(0);
  // The value is 20,000 bytes long so that it needs new room; a short one might still fit into
  // pages the database already has.
  auto full = test::call(table, t.context(), "save_setting",
                         R"({"key": "printer_name", "value": ")" + std::string(20000, 'x') + R"("})");
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error(), "database or disk is full");
  EXPECT_TRUE(log.contains("warning Command save_setting failed: database or disk is full")) << log.lines().size();

  // A command's own Hungarian text is no trouble of the disk's: not logged here.
  disk.clear();
  auto none = test::call(table, t.context(), "get_shift_summary", "{}");
  EXPECT_EQ(none.error(), "Nincs aktív nyitott kasszaműszak!");
  // Still the one line from the full disk: the second refusal added nothing.
  EXPECT_EQ(log.lines().size(), 1u);
}

}  // namespace
