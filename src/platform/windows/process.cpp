// Child processes on Windows: CreateProcessW with only the three standard
// handles inherited, every child in one job object that kills them all
// when the service ends.
#include "platform/process.hpp"

#include <windows.h>

#include <mutex>

#include "platform/executable.hpp"
#include "platform/system_error.hpp"
#include "platform/windows/child_job.hpp"
#include "platform/windows/handle.hpp"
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

class WindowsChild : public ChildProcess {
 public:
  WindowsChild(HANDLE process, HANDLE out, HANDLE err) : process_(process), out_(out), err_(err) {}

  ~WindowsChild() override {
    kill();
    wait();
  }

  long readStdout(char* buffer, std::size_t size) override { return readFrom(out_, buffer, size); }
  long readStderr(char* buffer, std::size_t size) override { return readFrom(err_, buffer, size); }

  // The process handle stays open until the destructor, so this can never
  // reach another process.
  void kill() override { ::TerminateProcess(process_.get(), 1); }

  Error wait() override {
    std::lock_guard lock(waitMu_);
    if (!waited_) {
      ::WaitForSingleObject(process_.get(), INFINITE);
      DWORD code = 0;
      if (!::GetExitCodeProcess(process_.get(), &code)) {
        result_ = Error("wait: " + systemErrorText(::GetLastError()));
      } else if (code != 0) {
        result_ = Error("exit status " + std::to_string(code));
      }
      waited_ = true;
    }
    return result_;
  }

 private:
  static long readFrom(const Handle& pipe, char* buffer, std::size_t size) {
    DWORD n = 0;
    if (::ReadFile(pipe.get(), buffer, static_cast<DWORD>(size), &n, nullptr)) return n;
    return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  }

  Handle process_, out_, err_;
  std::mutex waitMu_;
  bool waited_ = false;
  Error result_;
};

}  // namespace

Result<std::unique_ptr<ChildProcess>> startProcess(const std::string& program,
                                                   const std::vector<std::string>& args) {
  auto [path, lookupErr] = resolveProgram(program);
  if (lookupErr) return {nullptr, lookupErr};
  auto failure = [&](const std::string& step) {
    return Result<std::unique_ptr<ChildProcess>>{
        nullptr, Error(step + " " + path + ": " + systemErrorText(::GetLastError()))};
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
  Handle outRead, outWrite, errRead, errWrite;
  if (!::CreatePipe(outRead.out(), outWrite.out(), &inherit, 0) ||
      !::CreatePipe(errRead.out(), errWrite.out(), &inherit, 0)) {
    return failure("pipe for");
  }
  // Our ends stay in the service.
  ::SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(errRead.get(), HANDLE_FLAG_INHERIT, 0);

  // Only these three handles reach the child, even while other threads
  // start children of their own.
  HANDLE inherited[3] = {nul.get(), outWrite.get(), errWrite.get()};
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
  startup.StartupInfo.hStdOutput = outWrite.get();
  startup.StartupInfo.hStdError = errWrite.get();
  startup.lpAttributeList = attributes;

  PROCESS_INFORMATION info{};
  std::wstring application = toWide(path);
  if (!::CreateProcessW(
          application.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
          CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT, nullptr,
          nullptr, &startup.StartupInfo, &info)) {
    return failure("fork/exec");
  }
  Handle process(info.hProcess), thread(info.hThread);
  // In the job before it runs a single instruction, so that it cannot
  // outlive the service. Without a job (very old systems) it still runs.
  if (HANDLE job = childJob()) ::AssignProcessToJobObject(job, process.get());
  ::ResumeThread(thread.get());
  return {std::make_unique<WindowsChild>(process.release(), outRead.release(), errRead.release()),
          {}};
}

}  // namespace velmora::platform
