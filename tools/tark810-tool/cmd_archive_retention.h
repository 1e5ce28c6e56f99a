#pragma once

#include <cstdint>
#include <string>
#include <vector>

// `archive keep PATH [--off]` and `archive prune [--dry-run] [--quota-gb N]`; `args` are those
// after the sub-command's name. Return the exit status.
int ArchiveKeepCommand(const std::vector<std::string>& args);
int ArchivePruneCommand(const std::vector<std::string>& args);

// The viewer's setting Archive\QuotaGB in bytes; 0 (no quota) when it is not set.
uint64_t ArchiveQuotaBytesSetting();
