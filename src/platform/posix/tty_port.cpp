// Opening a serial line on POSIX systems: only serial line devices are
// opened at all, termios in raw mode, exclusive access through TIOCEXCL
// (which root ignores) and flock (which it doesn't). A line another program
// made exclusive is busy even for root.
#include "platform/posix/tty_port.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "platform/serial_device.hpp"
#include "platform/system_error.hpp"

#include "platform/posix/controlling_terminal.hpp"

namespace velmora::platform {
namespace {

speed_t speedFor(int baudRate) {
  switch (baudRate) {
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    default:
      return B0;
  }
}

enum class DeviceCheck { serialLine, notSerial, unknown };

// Whether the character device numbers belong to a serial or pty-slave tty
// driver, by /proc/tty/drivers ("name path major minors type" per line).
// Other terminals (the console, the controlling tty) are not serial ports.
DeviceCheck checkTtyDriver(unsigned major, unsigned minor) {
  std::ifstream drivers("/proc/tty/drivers");
  if (!drivers) return DeviceCheck::unknown;
  std::string line;
  while (std::getline(drivers, line)) {
    std::istringstream fields(line);
    std::string name, path, minors, type;
    unsigned driverMajor = 0;
    if (!(fields >> name >> path >> driverMajor >> minors >> type)) continue;
    if (driverMajor != major) continue;
    unsigned first = 0, last = 0;
    char dash = 0;
    std::istringstream range(minors);
    range >> first;
    if (range >> dash >> last) {
      if (dash != '-') continue;
    } else {
      last = first;
    }
    if (minor < first || minor > last) continue;
    return type == "serial" || type == "pty:slave" ? DeviceCheck::serialLine
                                                   : DeviceCheck::notSerial;
  }
  return DeviceCheck::notSerial;
}

// Looks at the path before opening it: opening some devices has effects of
// its own (a watchdog starts counting, a tape rewinds), so only serial line
// devices are opened at all.
Error checkBeforeOpen(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0) {
    return Error(errno == ENOENT || errno == ENOTDIR ? errSerialPortNotFound
                                                     : systemErrorText(errno));
  }
  if (!S_ISCHR(st.st_mode)) return Error(errInvalidSerialPort);
  if (checkTtyDriver(major(st.st_rdev), minor(st.st_rdev)) == DeviceCheck::notSerial) {
    return Error(errInvalidSerialPort);
  }
  // A line that is somebody's terminal (a pseudo-terminal of a shell, a
  // serial console with a login) is not a scale's line.
  if (isControllingTerminal(st.st_rdev)) return Error(errInvalidSerialPort);
  return {};
}

Error openError(int code) {
  switch (code) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return Error(errSerialPortNotFound);
    case EBUSY:
      return Error(errSerialPortBusy);
    default:
      return Error(systemErrorText(code));
  }
}

// Applies the read settings on top of the line's current ones (`tio`).
bool setLineSettings(int fd, termios tio, speed_t speed) {
  tio.c_iflag &=
      ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
  tio.c_oflag &= ~OPOST;
  tio.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  tio.c_cflag |= CS8 | CREAD | CLOCAL;
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) return false;
  return ::tcsetattr(fd, TCSANOW, &tio) == 0;
}

// Every TtyPort alive, so that a process that ends without closing them
// still gives their lines back (restoreOpenLines). What a port changes on
// its line is changed under `mu`.
struct OpenPorts {
  std::mutex mu;
  std::set<TtyPort*> ports;
  bool given = false;  // restoreOpenLines ran: the process is ending
};

OpenPorts& openPorts() {
  static OpenPorts open;
  return open;
}

}  // namespace

TtyPort::TtyPort(int fd) : fd_(fd) {
  OpenPorts& open = openPorts();
  std::lock_guard lock(open.mu);
  open.ports.insert(this);
}

TtyPort::~TtyPort() {
  {
    OpenPorts& open = openPorts();
    std::lock_guard lock(open.mu);
    if (!open.given) giveBack();
    open.ports.erase(this);
  }
  ::close(fd_);  // also drops the flock
}

void TtyPort::giveBack() {
  // The line settings belong to the tty too: whoever uses it next finds
  // them as they were before this open.
  if (original_) ::tcsetattr(fd_, TCSANOW, &*original_);
  // TIOCEXCL belongs to the tty, not to this descriptor: left set, it
  // would keep every later open out.
  if (exclusive_) ::ioctl(fd_, TIOCNXCL);
}

Error TtyPort::claim() {
  OpenPorts& open = openPorts();
  std::lock_guard lock(open.mu);
  if (open.given) return Error(errSerialPortBusy);
  // Kernels before 3.8 cannot tell; flock still keeps other readers out.
  int held = 0;
  if (::ioctl(fd_, TIOCGEXCL, &held) == 0 && held != 0) return Error(errSerialPortBusy);
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    return Error(errno == EWOULDBLOCK ? errSerialPortBusy : systemErrorText(errno));
  }
  if (::ioctl(fd_, TIOCEXCL) != 0) return Error(errInvalidSerialPort);
  exclusive_ = true;
  return {};
}

Error TtyPort::configure(speed_t speed) {
  OpenPorts& open = openPorts();
  std::lock_guard lock(open.mu);
  if (open.given) return Error(errSerialPortBusy);
  termios current{};
  if (::tcgetattr(fd_, &current) != 0) return Error(errInvalidSerialPort);
  original_ = current;
  if (!setLineSettings(fd_, current, speed)) return Error(errInvalidSerialPort);
  // Devices without modem lines (pseudo-terminals) refuse this; fine.
  int lines = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(fd_, TIOCMBIS, &lines);
  return {};
}

void restoreOpenLines() {
  OpenPorts& open = openPorts();
  std::lock_guard lock(open.mu);
  if (open.given) return;
  open.given = true;
  for (TtyPort* port : open.ports) port->giveBack();
}

Result<std::unique_ptr<TtyPort>> openTtyPort(const std::string& name, int baudRate) {
  if (Error err = checkBeforeOpen(name)) return {nullptr, err};
  int fd = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {nullptr, openError(errno)};
  if (!::isatty(fd)) {
    ::close(fd);
    return {nullptr, Error(errInvalidSerialPort)};
  }
  auto port = std::make_unique<TtyPort>(fd);
  if (Error err = port->claim()) return {nullptr, err};
  speed_t speed = speedFor(baudRate);
  if (speed == B0) return {nullptr, Error(errInvalidSerialPort)};
  if (Error err = port->configure(speed)) return {nullptr, err};
  return {std::move(port), {}};
}

}  // namespace velmora::platform
