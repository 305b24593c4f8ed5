// Stock-taking export: the till posts a finalised stock-taking and gets back a
// small PDF listing it, which it saves for the shop.
#include <string>
#include <vector>

#include "devbackoffice/pdf.h"
#include "devbackoffice/server.h"

namespace vesko::dev {

namespace {

// Never fails on a missing field: absent and null both give an empty string. Strings come without
// JSON quotes, other values as their JSON text, so 5 gives "5".
std::string text_of(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return "";
  if (it->is_string()) return it->get<std::string>();
  return it->dump();
}

}  // namespace

void register_stock_routes(DevBackOffice& s) {
  // The till sends this without a credential.
  s.route("POST", "/api/stock/audits/pdf", Auth::None,
          [](const httplib::Request& req, httplib::Response& res, const TokenInfo*) {
            // With exceptions switched off, malformed input yields a discarded value, which the
            // next test turns into a 400.
            Json body = Json::parse(req.body, nullptr, false);
            if (body.is_discarded() || !body.is_object() || !body.contains("pid") || !body["pid"].is_string() ||
                !body.contains("items") || !body["items"].is_array())
              return DevBackOffice::reply_json(res, 400, Json{{"error", "invalid stock audit"}});
            // Only pid and items have been checked, so the other fields go through text_of and
            // print as blanks when absent. The last, empty line sets the heading apart from the
            // items.
            std::vector<std::string> lines{
                "Leltar " + text_of(body, "pid").substr(0, 8),
                "Kezdes: " + text_of(body, "started_at") + "  Befejezes: " + text_of(body, "finished_at"),
                "Megjegyzes: " + text_of(body, "notes"),
                "Elteres: " + text_of(body, "discrepancy_items") + " tetel",
                ""};
            for (const auto& item : body["items"]) {
              // Without this, an entry that is not an object would still print a row of labels
              // with no values.
              if (!item.is_object()) continue;
              // An item expected 5 and counted 3 ends in "| vart 5 | szamolt 3 | elteres -2"; null
              // quantities leave blanks after their labels.
              lines.push_back(text_of(item, "product_name") + " | vart " + text_of(item, "expected_quantity") +
                              " | szamolt " + text_of(item, "counted_quantity") + " | elteres " +
                              text_of(item, "difference"));
            }
            res.status = 200;
            res.set_content(small_pdf(lines), "application/pdf");
          });
}

}  // namespace vesko::dev
