// "/serial" and "/usb": open one port at 9600 baud, read once within 8 s,
// reply with the bytes as JSON, close the port.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "base/error.hpp"
#include "core/http.hpp"
#include "platform/serial_device.hpp"
#include "serial/port_catalog.hpp"

namespace velmora {

inline constexpr int serialBaudRate = 9600;
// How long a device read waits for the scale.
inline constexpr std::chrono::seconds readTimeout{8};
inline constexpr std::size_t readBufferSize = 1024;
// The pause between opening the port and reading, which lets a scale that
// answers to DTR/RTS start talking.
inline constexpr std::chrono::milliseconds settleTime{100};

Result<std::unique_ptr<platform::SerialDevice>> openSerialPort(const std::string& portName,
                                                               int baudRate);

// One read bounded by `timeout`; nothing arriving in time is the error
// "read timeout after 8s".
Result<std::size_t> readWithTimeout(platform::SerialDevice& port, char* buf, std::size_t size,
                                    std::chrono::milliseconds timeout);

// `catalog` must outlive the handler.
Handler deviceReadHandler(std::string source, std::string kind, const portCatalog& catalog);
Handler serialHandler(const portCatalog& catalog);
Handler usbHandler(const portCatalog& catalog);

}  // namespace velmora
