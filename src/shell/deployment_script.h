#pragma once
#include <string>

namespace vesko {

// A page script that gives the front end the back-office addresses this program
// was built with (default, development, retired), so that its direct calls pick
// the same server as the backend. It defines a frozen, non-writable
// window.__POS_DEPLOYMENT__ and leaves an existing one alone.
std::string deployment_script();

}  // namespace vesko
