#include "shell/deployment_script.h"

#include <gtest/gtest.h>

#include "build_config.h"
#include "lib/json.h"

namespace vesko {
namespace {

TEST(DeploymentScript, CarriesTheBuildAddressesAsFrozenJson) {
  const std::string script = deployment_script();
  const std::string open = "Object.freeze(";
  const auto from = script.find(open);
  ASSERT_NE(from, std::string::npos);
  const auto to = script.find("),\n", from);
  ASSERT_NE(to, std::string::npos);
  const Json values = Json::parse(script.substr(from + open.size(), to - from - open.size()));
  EXPECT_EQ(values, (Json{{"defaultApiUrl", std::string(build::default_api_url)},
                          {"devApiUrl", std::string(build::dev_api_url)},
                          {"retiredApiUrl", std::string(build::retired_api_url)}}));
  // A page script cannot swap the addresses for its own.
  EXPECT_NE(script.find("writable: false"), std::string::npos);
  EXPECT_NE(script.find("configurable: false"), std::string::npos);
  // Printable ASCII only: nothing in a cache value can break out of the literal.
  for (unsigned char c : script) EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << int(c);
}

}  // namespace
}  // namespace vesko
