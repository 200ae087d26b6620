#include "platform/files.hpp"

#include <windows.h>

#include <vector>

#include "platform/system_error.hpp"
#include "platform/windows/handle.hpp"
#include "platform/windows/wide_text.hpp"

namespace velmora::platform {
namespace {

Error fileError(const char* op, const std::string& path, DWORD code) {
  return Error(std::string(op) + " " + path + ": " + systemErrorText(code));
}

// A security descriptor whose protected access list grants full control to
// the current user and to no one else (nothing is inherited from the folder).
class OwnerOnlySecurity {
 public:
  bool init() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    user_.resize(size);
    bool ok = size > 0 && GetTokenInformation(token, TokenUser, user_.data(), size, &size);
    CloseHandle(token);
    if (!ok) return false;
    PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
    auto* acl = reinterpret_cast<ACL*>(acl_.data());
    return InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) &&
           AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) &&
           InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
           SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
           SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  }
  SECURITY_ATTRIBUTES* attributes() {
    attributes_ = {sizeof(SECURITY_ATTRIBUTES), &descriptor_, FALSE};
    return &attributes_;
  }

 private:
  std::vector<unsigned char> user_;
  std::vector<unsigned char> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

// Creates or truncates `path`, writes `data` and, with `sync`, waits until
// it is on disk.
Error writeWholeFile(const std::string& path, std::string_view data, DWORD share,
                     SECURITY_ATTRIBUTES* security, bool sync) {
  Handle file(::CreateFileW(toWide(path).c_str(), GENERIC_WRITE, share, security, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.get()) return fileError("open", path, ::GetLastError());
  while (!data.empty()) {
    DWORD chunk = data.size() > 1u << 30 ? 1u << 30 : static_cast<DWORD>(data.size());
    DWORD n = 0;
    if (!::WriteFile(file.get(), data.data(), chunk, &n, nullptr))
      return fileError("write", path, ::GetLastError());
    data.remove_prefix(n);
  }
  if (sync && !::FlushFileBuffers(file.get())) return fileError("sync", path, ::GetLastError());
  return {};
}

}  // namespace

FileContents readWholeFile(const std::string& path) {
  FileContents result;
  Handle file(::CreateFileW(toWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.get()) {
    DWORD code = ::GetLastError();
    result.notFound = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
    result.err = fileError("open", path, code);
    return result;
  }
  char buffer[8192];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &n, nullptr)) {
      result.err = fileError("read", path, ::GetLastError());
      result.data.clear();
      return result;
    }
    if (n == 0) break;
    result.data.append(buffer, n);
  }
  return result;
}

Error writeOwnerOnlyFile(const std::string& path, std::string_view data) {
  OwnerOnlySecurity security;
  if (!security.init()) return fileError("open", path, ::GetLastError());
  // The key must survive a power cut right after the user was told to back it up.
  return writeWholeFile(path, data, 0, security.attributes(), true);
}

Error writeFileWithMode(const std::string& path, std::string_view data, unsigned) {
  return writeWholeFile(path, data, FILE_SHARE_READ, nullptr, false);
}

}  // namespace velmora::platform
