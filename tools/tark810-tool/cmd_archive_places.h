#pragma once

#include <string>
#include <vector>

// The usage line of `archive` and its subcommands.
inline constexpr const char* kArchiveUsage =
    "usage: archive reindex|verify|list|places|search|keep|prune [--archive DIR] [--skin PACK]";

// `archive places LAT1 LON1 LAT2 LON2 [--archive DIR]`: the recordings whose track's box meets
// the area, as JSON. `args` are those after "places" (--skin is taken and has no effect, as for
// the other subcommands). Returns the exit status.
int ArchivePlacesCommand(const std::vector<std::string>& args);
