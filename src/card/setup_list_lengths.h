#pragma once

#include <map>
#include <string>
#include <string_view>

// How many entries each drop-down list of the camera settings window offers, by control name,
// read from the window's description as the window builds it: every "list" child of a
// drop-down control, in the window itself, its groups and its sheets' pages, a control named
// again adding its entries to the same list. The window can store exactly the indexes
// 0 ... entries - 1 of a list; a name missing here has no list the window could change.
std::map<std::u16string, int> SetupListLengths(std::u16string_view description);
