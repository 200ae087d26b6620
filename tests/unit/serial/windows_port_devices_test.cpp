// The PnP names that PowerShell prints, and the description table built
// from them, with a stand-in "powershell" first on the search path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "serial/port_catalog.hpp"
#include "serial/windows_port_devices.hpp"
#include "support/environment.hpp"
#include "support/helper_programs.hpp"
#include "support/log_capture.hpp"
#include "support/run_task.hpp"
#include "support/temp_dir.hpp"

namespace velmora {
namespace {

using Names = std::vector<std::string>;
using testing::LogCapture;

// Blank output and a bare null both mean no devices, not an error. A single string counts as a
// list of one, and a null inside an array keeps its place as an empty name, so the names still
// line up with the array's elements.
TEST(ParsePnPNames, AcceptedForms) {
  struct Case {
    std::string output;
    Names want;
  };
  const Case cases[] = {
      {"", {}},
      {" \r\n\t ", {}},
      {"null", {}},
      {"\r\nnull\r\n", {}},
      {"\"USB Serial Port (COM3)\"\r\n", {"USB Serial Port (COM3)"}},
      {"[\r\n    \"Communications Port (COM1)\",\r\n    \"USB Serial Port (COM3)\"\r\n]\r\n",
       {"Communications Port (COM1)", "USB Serial Port (COM3)"}},
      {"[\"a (COM1)\",\"b (COM2)\"]", {"a (COM1)", "b (COM2)"}},
      {"[\"a (COM1)\",null]", {"a (COM1)", ""}},
      {"[]", {}},
      {"\"Port \\u00e9 \\\"x\\\" (COM1)\"", {"Port \xc3\xa9 \"x\" (COM1)"}},
      // Bytes outside UTF-8 become U+FFFD; no code page conversion.
      {"\"Port \x82 (COM1)\"", {"Port \xef\xbf\xbd (COM1)"}},
      {"\xe2\x80\x83\"x (COM2)\"\xe2\x80\x83", {"x (COM2)"}},
  };
  for (const auto& c : cases) {
    auto parsed = parsePnPNames(c.output);
    EXPECT_FALSE(parsed.err) << c.output << ": " << parsed.err.message();
    EXPECT_EQ(parsed.value, c.want) << c.output;
  }
}

// One bad element rejects the whole output: the 3 after "a (COM1)" loses that name too. The word
// null counts only in lower case, and a second value after the first is refused.
TEST(ParsePnPNames, UnreadableOutput) {
  for (std::string output :
       {"[\"a (COM1)\", 3]", "42", "{\"Name\":\"a (COM1)\"}", "NULL", "\"a\" \"b\"", "[\"a\"",
        "Get-WmiObject : Access denied", "[[\"a (COM1)\"]]", "true"}) {
    auto parsed = parsePnPNames(output);
    ASSERT_TRUE(parsed.err) << output;
    EXPECT_EQ(parsed.err.message(), "expected a JSON string or array of device names");
  }
}

// Binary mode keeps line endings as they were written, so the comparison sees the exact bytes. A
// file that can't be opened reads as an empty string.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Puts the stand-in PowerShell alone on the search path, steered by files
// in its folder, and records log lines.
class FakePowerShell : public ::testing::Test {
 protected:
  // PATH is replaced, not extended, so a real PowerShell on the machine can't be picked up. The
  // old value is saved before anything that can throw, because TearDown writes it back.
  void SetUp() override {
    const char* path = std::getenv("PATH");
    savedPath_ = path ? path : "";
    auto exe = dir_.path() / platform::executableName("powershell");
    std::filesystem::copy_file(testing::helperProgram("serial_fake_powershell"), exe);
    testing::setEnv("PATH", dir_.path().string());
    testing::setEnv("VELMORA_FAKE_POWERSHELL_DIR", dir_.path().string());
  }
  void TearDown() override { testing::setEnv("PATH", savedPath_); }

  // Both files are rewritten on each call, so an exit status set for one case doesn't leak into
  // the next: leaving out the status puts it back to 0.
  void answer(const std::string& output, int status = 0) {
    dir_.write("output", output);
    dir_.write("exit", std::to_string(status));
  }
  std::string logged() { return log_.text(); }

