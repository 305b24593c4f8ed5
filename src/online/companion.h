#pragma once
// The phone-companion commands: the pairing session and the scans waiting for
// this till. They carry no credential and have short limits, because the
// scanner polls them every second.
#include <chrono>
#include <optional>
#include <string>

#include "shell/command_table.h"

namespace vesko {

class DbState;
struct Services;

namespace online {

inline constexpr std::chrono::milliseconds kSessionTimeout{10000};
inline constexpr std::chrono::milliseconds kEventsTimeout{5000};

CommandResult pos_companion_session(DbState& state, const Services& services, const std::optional<std::string>& session_id,
                                    const std::optional<std::string>& device_name);
CommandResult pos_companion_events(DbState& state, const Services& services, const std::string& session_id);

}  // namespace online
}  // namespace vesko
