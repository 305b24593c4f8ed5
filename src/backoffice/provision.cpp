/*
 * Turns the provisioning command line into settings rows for the till. Parsing collects the
 * options into a map, checks that the mandatory ones are there and well formed, and hands back a
 * plain struct without touching the database. Storing is a separate step that writes the settings
 * one after another through store_setting and stops at the first failure. A help request comes
 * back as a success with the remaining fields at their defaults, so the caller has to look at that
 * flag before storing.
 */
#include "backoffice/provision.h"

#include <charconv>
#include <map>

#include "backoffice/credentials.h"
#include "db/settings.h"

namespace vesko {

const char* const kProvisionUsage =
    "usage: vesko-pos --provision --api-url URL --device-token TOKEN --refresh-token TOKEN [--expires SECONDS]\n"
    "  Sets this till up against a back office: its base URL and its device credential.\n"
    "  --expires  lifetime of the device token in seconds from now (default 82800)\n";

namespace {

bool is_http_url(const std::string& u) {
  for (const std::string s : {"http://", "https://"})
    if (u.size() > s.size() && u.compare(0, s.size(), s) == 0) {
      for (unsigned char c : u)
        if (c <= 0x20 || c == 0x7f) return false;
      return true;
    }
  return false;
}

bool usable_token(const std::string& t) {
  if (t.empty()) return false;
  // Read as unsigned char, since bytes from 0x80 up would compare as negative where char is signed
  // and be refused as control characters.
  for (unsigned char c : t)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace

Result<ProvisionOptions> parse_provision_args(const std::vector<std::string>& args) {
  std::map<std::string, std::string> opts;
  ProvisionOptions out;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--provision") continue;
    if (a == "--help" || a == "-h") {
      out.help = true;
      return out;
    }
    std::string key = a, value;
    // Only the first '=' splits, so a value may contain more of them: --device-token=ab== gives
    // the value ab==.
    if (const auto eq = a.find('='); eq != std::string::npos) {
      key = a.substr(0, eq);
      value = a.substr(eq + 1);
    } else {
      // Checked before the missing-value test, so a mistyped last option is reported as unknown
      // and not as lacking a value.
      if (key != "--api-url" && key != "--device-token" && key != "--refresh-token" && key != "--expires")
        return err("unknown argument " + a);
      if (i + 1 >= args.size()) return err("missing value for " + a);
      value = args[++i];
    }
    if (key != "--api-url" && key != "--device-token" && key != "--refresh-token" && key != "--expires")
      return err("unknown argument " + key);
    if (opts.count(key)) return err(key + " given twice");
    opts[key] = value;
  }
  for (const char* required : {"--api-url", "--device-token", "--refresh-token"})
    if (!opts.count(required)) return err(std::string(required) + " is required");
  out.api_url = opts["--api-url"];
  out.device_token = opts["--device-token"];
  out.refresh_token = opts["--refresh-token"];
  if (!is_http_url(out.api_url)) return err("--api-url must be an http:// or https:// address");
  if (!usable_token(out.device_token)) return err("--device-token must be a non-empty token without blanks");
  if (!usable_token(out.refresh_token)) return err("--refresh-token must be a non-empty token without blanks");
  if (opts.count("--expires")) {
    const std::string& e = opts["--expires"];
    auto [p, ec] = std::from_chars(e.data(), e.data() + e.size(), out.lifetime_seconds);
    // The pointer test refuses trailing text such as 60s, and an empty value already fails in
    // from_chars. The upper bound is ten years of 365 days, 315360000 seconds.
    if (ec != std::errc() || p != e.data() + e.size() || out.lifetime_seconds <= 0 ||
        out.lifetime_seconds > 10LL * 365 * 86400)
      return err("--expires must be a positive number of seconds");
  }
  return out;
}

Result<void> provision_till(const Db& db, const Clock& clock, const ProvisionOptions& o) {
  // The expiry is stored as an absolute Unix time, not as a lifetime: at clock second 1000000 the
  // default 82800 is written as 1082800.
  const std::pair<const char*, std::string> writes[] = {
      {"pos_api_url", o.api_url},
      {"api_url", o.api_url},
      {"pos_token", o.device_token},
      {"pos_refresh_token", o.refresh_token},
      {"pos_token_expires", std::to_string(unix_seconds(clock.now()) + o.lifetime_seconds)},
  };
  for (const auto& [key, value] : writes)
    if (auto r = store_setting(db, key, value); !r.ok()) return err(std::string("cannot store ") + key + ": " + r.error());
  return {};
}

}  // namespace vesko
