#include "platform/windows/service_parent.hpp"

#include <windows.h>
// After windows.h.
#include <tlhelp32.h>

#include <string>

namespace velmora::platform {
namespace {

DWORD parentProcessId() {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  DWORD self = ::GetCurrentProcessId(), parent = 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
       more = ::Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) {
      parent = entry.th32ParentProcessID;
      break;
    }
  }
  ::CloseHandle(snapshot);
  return parent;
}

std::wstring processImagePath(DWORD pid) {
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return {};
  std::wstring path(MAX_PATH * 4, L'\0');
  DWORD size = static_cast<DWORD>(path.size());
  if (!::QueryFullProcessImageNameW(process, 0, path.data(), &size)) size = 0;
  ::CloseHandle(process);
  path.resize(size);
  return path;
}

std::wstring systemServiceManagerPath() {
  wchar_t folder[MAX_PATH];
  UINT size = ::GetSystemDirectoryW(folder, MAX_PATH);
  if (size == 0 || size >= MAX_PATH) return {};
  return std::wstring(folder, size) + L"\\services.exe";
}

}  // namespace

bool startedByServiceManager() {
  DWORD parent = parentProcessId();
  if (parent == 0) return false;
  std::wstring image = processImagePath(parent);
  std::wstring expected = systemServiceManagerPath();
  return !image.empty() && !expected.empty() &&
         ::CompareStringOrdinal(image.c_str(), -1, expected.c_str(), -1, TRUE) == CSTR_EQUAL;
}

}  // namespace velmora::platform
