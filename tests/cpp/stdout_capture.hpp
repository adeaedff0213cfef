// Captures what is written to file descriptor 1 (not just std::cout), for
// the one line the protocol code prints there.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

namespace kestrix_test {

// Redirects file descriptor 1 into a temporary file until finish().
class StdoutCapture {
 public:
  StdoutCapture() {
    std::fflush(stdout);
    file_ = std::tmpfile();
    if (file_ == nullptr) return;
    saved_ = ::dup(1);
    if (saved_ >= 0 && ::dup2(::fileno(file_), 1) < 0) {
      ::close(saved_);
      saved_ = -1;
    }
  }
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;
  ~StdoutCapture() { finish(); }

  bool active() const { return saved_ >= 0; }

  // Restores file descriptor 1 and returns what was written to it.
  std::string finish() {
    std::string text;
    if (saved_ >= 0) {
      std::fflush(stdout);
      ::dup2(saved_, 1);
      ::close(saved_);
      saved_ = -1;
    }
    if (file_ != nullptr) {
      std::rewind(file_);
      char buf[256];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, file_)) > 0) text.append(buf, n);
      std::fclose(file_);
      file_ = nullptr;
    }
    return text;
  }

 private:
  std::FILE* file_ = nullptr;
  int saved_ = -1;
};

}  // namespace kestrix_test
