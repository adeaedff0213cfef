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
#include <ctime>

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

constexpr std::uint64_t endless_secs = std::uint64_t{1} << 40;  // some 35,000 years
constexpr long nanos_per_sec = 1'000'000'000;

timespec monotonic_now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t;
}

timespec add(timespec a, timespec b) {
  timespec t{a.tv_sec + b.tv_sec, a.tv_nsec + b.tv_nsec};
  if (t.tv_nsec >= nanos_per_sec) {
    t.tv_sec += 1;
    t.tv_nsec -= nanos_per_sec;
  }
  return t;
}

// The time from now until `deadline`, zero once it has passed.
timespec until(timespec deadline) {
  const timespec now = monotonic_now();
  timespec t{deadline.tv_sec - now.tv_sec, deadline.tv_nsec - now.tv_nsec};
  if (t.tv_nsec < 0) {
    t.tv_sec -= 1;
    t.tv_nsec += nanos_per_sec;
  }
  if (t.tv_sec < 0) return timespec{};
  return t;
}

// When a wait for the port gives up. A time-out this long has no deadline
// worth computing (nor one a timespec could hold): the wait is endless.
struct Deadline {
  bool endless = false;
  timespec at{};
};

Deadline deadline_after(Duration timeout) {
  if (timeout.secs >= endless_secs) return Deadline{true, {}};
  const timespec length{static_cast<time_t>(timeout.secs), static_cast<long>(timeout.nanos)};
  return Deadline{false, add(monotonic_now(), length)};
}

bool passed(const Deadline& deadline) {
  if (deadline.endless) return false;
  const timespec left = until(deadline.at);
  return left.tv_sec == 0 && left.tv_nsec == 0;
}

IoError wait_until(int fd, short events, const Deadline& deadline) {
  timespec left{LLONG_MAX, 0};
  pollfd pfd{fd, events, 0};
  for (;;) {
    // Measured afresh on every pass: after a signal only what is left is
    // waited for, so that signals coming faster than the time-out cannot
    // stretch the wait for ever.
    if (!deadline.endless) left = until(deadline.at);
    const int r = ::ppoll(&pfd, 1, &left, nullptr);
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
  // Exclusive mode belongs to the terminal, not to the descriptor: closing
  // does not end it while anything else keeps the terminal open. A failed
  // open ends the mode it set, and leaves alone a mode someone else set.
  bool set_exclusive = false;
  auto fail = [&](IoError e) {
    error = e;
    if (set_exclusive) ioctl(fd, TIOCNXCL);
    ::close(fd);
    return nullptr;
  };
  int was_exclusive = 0;
  if (ioctl(fd, TIOCGEXCL, &was_exclusive) != 0) was_exclusive = 1;
  if (ioctl(fd, TIOCEXCL) != 0) return fail(errno_error());
  set_exclusive = was_exclusive == 0;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return fail(IoError{IoError::LockHeld});
    return fail(errno_error());
  }
  if (!configure(fd, baudrate)) return fail(errno_error());
  termios2 check{};
  if (ioctl(fd, TCGETS2, &check) != 0) return fail(errno_error());
  if (check.c_iflag != 0 || check.c_oflag != 0 || check.c_lflag != 0 ||
      (check.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS)) != CS8 || check.c_ispeed != baudrate ||
      check.c_ospeed != baudrate) {
    return fail(IoError{IoError::SettingsMismatch});
  }
  // The descriptor stays non-blocking: a write the port cannot take returns
  // at once instead of sleeping in the kernel past every time-out, which
  // leaves ppoll's bounded waits as the only ones. Reads do not change: with
  // VMIN and VTIME at 0 they never sleep either way.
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

IoError SerialPort::wait(short events) { return wait_until(fd_, events, deadline_after(timeout_)); }

IoError SerialPort::read_exact(std::uint8_t* buffer, std::size_t n) {
  std::size_t got = 0;
  return read_some(buffer, n, n, got);
}

IoError SerialPort::read_some(std::uint8_t* buffer, std::size_t min, std::size_t max,
                              std::size_t& got) {
  got = 0;
  while (got < min) {
    if (IoError e = wait(POLLIN)) return e;
    const ssize_t r = ::read(fd_, buffer + got, max - got);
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
  // The time-out runs from the last byte the port took: a port that keeps
  // taking bytes is waited for however long the whole write lasts, one that
  // has stopped (a far end that no longer reads, a wedged adapter) ends the
  // write within one time-out, even should it call itself writable and then
  // refuse every byte.
  Deadline deadline = deadline_after(timeout_);
  std::size_t done = 0;
  while (done < n) {
    if (IoError e = wait_until(fd_, POLLOUT, deadline)) return e;
    const ssize_t r = ::write(fd_, data + done, n - done);
    if (r > 0) {
      done += static_cast<std::size_t>(r);
      deadline = deadline_after(timeout_);
    } else if (r < 0 && errno != EINTR && errno != EAGAIN) {
      return errno_error();
    } else if (passed(deadline)) {
      return IoError{ETIMEDOUT};
    }
  }
  return {};
}

}  // namespace kestrix
