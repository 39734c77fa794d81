// The user manager's environment, where a desktop session puts DISPLAY,
// XDG_CURRENT_DESKTOP and the like (systemctl --user import-environment,
// dbus-update-activation-environment --systemd), also after the service
// started.
#pragma once

#include <gio/gio.h>

#include <optional>
#include <string>
#include <vector>

namespace orv::linux_ {

// Its "NAME=value" entries; nothing without a manager.
std::optional<std::vector<std::string>> ManagerEnvironment(GDBusConnection* bus);

} // namespace orv::linux_
