// The till's uploads: one entity per request, kept by pid.
#include "devbackoffice/server.h"

namespace vesko::dev {

namespace {
using Check = std::optional<std::string> (*)(const Json&);

// The owning area's check of an entity, when that area is linked in.
bool known_type(const std::string& type, Check& check) {
  // The result says whether the type is known; check may still be null for a known type, because
  // the check functions are weak symbols. Callers must test it before calling.
  if (type == "order") check = check_order_upload;
  else if (type == "return") check = check_return_upload;
  else if (type == "customer") check = check_customer_upload;
  else if (type == "stock_audit") check = check_stock_audit_upload;
  else return false;
  return true;
}
}  // namespace

void register_sync_routes(DevBackOffice& s) {
  // The number at the end of the path must be there and may be negative, but the handler does not
  // read it: entries are stored by the body's pid.
  s.route("POST", R"(/api/sync/([a-z_]+)/([a-z_]+)/(-?\d+))", Auth::Any,
          [&s](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
            const std::string type = req.matches[1];
            const std::string action = req.matches[2];
            Check check = nullptr;
            if (!known_type(type, check) || action != "create")
              return DevBackOffice::reply_json(res, 404, Json{{"error", "unknown sync target"}});
            Json body = Json::parse(req.body, nullptr, false);
            if (body.is_discarded() || !body.is_object())
              return DevBackOffice::reply_json(res, 400, Json{{"error", "a JSON object is required"}});
            if (!body.contains("pid") || !body["pid"].is_string() || body["pid"].get<std::string>().empty())
              return DevBackOffice::reply_json(res, 422, Json{{"error", "pid is required"}});
            // Skipped when the owning area is not linked in or a test has switched the checks off.
            // The pid rule above applies either way, since pid is the storage key.
            if (check && s.upload_checks())
              if (auto problem = check(body)) return DevBackOffice::reply_json(res, 422, Json{{"error", *problem}});
            const std::string pid = body["pid"].get<std::string>();
            // Indexing creates "sync" and the type's object on first use. No lock is taken here
            // because route() runs handlers with mu_ held.
            Json& store = s.data()["sync"][type];
            // Has to be read before the assignment. The first upload of a pid answers 201; a
            // repeat replaces the stored body and answers 200, so a retry adds no second entry.
            const bool existed = store.contains(pid);
            store[pid] = body;
            DevBackOffice::reply_json(res, existed ? 200 : 201, Json{{"pid", pid}, {"status", "ok"}});
          });

  // What the tills uploaded of one type, one entry per pid, for tests to count.
  s.route("GET", R"(/api/sync/([a-z_]+))", Auth::Any,
          [&s](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
            const std::string type = req.matches[1];
            Check check = nullptr;
            // Only the yes or no matters here; the check itself is not run.
            if (!known_type(type, check)) return DevBackOffice::reply_json(res, 404, Json{{"error", "unknown sync target"}});
            Json out = Json::array();
            const Json& sync = s.data()["sync"];
            // Before the first upload "sync" is null, so both tests are needed; a known type with
            // no uploads then answers an empty array rather than a 404.
            if (sync.is_object() && sync.contains(type))
              for (const auto& [pid, body] : sync[type].items()) out.push_back(body);
            DevBackOffice::reply_json(res, 200, out);
          });
}

}  // namespace vesko::dev
