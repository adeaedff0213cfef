// A POSIX serial port opened for exclusive use: raw 8N1, any integer baud rate
// through termios2, every wait bounded by ppoll.
#pragma once

#include <memory>

#include "duration.hpp"
#include "serial/link.hpp"

namespace kestrix {

class SerialPort final : public Link {
 public:
  static std::unique_ptr<SerialPort> open(const char* path, std::uint32_t baudrate,
                                          Duration timeout, IoError& error);
  ~SerialPort() override;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  IoError bytes_waiting(std::uint32_t& count) override;
  IoError read_exact(std::uint8_t* buffer, std::size_t n) override;
  IoError read_some(std::uint8_t* buffer, std::size_t min, std::size_t max,
                    std::size_t& got) override;
  IoError write_all(const std::uint8_t* data, std::size_t n) override;

 private:
  SerialPort(int fd, Duration timeout);
  IoError wait(short events);

  int fd_;
  Duration timeout_;
};

}  // namespace kestrix
