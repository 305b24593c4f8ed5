// The libcurl transport against the development back office: whole-request
// time-outs and a client that keeps its connection.
#ifdef VESKO_HAVE_DEVBACKOFFICE
#include "backoffice/http.h"

#include <gtest/gtest.h>

#include "devbackoffice/server.h"

using namespace vesko;

namespace {

struct HttpTransportTest : ::testing::Test {
  dev::DevBackOffice server{false};
  void SetUp() override { server.start(); }
  // Ends the held answers before the server goes.
  void TearDown() override { server.clear_overrides(); }

  HttpRequest get(const std::string& path) {
    HttpRequest req;
    req.url = server.base_url() + path;
    return req;
  }
  void go_silent(const std::string& path) {
    dev::Override o;
    o.delay = std::chrono::minutes(2);
    server.set_override("GET", path, o);
  }
};

TEST_F(HttpTransportTest, ARequestWithoutItsOwnTimeOutStillEnds) {
  go_silent("/api/slow");
  CurlTransport http(std::chrono::milliseconds(300));
  auto r = http.send(get("/api/slow"));
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("Operation timed out after"), std::string::npos) << r.error();
  // A client made from the transport bounds its requests the same way.
  auto client = http.client({});
  auto again = client->send(get("/api/slow"));
  ASSERT_FALSE(again.ok());
  EXPECT_NE(again.error().find("Operation timed out after"), std::string::npos) << again.error();
}

TEST_F(HttpTransportTest, ARequestsOwnTimeOutWins) {
  go_silent("/api/slow");
  CurlTransport http(std::chrono::minutes(5));
  auto req = get("/api/slow");
  req.timeout = std::chrono::milliseconds(300);
  auto r = http.send(req);
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("Operation timed out after"), std::string::npos) << r.error();
}

TEST_F(HttpTransportTest, AClientKeepsOneConnectionForItsRequests) {
  CurlTransport http;
  {
    auto client = http.client({});
    for (int i = 0; i < 3; ++i) {
      auto r = client->send(get("/api/ping"));
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(r->status, 404);
    }
  }
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(http.send(get("/api/ping")).ok());
  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[1].remote_port, seen[0].remote_port);
  EXPECT_EQ(seen[2].remote_port, seen[0].remote_port);
  // Plain sends each open their own.
  EXPECT_NE(seen[3].remote_port, seen[0].remote_port);
  EXPECT_NE(seen[4].remote_port, seen[3].remote_port);
}

}  // namespace
#endif
