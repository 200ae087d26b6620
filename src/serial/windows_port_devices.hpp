// Windows device descriptions: the Plug-and-Play names of COM devices, as
// PowerShell reports them, turned into a port -> description table.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "platform/task.hpp"
#include "serial/port_classes.hpp"

namespace velmora {

// The one query PowerShell runs: names of PnP devices that mention (COMn),
// printed as JSON.
inline constexpr const char* pnpQuery =
    "Get-WmiObject Win32_PnPEntity | Where-Object { $_.Name -match '\\(COM\\d+\\)' } | "
    "ForEach-Object { $_.Name } | ConvertTo-Json";

// How long a scan waits for PowerShell before counting the query as failed.
// A cold start of PowerShell with WMI takes seconds on a slow PC; far longer
// means it hangs, and a port list request should not hang with it.
inline constexpr std::chrono::seconds powershellTimeout{30};

// Each port named in parentheses at the end of a device name, stored under
// the name as written and upper-cased. Logs and returns query failures.
Task<Result<DescriptionTable>> windowsPortDevices();

// PowerShell's JSON output: nothing or "null" (no device), one string, or an
// array of strings (null elements become empty names).
Result<std::vector<std::string>> parsePnPNames(std::string_view output);

}  // namespace velmora