  testing::TempDir dir_;
  std::string savedPath_;
  LogCapture log_;
};

TEST_F(FakePowerShell, RunsTheFixedQuery) {
  answer("");
  ASSERT_FALSE(testing::runTask(windowsPortDevices()).err);
  EXPECT_EQ(readFile(dir_.path() / "args"),
            "-NoProfile\n-NonInteractive\n-Command\n"
            R"(Get-WmiObject Win32_PnPEntity | Where-Object { $_.Name -match '\(COM\d+\)' } | )"
            "ForEach-Object { $_.Name } | ConvertTo-Json\n");
}

// A port is stored under its name as written and also in upper case, so "com12" gives two keys
// while "COM3" gives one. In "Odd (COM5) (rev B)" the last pair of brackets yields "rev B", not
// COM5. "Broken )COM6(" has its last ")" before its last "(", so it adds no entry, and neither do
// empty names.
TEST_F(FakePowerShell, BuildsTheTable) {
  struct Case {
    std::string output;
    DescriptionTable want;
  };
  const Case cases[] = {
      {"\"USB Serial Port (COM3)\"\r\n", {{"COM3", "USB Serial Port (COM3)"}}},
      {"[\r\n  \"Communications Port (COM1)\",\r\n  \"Prolific USB (com12)\"\r\n]",
       {{"COM1", "Communications Port (COM1)"},
        {"com12", "Prolific USB (com12)"},
        {"COM12", "Prolific USB (com12)"}}},
      // The last "(" and ")" count; white space inside is trimmed.
      {"[\"Intel(R) AMT SOL ( COM4 )\", \"Odd (COM5) (rev B)\", \"Broken )COM6(\", \"\", null]",
       {{"COM4", "Intel(R) AMT SOL ( COM4 )"},
        {"rev B", "Odd (COM5) (rev B)"},
        {"REV B", "Odd (COM5) (rev B)"}}},
      // A later device naming the same port wins.
      {"[\"First (COM7)\", \"Second (COM7)\"]", {{"COM7", "Second (COM7)"}}},
      {"null", {}},
      {"  \r\n", {}},
  };
  for (const auto& c : cases) {
    answer(c.output);
    auto table = testing::runTask(windowsPortDevices());
    EXPECT_FALSE(table.err) << c.output;
    EXPECT_EQ(table.value, c.want) << c.output;
  }
  // Checked once after the loop, so it covers every case above: an empty result such as null or
  // blank output is not logged as a failure either.
  EXPECT_EQ(logged(), "");
}

// The exit status is judged before the output: the first answer is readable JSON, yet COM1 must
// not reach the table. The second exits with 0, so its error can only come from parsing. The two
// kinds are logged with different wording.
TEST_F(FakePowerShell, FailuresAreLoggedAndReturned) {
  answer("\"ignored (COM1)\"", 1);
  auto failed = testing::runTask(windowsPortDevices());
  ASSERT_TRUE(failed.err);
  EXPECT_EQ(failed.err.message(), "exit status 1");
  EXPECT_TRUE(failed.value.empty());

  answer("garbage");
  auto unreadable = testing::runTask(windowsPortDevices());
  ASSERT_TRUE(unreadable.err);
  EXPECT_EQ(unreadable.err.message(), "expected a JSON string or array of device names");

  // The log is read after both runs and must hold a line from each.
  std::string log = logged();
  EXPECT_NE(log.find(" [PORTS] PowerShell query failed: exit status 1\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find(" [PORTS] PowerShell query returned unreadable output: expected a JSON "
                     "string or array of device names\n"),
            std::string::npos)
      << log;
}

// With the copy gone, the search path holds no PowerShell at all and the program can't start. The
// error text may differ between systems, so only the program name is looked for, and the log must
// repeat the same message.
TEST_F(FakePowerShell, MissingPowerShell) {
  std::filesystem::remove(dir_.path() / platform::executableName("powershell"));
  auto failed = testing::runTask(windowsPortDevices());
  ASSERT_TRUE(failed.err);
  EXPECT_NE(failed.err.message().find("powershell"), std::string::npos) << failed.err.message();
  EXPECT_NE(logged().find("[PORTS] PowerShell query failed: " + failed.err.message()),
            std::string::npos);
}

// The Windows scan from end to end: listed ports classified by what the
// stand-in PowerShell says about them.
TEST_F(FakePowerShell, WindowsCatalogueScan) {
  struct Case {
    std::string output;
    int status;
    std::vector<std::string> usb, rs232;
    std::string scanErr;
  };
  // COM1 gets a class only when the output describes it, otherwise it is in neither list, as in
  // the second case. A null answer parses without error, but the scan itself reports the missing
  // descriptions. In the last case the USB text is ignored because the exit status is 1.
  const Case cases[] = {
      {"[\"Communications Port (COM1)\",\"USB-SERIAL CH340 (COM3)\"]", 0, {"COM3"}, {"COM1"}, ""},
      {"\"Standard ACM Port (COM3)\"", 0, {}, {"COM3"}, ""},
      {"null", 0, {}, {}, "Windows PnP returned no COM device descriptions"},
      {"garbage", 0, {}, {}, "expected a JSON string or array of device names"},
      {"[\"USB (COM3)\"]", 1, {}, {}, "exit status 1"},
  };
  for (const auto& c : cases) {
    answer(c.output, c.status);
    // A new catalogue for each case keeps the ports and error of an earlier scan out of the next.
    // The port list is fixed here, so only the descriptions vary.
    portCatalog catalog({"windows",
                         [] {
                           return Result<std::vector<std::string>>{{"COM3", "COM1"}, {}};
                         },
                         windowsPortDevices});
    Error err = catalog.scan();
    auto s = catalog.snapshot();
    EXPECT_EQ(err ? err.message() : "", c.scanErr) << c.output;
    EXPECT_EQ(s.scanErr, c.scanErr) << c.output;
    // The ports stay listed, in the order the lister gave them, even when the descriptions fail;
    // only the two classified lists are then empty.
    EXPECT_EQ(s.allPorts, (std::vector<std::string>{"COM3", "COM1"})) << c.output;
    EXPECT_EQ(s.usbPorts, c.usb) << c.output;
    EXPECT_EQ(s.rs232Ports, c.rs232) << c.output;
  }
}

}  // namespace
}  // namespace velmora
