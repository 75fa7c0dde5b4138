#pragma once
// Commands in test messages, by their number in the enumeration.

#include <ostream>

#include "pages/commands.h"

namespace vorn {

inline std::ostream& operator<<(std::ostream& out, Command command) {
  return out << "Command " << static_cast<int>(command);
}

}  // namespace vorn
