#include "platform/windows/output_pipe.hpp"

#include <atomic>
#include <string>

namespace velmora::platform {

namespace {

constexpr DWORD pipeBufferSize = 64 * 1024;

std::wstring uniquePipeName() {
  static std::atomic<unsigned long long> counter{0};
  return L"\\\\.\\pipe\\velmora-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
         std::to_wstring(counter++);
}

}  // namespace

bool createOutputPipe(OutputPipe& pipe) {
  // A name another program took first fails with access denied: try the
  // next one.
  std::wstring name;
  for (int attempt = 0; attempt < 8 && !pipe.read.get(); ++attempt) {
    name = uniquePipeName();
    pipe.read = Handle(::CreateNamedPipeW(
        name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
        pipeBufferSize, 0, nullptr));
    if (!pipe.read.get() && ::GetLastError() != ERROR_ACCESS_DENIED) return false;
  }
  if (!pipe.read.get()) return false;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  pipe.write = Handle(::CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  return pipe.write.get() != nullptr;
}

}  // namespace velmora::platform
