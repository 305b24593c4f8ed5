#pragma once
// The online commands against the development back office on a loopback port,
// run through the command table as the front end runs them.
#include <string>

#include "backoffice/backoffice_fixture.h"
#include "shell/command_table.h"

namespace vesko::test {

struct OnlineTest : BackOfficeTest {
  CommandTable table = build_command_table();

  CommandResult run(const std::string& name, const Json& args = Json::object()) {
    return call(table, t.context(), name, args.dump());
  }
  OJson ok(const std::string& name, const Json& args = Json::object()) {
    auto r = run(name, args);
    EXPECT_TRUE(r.ok()) << name << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? r.value() : OJson();
  }
  std::string fails(const std::string& name, const Json& args = Json::object()) {
    auto r = run(name, args);
    EXPECT_FALSE(r.ok()) << name << " answered " << (r.ok() ? r.value().dump() : "");
    return r.ok() ? std::string() : r.error();
  }
  // The last request the till sent, as the transport saw it.
  HttpRequest last_sent() {
    auto sent = http.sent();
    EXPECT_FALSE(sent.empty());
    return sent.empty() ? HttpRequest{} : sent.back();
  }
  std::string header_of(const HttpRequest& req, const std::string& name) {
    for (const auto& [k, v] : req.headers)
      if (k == name) return v;
    return {};
  }
  // A port where nothing listens.
  static std::string dead_url() { return "http://127.0.0.1:9"; }
  Json data(const char* key) {
    std::lock_guard<std::recursive_mutex> l(server.mutex());
    return server.data()[key];
  }
};

}  // namespace vesko::test
