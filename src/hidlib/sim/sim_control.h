// The simulated keyboard's control language, the words the tests, simctl
// and the bus send it (docs/sim-keyboard.md).
#pragma once

#include <string>

namespace orv::sim {

class SimKeyboard;

// Runs one control command on the keyboard (see docs/sim-keyboard.md):
//   plug | unplug | report <usage> <hex bytes> | version <a> <b> | slot <s>
//   | sixforzero on|off | fail [<count>] | get slot|plugged|opened|version
// Returns the command's value (0 for plain commands; 1/0 for report:
// delivered or not; the value asked for by get), or -1 for a command that is
// unknown or malformed.
long RunSimCommand(SimKeyboard& keyboard, const std::string& command);

} // namespace orv::sim
