#pragma once

#include "service/wfp_filter_plan.h"

#include <QString>
#include <optional>

#include <windows.h>

// One filter of the plan as the filtering engine takes it: an FWPM_FILTER0 in the guard's
// sublayer, under its provider, with the plan's line as its description. Windows only.
namespace wfp_filter {

// Adds `filter` through `engine` (in the caller's transaction); `adapterLuid` is the LUID of
// its local interface, when it names one. Why the engine refused it, or none.
std::optional<QString> add(HANDLE engine, const wfp_filter_plan::Filter &filter, UINT64 adapterLuid);

} // namespace wfp_filter
