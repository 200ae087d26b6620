#include "platform/executable.hpp"

#include <windows.h>

#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "platform/environment.hpp"
#include "platform/system_error.hpp"
#include "platform/windows/wide_text.hpp"

namespace velmora::platform {

namespace {

bool isFile(const std::string& path) {
  DWORD attributes = ::GetFileAttributesW(toWide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  for (;;) {
    std::size_t at = text.find(separator);
    parts.emplace_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// The extensions Windows runs programs with, lower case (".com", ".exe"...).
std::vector<std::string> executableExtensions() {
  std::vector<std::string> extensions;
  for (auto& e : split(environmentVariable("PATHEXT"), ';')) {
    if (e.empty()) continue;
    if (e[0] != '.') e = "." + e;
    extensions.push_back(toLowerAscii(e));
  }
  if (extensions.empty()) extensions = {".com", ".exe", ".bat", ".cmd"};
  return extensions;
}

// `file` itself when it already ends in one of the extensions, else `file`
// with each extension in turn.
Result<std::string> findExecutable(const std::string& file,
                                   const std::vector<std::string>& extensions) {
  std::string lower = toLowerAscii(file);
  for (const auto& e : extensions) {
    if (lower.size() > e.size() && lower.ends_with(e) && isFile(file)) return {file, {}};
  }
  for (const auto& e : extensions) {
    if (isFile(file + e)) return {file + e, {}};
  }
  return {{}, Error("not found")};
}

// "C:\dir" or "\\server\share": a folder that does not depend on the
// working directory.
bool isAbsolute(const std::string& dir) {
  if (dir.size() >= 3 && dir[1] == ':' && (dir[2] == '\\' || dir[2] == '/')) return true;
  return dir.size() >= 2 && (dir[0] == '\\' || dir[0] == '/') && (dir[1] == '\\' || dir[1] == '/');
}

}  // namespace

std::string executableName(const std::string& baseName) { return baseName + ".exe"; }

bool hasDirectory(const std::string& name) {
  return name.find_first_of("\\/:") != std::string::npos;
}

Result<std::string> executablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {{}, Error("GetModuleFileName: " + systemErrorText(::GetLastError()))};
    if (n < buffer.size()) return {toUtf8(std::wstring_view(buffer.data(), n)), {}};
    buffer.resize(buffer.size() * 2);
  }
}

Result<std::string> lookPath(const std::string& name) {
  auto extensions = executableExtensions();
  if (hasDirectory(name)) {
    auto found = findExecutable(name, extensions);
    if (found.err) return {{}, Error("exec: \"" + name + "\": file does not exist")};
    return found;
  }
  for (auto dir : split(environmentVariable("PATH"), ';')) {
    if (dir.size() >= 2 && dir.front() == '"' && dir.back() == '"')
      dir = dir.substr(1, dir.size() - 2);
    // Relative entries would search the working directory: skip them.
    if (!isAbsolute(dir)) continue;
    if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
    auto found = findExecutable(dir + name, extensions);
    if (!found.err) return found;
  }
  return {{}, Error("exec: \"" + name + "\": executable file not found in %PATH%")};
}

}  // namespace velmora::platform
