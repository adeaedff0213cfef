"""Terminal helpers shared by the bus process and the tests that talk to it."""
import fcntl
import struct
import termios


def make_raw(fd: int) -> None:
    """Put a terminal in raw 8-bit mode, as cfmakeraw() does.

    Servo frames are binary: any echo, CR/LF mapping or flow-control character would
    corrupt them or, with echo, bounce requests straight back to their sender.
    """
    iflag, oflag, cflag, lflag, ispeed, ospeed, cc = termios.tcgetattr(fd)
    iflag &= ~(termios.IGNBRK | termios.BRKINT | termios.PARMRK | termios.ISTRIP
               | termios.INLCR | termios.IGNCR | termios.ICRNL | termios.IXON)
    oflag &= ~termios.OPOST
    lflag &= ~(termios.ECHO | termios.ECHONL | termios.ICANON | termios.ISIG | termios.IEXTEN)
    cflag = (cflag & ~(termios.CSIZE | termios.PARENB)) | termios.CS8
    cc[termios.VMIN] = 1
    cc[termios.VTIME] = 0
    termios.tcsetattr(fd, termios.TCSANOW, [iflag, oflag, cflag, lflag, ispeed, ospeed, cc])


def in_waiting(fd: int) -> int:
    """Bytes queued for reading on a terminal fd (FIONREAD)."""
    return struct.unpack("i", fcntl.ioctl(fd, termios.FIONREAD, b"\0\0\0\0"))[0]
