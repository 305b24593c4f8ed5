#include "online/forward.h"

#include "backoffice/credentials.h"
#include "backoffice/http.h"
#include "backoffice/http_util.h"

namespace vesko::online {

Result<std::string> path_segment(std::string_view value) {
  if (value.empty() || value == "." || value == "..") return err("Érvénytelen azonosító: \"" + std::string(value) + "\"");
  return url_encode(value);
}

namespace {

std::string refusal_text(const Forward& f, const HttpResponse& resp) {
  std::string text(f.refusal);
  if (f.refusal_names_status) text += " (" + status_line(resp.status) + ")";
  return text + ": " + resp.body;
}

bool is_pdf(const std::string& body) { return body.rfind("%PDF", 0) == 0; }

}  // namespace

CommandResult forward(DbState& state, const Services& services, const Forward& f) {
  auto token = ensure_cashier_token(state, services);
  if (!token.ok()) return err(token.error());

  HttpRequest req;
  req.method = f.method;
  // The base is used as stored: a trailing "/" gives "//api", which the back
  // office answers like any other path.
  req.url = token->base_url + f.path;
  req.headers.push_back(bearer_header(token->token));
  if (f.body) {
    req.headers.push_back(json_content_type());
    req.body = f.body->dump();
  }
  req.timeout = kForwardTimeout;

  auto resp = services.http->send(req);
  if (!resp.ok()) return err(resp.error());
  if (!resp->ok()) return err(refusal_text(f, *resp));

  if (f.answer == AnswerKind::PdfBytes) {
    // A label printer fed an empty or HTML page prints a blank label; that is
    // a failed download, not a label.
    if (!is_pdf(resp->body)) return err(std::string(f.refusal) + ": a válasz nem PDF dokumentum");
    OJson bytes = OJson::array();
    for (unsigned char c : resp->body) bytes.push_back(static_cast<int>(c));
    return bytes;
  }
  auto decoded = parse_json_body(*resp);
  if (!decoded.ok()) return err(decoded.error());
  return OJson(*decoded);
}

}  // namespace vesko::online
