#include "shell/deployment_script.h"

#include "build_config.h"
#include "lib/json.h"

namespace vesko {

std::string deployment_script() {
  // JSON with every non-ASCII character escaped is valid JavaScript whatever a
  // cache value holds.
  const OJson values = {
      {"defaultApiUrl", std::string(build::default_api_url)},
      {"devApiUrl", std::string(build::dev_api_url)},
      {"retiredApiUrl", std::string(build::retired_api_url)},
  };
  return "(() => {\n"
         "  if (Object.prototype.hasOwnProperty.call(window, \"__POS_DEPLOYMENT__\")) return;\n"
         "  Object.defineProperty(window, \"__POS_DEPLOYMENT__\", {\n"
         "    value: Object.freeze(" +
         values.dump(-1, ' ', true) +
         "),\n"
         "    writable: false,\n"
         "    configurable: false,\n"
         "    enumerable: false,\n"
         "  });\n"
         "})();\n";
}

}  // namespace vesko
