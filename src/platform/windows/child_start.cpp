#include "platform/windows/child_start.hpp"

#include "platform/system_error.hpp"
#include "platform/windows/wide_text.hpp"

namespace velmora::platform {

namespace {

// One argument as the C runtime's command-line parser will read it back:
// quoted when it holds blanks, backslashes doubled only before a quote.
void appendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
    } else if (c == L'"') {
      line.append(slashes + 1, L'\\');
      slashes = 0;
    } else {
      slashes = 0;
    }
    line += c;
  }
  line.append(slashes, L'\\');
  line += L'"';
}

}  // namespace

Error startFailure(const std::string& step, const std::string& path) {
  return Error(step + " " + path + ": " + systemErrorText(::GetLastError()));
}

Result<SuspendedChild> startSuspended(const std::string& path, const std::string& program,
                                      const std::vector<std::string>& args, HANDLE out,
                                      HANDLE err) {
  auto failure = [&](const std::string& step) {
    return Result<SuspendedChild>{{}, startFailure(step, path)};
  };

  std::wstring commandLine;
  appendQuoted(commandLine, toWide(program));
  for (const auto& arg : args) {
    commandLine += L' ';
    appendQuoted(commandLine, toWide(arg));
  }

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle nul(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, 0, nullptr));
  if (!nul.get()) return failure("open NUL for");

  HANDLE inherited[3] = {nul.get(), out, err};
  SIZE_T attributeSize = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attributeSize);
  std::vector<char> attributeBuffer(attributeSize);
  auto attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
  if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &attributeSize)) {
    return failure("fork/exec");
  }
  struct AttributeListGuard {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~AttributeListGuard() { ::DeleteProcThreadAttributeList(list); }
  } guard{attributes};
  if (!::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   sizeof inherited, nullptr, nullptr)) {
    return failure("fork/exec");
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nul.get();
  startup.StartupInfo.hStdOutput = out;
  startup.StartupInfo.hStdError = err;
  startup.lpAttributeList = attributes;

  PROCESS_INFORMATION info{};
  std::wstring application = toWide(path);
  if (!::CreateProcessW(
          application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
          CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT, nullptr,
          nullptr, &startup.StartupInfo, &info)) {
    return failure("fork/exec");
  }
  return {{Handle(info.hProcess), Handle(info.hThread)}, {}};
}

Error exitStatusError(HANDLE process) {
  DWORD code = 0;
  if (!::GetExitCodeProcess(process, &code)) {
    return Error("wait: " + systemErrorText(::GetLastError()));
  }
  return code == 0 ? Error() : Error("exit status " + std::to_string(code));
}

}  // namespace velmora::platform
