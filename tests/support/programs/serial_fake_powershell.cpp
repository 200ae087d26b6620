// Stands in for PowerShell in the port scan tests. The folder named by
// VELMORA_FAKE_POWERSHELL_DIR steers it: it writes its arguments to "args"
// (one per line), copies "output" to standard output byte for byte and
// exits with the number in "exit" (0 when there is none).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
  const char* dir = std::getenv("VELMORA_FAKE_POWERSHELL_DIR");
  if (dir == nullptr) return 99;
  const std::string base(dir);
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  {
    std::ofstream args(base + "/args", std::ios::binary);
    for (int i = 1; i < argc; ++i) args << argv[i] << '\n';
  }
  std::ifstream output(base + "/output", std::ios::binary);
  if (output) std::cout << output.rdbuf();
  std::cout.flush();
  int status = 0;
  std::ifstream exitFile(base + "/exit");
  exitFile >> status;
  return status;
}
