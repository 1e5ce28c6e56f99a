#pragma once

#include <string>

#include "export/export_plan.h"

// Whether a clip of `plan` may be written under `path`: a name is given, and what exists there
// is a file that is none of the clip's recordings nor any recording of the card's folders, and
// may be replaced (`overwrite`). Empty when it may; otherwise the sentence that says why not.
std::string CheckClipTarget(const std::string& path, bool overwrite, const ClipPlan& plan);
