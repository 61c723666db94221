#include "port/process_arguments.h"

namespace os {

bool HideProcessArguments(const std::vector<int>& /*indexes*/) { return true; }

}  // namespace os
