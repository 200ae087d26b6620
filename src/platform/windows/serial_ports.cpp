// Serial ports on Windows: the values under HARDWARE\DEVICEMAP\SERIALCOMM,
// where every serial driver registers the COM name of each port it serves.
#include "platform/serial_ports.hpp"

#include <windows.h>

#include "platform/windows/wide_text.hpp"

namespace velmora::platform {

Result<std::vector<std::string>> listSerialPorts() {
  HKEY key = nullptr;
  LONG rc =
      ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key);
  // The key only exists once some driver has registered a port.
  if (rc == ERROR_FILE_NOT_FOUND) return {{}, {}};
  if (rc != ERROR_SUCCESS) return {{}, Error(errEnumeratingPorts)};

  DWORD count = 0, maxNameChars = 0, maxDataBytes = 0;
  rc = ::RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                          &maxNameChars, &maxDataBytes, nullptr, nullptr);
  if (rc != ERROR_SUCCESS) {
    ::RegCloseKey(key);
    return {{}, Error(errEnumeratingPorts)};
  }
  std::vector<std::string> ports;
  std::wstring name(maxNameChars + 1, L'\0');
  std::wstring data(maxDataBytes / sizeof(wchar_t) + 1, L'\0');
  for (DWORD i = 0; i < count; ++i) {
    DWORD nameChars = static_cast<DWORD>(name.size());
    DWORD dataBytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    DWORD type = 0;
    rc = ::RegEnumValueW(key, i, name.data(), &nameChars, nullptr, &type,
                         reinterpret_cast<BYTE*>(data.data()), &dataBytes);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) {
      ::RegCloseKey(key);
      return {{}, Error(errEnumeratingPorts)};
    }
    if (type != REG_SZ) continue;
    std::wstring port(data.data(), dataBytes / sizeof(wchar_t));
    while (!port.empty() && port.back() == L'\0') port.pop_back();
    if (!port.empty()) ports.push_back(toUtf8(port));
  }
  ::RegCloseKey(key);
  return {ports, {}};
}

// Windows ports are described by their Plug-and-Play names (PowerShell).
std::map<std::string, std::string> usbPortDescriptions() { return {}; }

}  // namespace velmora::platform
