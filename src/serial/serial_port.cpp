#include "serial/serial_port.hpp"

// termios2 lives in the kernel headers, which clash with glibc's <termios.h>
// and <sys/ioctl.h>; only the kernel's definitions are used here.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

namespace kestrix {

std::string IoError::text() const {
  switch (code) {
    case None: return "";
    case UnexpectedEof: return "failed to fill whole buffer";
    case LockHeld: return "Unable to acquire exclusive lock on serial port";
    case SettingsMismatch: return "Settings did not apply correctly";
    // Short descriptions where ours differ from the C library's.
    case ETIMEDOUT: return "Operation timed out";
    case ENOTTY: return "Not a typewriter";
    case EIO: return "I/O error";
    default: return std::strerror(code);
  }
}

namespace {

IoError errno_error() { return IoError{errno}; }

bool configure(int fd, std::uint32_t baudrate) {
  termios2 tio{};
  if (ioctl(fd, TCGETS2, &tio) != 0) return false;
  // Raw 8N1 without flow control; HUPCL is kept as found so that closing the
  // port does not drive the modem lines differently from before.
  tio.c_iflag = 0;
  tio.c_oflag = 0;
  tio.c_lflag = 0;
  tio.c_cflag = (tio.c_cflag & HUPCL) | CS8 | CREAD | CLOCAL | BOTHER;
  tio.c_ispeed = baudrate;
  tio.c_ospeed = baudrate;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  return ioctl(fd, TCSETS2, &tio) == 0;
}

}  // namespace

std::unique_ptr<SerialPort> SerialPort::open(const char* path, std::uint32_t baudrate,
                                             Duration timeout, IoError& error) {
  const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = errno_error();
    return nullptr;
  }
  auto fail = [&](IoError e) {
    error = e;
    ::close(fd);
    return nullptr;
  };
  if (ioctl(fd, TIOCEXCL) != 0) return fail(errno_error());
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return fail(IoError{IoError::LockHeld});
    return fail(errno_error());
  }
  if (!configure(fd, baudrate)) return fail(errno_error());
  termios2 check{};
  if (ioctl(fd, TCGETS2, &check) != 0) return fail(errno_error());
  if (check.c_iflag != 0 || check.c_oflag != 0 || check.c_lflag != 0 ||
      (check.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS)) != CS8 ||
      check.c_ispeed != baudrate || check.c_ospeed != baudrate) {
    return fail(IoError{IoError::SettingsMismatch});
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(errno_error());
  return std::unique_ptr<SerialPort>(new SerialPort(fd, timeout));
}

SerialPort::SerialPort(int fd, Duration timeout) : fd_(fd), timeout_(timeout) {}

SerialPort::~SerialPort() {
  ioctl(fd_, TIOCNXCL);
  ::close(fd_);
}

IoError SerialPort::bytes_waiting(std::uint32_t& count) {
  int n = 0;
  if (ioctl(fd_, FIONREAD, &n) != 0) return errno_error();
  count = static_cast<std::uint32_t>(n);
  return {};
}

IoError SerialPort::wait(short events) {
  timespec ts{};
  ts.tv_sec = timeout_.secs > static_cast<std::uint64_t>(LLONG_MAX)
                  ? LLONG_MAX
                  : static_cast<time_t>(timeout_.secs);
  ts.tv_nsec = timeout_.nanos;
  pollfd pfd{fd_, events, 0};
  for (;;) {
    const int r = ::ppoll(&pfd, 1, &ts, nullptr);
    if (r > 0) break;
    if (r == 0) return IoError{ETIMEDOUT};
    if (errno != EINTR) return errno_error();
  }
  // A hung-up device side also reports itself readable (a pseudo-terminal
  // gives POLLIN | POLLOUT | POLLERR | POLLHUP and then end of data), so the
  // hang-up is looked at first.
  if (pfd.revents & POLLHUP) return IoError{EPIPE};
  if (pfd.revents & POLLERR) return IoError{EIO};
  if (pfd.revents & events) return {};
  return IoError{EBADF};
}

IoError SerialPort::read_exact(std::uint8_t* buffer, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    if (IoError e = wait(POLLIN)) return e;
    const ssize_t r = ::read(fd_, buffer + got, n - got);
    if (r > 0) {
      got += static_cast<std::size_t>(r);
    } else if (r == 0) {
      return IoError{IoError::UnexpectedEof};
    } else if (errno != EINTR && errno != EAGAIN) {
      return errno_error();
    }
  }
  return {};
}

IoError SerialPort::write_all(const std::uint8_t* data, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    if (IoError e = wait(POLLOUT)) return e;
    const ssize_t r = ::write(fd_, data + done, n - done);
    if (r > 0) {
      done += static_cast<std::size_t>(r);
    } else if (r < 0 && errno != EINTR && errno != EAGAIN) {
      return errno_error();
    }
  }
  return {};
}

}  // namespace kestrix
