/*
 * Registers the commands for web orders, returns, repairs, notifications and the phone companion.
 * Most handlers build a method, a path, an optional JSON body and the Hungarian text for a
 * refusal, then pass them to one shared forwarder that adds the credential and judges the answer.
 * Values that land in a path are encoded first, and a value refused there ends the command before
 * any request. The companion pair skips the forwarder and calls its own functions. Handlers read
 * arguments by position, so an index must match the order of the declared argument list.
 */
#include "online/commands.h"

#include "backoffice/http.h"
#include "online/companion.h"
#include "online/forward.h"
#include "shell/command_table.h"

namespace vesko {

namespace {

using online::AnswerKind;
using online::Forward;
using online::path_segment;
using K = ArgKind;
using Ctx = CommandContext;

// The context's state and services must both be set, as they are dereferenced without a check.
CommandResult send(Ctx& c, const Forward& f) { return online::forward(*c.state, *c.services, f); }

// "/api/<head>/<value><tail>" with the value as one encoded segment.
Result<std::string> path_with(std::string_view head, std::string_view value, std::string_view tail = "") {
  // An empty value, "." or ".." comes back as an error for the caller to return. With head
  // "/api/orders/" and tail "/status", the value "a/b" gives "/api/orders/a%2Fb/status", so a
  // slash in an id cannot add a path level.
  auto segment = path_segment(value);
  if (!segment.ok()) return segment;
  return std::string(head) + *segment + std::string(tail);
}

// The fallback stands in for an absent limit; a given number is not range-checked here.
std::string limit_of(const Args& a, size_t i, std::int64_t fallback) {
  return std::to_string(a.opt_integer(i).value_or(fallback));
}

// Every list and status call is judged by its status too: an expired token
// must not show as a success, nor an error object reach a list as its rows.
void register_web_orders(CommandTable& t) {
  t.add({"fetch_web_orders", 7, Mode::Async, {{"status", K::OptText}, {"limit", K::OptInteger}},
         [](Ctx& c, const Args& a) -> CommandResult {
           std::string path = "/api/orders?limit=" + limit_of(a, 1, 100);
           // The path already has its "?", so the filter can join with "&". Status "new" without a
           // limit gives "/api/orders?limit=100&status=new"; an empty status counts as no filter.
           if (auto status = a.opt_text(0); status && !status->empty()) path += "&status=" + url_encode(*status);
           return send(c, {"GET", path, std::nullopt, "Web rendelések lekérdezése sikertelen"});
         }});
  t.add({"update_web_order_status", 7, Mode::Async, {{"orderPid", K::Text}, {"status", K::Text}},
         [](Ctx& c, const Args& a) -> CommandResult {
           auto path = path_with("/api/orders/", a.text(0), "/status");
           if (!path.ok()) return err(path.error());
           // The new status travels in the JSON body, so it needs no path encoding; the order id
           // does.
           return send(c, {"PATCH", *path, Json{{"status", a.text(1)}}, "Rendelés állapotának frissítése sikertelen"});
         }});
  t.add({"fetch_web_returns", 7, Mode::Async, {}, [](Ctx& c, const Args&) -> CommandResult {
           return send(c, {"GET", "/api/returns", std::nullopt, "Visszaküldési kérelmek lekérdezése sikertelen"});
         }});
  t.add({"process_web_return", 7, Mode::Async, {{"returnPid", K::Text}, {"action", K::Text}},
         [](Ctx& c, const Args& a) -> CommandResult {
           auto pid = path_segment(a.text(0));
           if (!pid.ok()) return err(pid.error());
           // The action is a path segment too, so it gets the same check as the id. No list of
           // known actions is kept here.
           auto action = path_segment(a.text(1));
           if (!action.ok()) return err(action.error());
           // An empty object still counts as a body: the forwarder sends "{}" with a JSON content
           // type, whereas std::nullopt would send neither.
           return send(c, {"PATCH", "/api/returns/" + *pid + "/" + *action, Json::object(),
                           "Visszaküldés művelet sikertelen"});
         }});
  t.add({"foxpost_create_parcel", 7, Mode::Async, {{"orderPid", K::Text}}, [](Ctx& c, const Args& a) -> CommandResult {
           auto path = path_with("/api/orders/", a.text(0), "/foxpost/parcel");
           if (!path.ok()) return err(path.error());
           return send(c, {"POST", *path, std::nullopt, "Foxpost csomag létrehozása sikertelen"});
         }});
  t.add({"foxpost_download_label", 7, Mode::Async, {{"orderPid", K::Text}}, [](Ctx& c, const Args& a) -> CommandResult {
           auto path = path_with("/api/orders/", a.text(0), "/foxpost/label");
           if (!path.ok()) return err(path.error());
           // The false repeats the default of refusal_names_status, because the answer kind comes
           // after it in the aggregate. With PdfBytes the forwarder checks for a leading "%PDF"
           // and returns the bytes as an array of numbers.
           return send(c, {"GET", *path, std::nullopt, "Foxpost címke letöltése sikertelen", false, AnswerKind::PdfBytes});
         }});
}

void register_repairs(CommandTable& t) {
  t.add({"fetch_repairs", 7, Mode::Async, {{"limit", K::OptInteger}}, [](Ctx& c, const Args& a) -> CommandResult {
           return send(c, {"GET", "/api/repair-notes?limit=" + limit_of(a, 0, 100), std::nullopt,
                           "Javítási jegyek lekérdezése sikertelen"});
         }});
  t.add({"create_repair", 7, Mode::Async, {{"payload", K::AnyJson}}, [](Ctx& c, const Args& a) -> CommandResult {
           // The payload is forwarded as received, with no field checked here; a bad one comes
           // back as the back office's refusal.
           return send(c, {"POST", "/api/repair-notes", a.json(0), "Nem sikerült létrehozni a javítási jegyet"});
         }});
  t.add({"fetch_repair_history", 7, Mode::Async, {{"repairPid", K::Text}}, [](Ctx& c, const Args& a) -> CommandResult {
           auto path = path_with("/api/repair-notes/", a.text(0), "/history");
           if (!path.ok()) return err(path.error());
           return send(c, {"GET", *path, std::nullopt, "Javítási előzmények lekérdezése sikertelen"});
         }});
  t.add({"lookup_imei", 7, Mode::Async, {{"imei", K::Text}}, [](Ctx& c, const Args& a) -> CommandResult {
           // The number goes in the body, so unlike a path value it is not refused here when
           // empty.
           return send(c, {"POST", "/api/imei/lookup", Json{{"imei", a.text(0)}}, "IMEI ellenőrzés sikertelen"});
         }});
}

void register_notifications(CommandTable& t) {
  t.add({"fetch_notifications", 7, Mode::Async, {{"unreadOnly", K::OptBoolean}, {"limit", K::OptInteger}},
         [](Ctx& c, const Args& a) -> CommandResult {
           std::string path = "/api/notifications?limit=" + limit_of(a, 1, 20);
           // An explicit false and a missing argument mean the same: the parameter is left out and
           // read notifications are not filtered away.
           if (a.opt_boolean(0).value_or(false)) path += "&unread_only=true";
           // The final true puts the status into the error text, as in "... sikertelen (404 Not
           // Found): " followed by the body. The other notification commands do the same.
           return send(c, {"GET", path, std::nullopt, "Értesítések lekérdezése sikertelen", true});
         }});
  t.add({"mark_notification_read", 7, Mode::Async, {{"pid", K::Text}}, [](Ctx& c, const Args& a) -> CommandResult {
           auto path = path_with("/api/notifications/", a.text(0), "/read");
           if (!path.ok()) return err(path.error());
           return send(c, {"POST", *path, std::nullopt, "Olvasottnak jelölés sikertelen", true});
         }});
  t.add({"mark_all_notifications_read", 7, Mode::Async, {}, [](Ctx& c, const Args&) -> CommandResult {
           return send(c, {"POST", "/api/notifications/read-all", std::nullopt,
                           "Összes olvasottnak jelölése sikertelen", true});
         }});
}

void register_companion(CommandTable& t) {
  t.add({"pos_companion_session", 7, Mode::Async, {{"sessionId", K::OptText}, {"deviceName", K::OptText}},
         [](Ctx& c, const Args& a) -> CommandResult {
           // Both arguments may be absent; the callee decides what is sent in their place.
           return online::pos_companion_session(*c.state, *c.services, a.opt_text(0), a.opt_text(1));
         }});
  t.add({"pos_companion_events", 7, Mode::Async, {{"sessionId", K::Text}}, [](Ctx& c, const Args& a) -> CommandResult {
           return online::pos_companion_events(*c.state, *c.services, a.text(0));
         }});
}

}  // namespace

// The group functions are local to this file, so a new group has to be called from here to reach
// the table.
void register_online_commands(CommandTable& t) {
  register_web_orders(t);
  register_repairs(t);
  register_notifications(t);
  register_companion(t);
}

}  // namespace vesko
