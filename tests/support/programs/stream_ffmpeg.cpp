// Stand-in for ffmpeg in the live-stream tests and benchmarks. What it does
// is read from the environment variable VELMORA_STREAM_FFMPEG_<stream>, where
// <stream> is the last part of the -i URL ("stream2"), or else from
// VELMORA_STREAM_FFMPEG, or else from the file beside the program named like
// it with ".steps" (ffmpeg.steps for a copy named ffmpeg.exe: a Windows
// service does not get the test's environment): steps separated by ";", run
// in order:
//   args=PATH       write the arguments, one per line, to PATH
//   pid=PATH        write the process id to PATH ({pid} in PATH stands for
//                   the process id, so that each run has its own file)
//   out=N           write N bytes to stdout; byte k of all "out" output is
//                   k % 251, so a reader can check the relay byte for byte
//   frames=N@FPS:S  write N multipart parts (0 = without end) with boundary
//                   "frame" and S body bytes, FPS per second (0 = at once)
//   numbered        the bodies of later parts tell them apart: FF D8, the
//                   part's number (from 1, over all "frames" steps) as 8
//                   decimal digits, AB bytes, FF D9 (S at least 12)
//   err=TEXT        write TEXT to stderr; {url} stands for the -i argument
//   errn=N          write N bytes ("e") to stderr
//   sleep=MS        pause
//   exit=N          exit with status N at once
//   crash           end at once by abort(), as a crashing ffmpeg does
// After the last step it exits with status 0.
// Asked for its version (the one argument "-version"), it prints
// "ffmpeg version velmora-stand-in ..." and then runs only the steps of
// VELMORA_STREAM_FFMPEG_version, if any: a camera run's steps (and the files
// they write) stay the camera runs' own.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
// After windows.h.
#include <fcntl.h>
#include <io.h>
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace {

std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(sep, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

void writeAll(std::FILE* f, const std::string& data) {
  if (std::fwrite(data.data(), 1, data.size(), f) != data.size() || std::fflush(f) != 0) {
    std::exit(141);  // the reader has gone
  }
}

unsigned long long outOffset = 0;
bool numberedParts = false;
long long partsWritten = 0;

void writePattern(unsigned long long count) {
  std::string chunk;
  while (count > 0) {
    std::size_t n = count < 65536 ? static_cast<std::size_t>(count) : 65536;
    chunk.resize(n);
    for (std::size_t i = 0; i < n; ++i) chunk[i] = static_cast<char>((outOffset + i) % 251);
    outOffset += n;
    count -= n;
    writeAll(stdout, chunk);
  }
}

void writeFrames(const std::string& shape) {
  // N@FPS:S
  auto at = shape.find('@');
  auto colon = shape.find(':');
  long long count = std::atoll(shape.substr(0, at).c_str());
  double fps = std::atof(shape.substr(at + 1, colon - at - 1).c_str());
  std::size_t size = std::strtoull(shape.substr(colon + 1).c_str(), nullptr, 10);
  std::string part =
      "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(size) +
      "\r\n\r\n" + std::string(size, '\xAB') + "\r\n";
  const std::size_t body = part.size() - size - 2;
  part[body] = '\xFF';  // starts like a JPEG
  if (numberedParts && size >= 12) {
    part[body + 1] = '\xD8';
    part[body + size - 2] = '\xFF';
    part[body + size - 1] = '\xD9';
  }
  auto start = std::chrono::steady_clock::now();
  for (long long n = 0; count == 0 || n < count; ++n) {
    if (fps > 0) {
      std::this_thread::sleep_until(start + std::chrono::duration<double>(n / fps));
    }
    ++partsWritten;
    if (numberedParts && size >= 12) {
      char digits[24];
      std::snprintf(digits, sizeof digits, "%08lld", partsWritten % 100000000);
      part.replace(body + 2, 8, digits);
    }
    writeAll(stdout, part);
  }
}

std::string inputArgument(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "-i") return argv[i + 1];
  }
  return "";
}

// The steps file beside the program: its path without ".exe", plus ".steps".
std::string stepsFromFile(const char* argv0) {
  std::string path = argv0;
#ifdef _WIN32
  char own[MAX_PATH];
  DWORD size = GetModuleFileNameA(nullptr, own, MAX_PATH);
  if (size > 0 && size < MAX_PATH) path.assign(own, size);
  if (path.size() > 4 && _stricmp(path.c_str() + path.size() - 4, ".exe") == 0)
    path.resize(path.size() - 4);
#endif
  std::ifstream file(path + ".steps", std::ios::binary);
  std::string steps;
  std::getline(file, steps);
  while (!steps.empty() && (steps.back() == '\r' || steps.back() == '\n')) steps.pop_back();
  return steps;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  std::string steps;
  std::string input = inputArgument(argc, argv);
  if (argc == 2 && std::string(argv[1]) == "-version") {
    writeAll(stdout, "ffmpeg version velmora-stand-in Copyright (c) the Velmora tests\n"
                     "built for the tests\n");
    const char* script = std::getenv("VELMORA_STREAM_FFMPEG_version");
    if (script != nullptr) steps = script;
  } else {
    std::string streamName = input.substr(input.rfind('/') + 1);
    const char* script = std::getenv(("VELMORA_STREAM_FFMPEG_" + streamName).c_str());
    if (script == nullptr) script = std::getenv("VELMORA_STREAM_FFMPEG");
    steps = script != nullptr ? script : stepsFromFile(argv[0]);
  }
  if (steps.empty()) return 0;
  for (const std::string& step : split(steps, ';')) {
    auto eq = step.find('=');
    std::string name = step.substr(0, eq);
    std::string value = eq == std::string::npos ? "" : step.substr(eq + 1);
    if (name == "args") {
      std::ofstream file(value, std::ios::binary);
      for (int i = 1; i < argc; ++i) file << argv[i] << "\n";
    } else if (name == "pid") {
      std::string path = value;
      if (auto at = path.find("{pid}"); at != std::string::npos) {
        path.replace(at, 5, std::to_string(getpid()));
      }
      std::ofstream(path) << getpid() << "\n";
    } else if (name == "out") {
      writePattern(std::strtoull(value.c_str(), nullptr, 10));
    } else if (name == "frames") {
      writeFrames(value);
    } else if (name == "numbered") {
      numberedParts = true;
    } else if (name == "err") {
      std::string text = value;
      for (auto at = text.find("{url}"); at != std::string::npos;
           at = text.find("{url}", at + input.size())) {
        text.replace(at, 5, input);
      }
      writeAll(stderr, text);
    } else if (name == "errn") {
      writeAll(stderr, std::string(std::strtoull(value.c_str(), nullptr, 10), 'e'));
    } else if (name == "sleep") {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atoll(value.c_str())));
    } else if (name == "exit") {
      return std::atoi(value.c_str());
    } else if (name == "crash") {
      std::abort();
    }
  }
  return 0;
}
