// Serial ports on Linux, as sysfs shows them: every tty with a device driver,
// except virtual consoles and pseudo-terminals, and legacy 8250 UART slots
// only when a UART really answers there.
#include "platform/serial_ports.hpp"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>

#include "base/text.hpp"
#include "platform/posix/serial_sysfs.hpp"

namespace fs = std::filesystem;

namespace velmora::platform {
namespace {

constexpr const char* ttyClassDir = "/sys/class/tty";

bool allDigits(std::string_view s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Virtual consoles (tty, tty0..tty63, console) and pseudo-terminals (ptmx,
// pts, old-style ptyXY/ttyXY pairs) are not serial ports.
bool isVirtualTerminal(const std::string& name) {
  if (name == "tty" || name == "console" || name == "ptmx") return true;
  if (name.rfind("tty", 0) == 0 && allDigits(std::string_view(name).substr(3))) return true;
  if (name.rfind("pty", 0) == 0) return true;
  bool legacyPtySlave = name.size() == 5 && name.rfind("tty", 0) == 0 &&
                        std::string_view("pqrstuvwxyzabcde").find(name[3]) != std::string::npos &&
                        std::isxdigit(static_cast<unsigned char>(name[4]));
  return legacyPtySlave;
}

std::string readTrimmed(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return "";
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return trimSpace(text);
}

std::string driverName(const fs::path& entry) {
  std::error_code ec;
  fs::path driver = fs::canonical(entry / "device" / "driver", ec);
  return ec ? "" : driver.filename().string();
}

// 8250 slots exist whether or not a UART sits behind them; serial core
// reports the UART type, 0 (PORT_UNKNOWN) meaning none. Newer kernels put
// the "port" driver of serial core between the tty and the 8250 device.
bool isLegacyUartSlot(const fs::path& entry, const std::string& driver) {
  if (driver == "serial8250" || driver == "port") return true;
  std::error_code ec;
  fs::path device = fs::canonical(entry / "device", ec);
  return !ec && device.string().find("/serial8250") != std::string::npos;
}

bool uartExists(const fs::path& entry, const std::string& devicePath) {
  std::string type = readTrimmed(entry / "type");
  if (allDigits(type)) return std::stoul(type) != PORT_UNKNOWN;
  int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  serial_struct info{};
  bool exists = ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
  ::close(fd);
  return exists;
}

// The USB device (the folder with idVendor and idProduct) above a tty's
// device, or an empty path.
fs::path usbDeviceAbove(const fs::path& entry) {
  std::error_code ec;
  fs::path dir = fs::canonical(entry / "device", ec);
  if (ec) return {};
  for (; !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
    if (fs::exists(dir / "idVendor", ec) && fs::exists(dir / "idProduct", ec)) return dir;
  }
  return {};
}

std::string usbDescription(const fs::path& usbDevice) {
  std::string maker = readTrimmed(usbDevice / "manufacturer");
  std::string product = readTrimmed(usbDevice / "product");
  std::string name = maker.empty() ? product : product.empty() ? maker : maker + " " + product;
  if (name.empty()) name = "USB serial device";
  return name + " (" + readTrimmed(usbDevice / "idVendor") + ":" +
         readTrimmed(usbDevice / "idProduct") + ")";
}

}  // namespace

Result<std::vector<std::string>> listSerialPortsIn(const fs::path& ttyClassDir) {
  std::error_code ec;
  fs::directory_iterator it(ttyClassDir, ec);
  if (ec) return {{}, Error(errEnumeratingPorts)};
  std::vector<std::string> ports;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return {{}, Error(errEnumeratingPorts)};
    const fs::path& entry = it->path();
    std::string name = entry.filename().string();
    if (isVirtualTerminal(name)) continue;
    std::string driver = driverName(entry);
    if (driver.empty()) continue;
    std::string devicePath = "/dev/" + name;
    if (isLegacyUartSlot(entry, driver) && !uartExists(entry, devicePath)) continue;
    ports.push_back(devicePath);
  }
  if (ec) return {{}, Error(errEnumeratingPorts)};
  std::sort(ports.begin(), ports.end());
  return {ports, {}};
}

std::map<std::string, std::string> usbPortDescriptionsIn(const fs::path& ttyClassDir) {
  std::map<std::string, std::string> descriptions;
  std::error_code ec;
  for (fs::directory_iterator it(ttyClassDir, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    fs::path usbDevice = usbDeviceAbove(it->path());
    if (!usbDevice.empty()) {
      descriptions["/dev/" + it->path().filename().string()] = usbDescription(usbDevice);
    }
  }
  return descriptions;
}

Result<std::vector<std::string>> listSerialPorts() { return listSerialPortsIn(ttyClassDir); }

std::map<std::string, std::string> usbPortDescriptions() {
  return usbPortDescriptionsIn(ttyClassDir);
}

}  // namespace velmora::platform
