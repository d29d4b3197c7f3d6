#include "error_stream.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <streambuf>

namespace {

// Unbuffered, so the plug-in's texts and zevhost's lines reach the file in the order they were written.
class LineTrackingBuffer : public std::streambuf {
 public:
  bool lineOpen() const { return lineOpen_; }

 protected:
  int overflow(int c) override {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    char byte = static_cast<char>(c);
    writeAll(&byte, 1);
    return c;
  }
  std::streamsize xsputn(const char* text, std::streamsize count) override {
    writeAll(text, static_cast<size_t>(count));
    return count;
  }

 private:
  void writeAll(const char* text, size_t count) {
    if (count == 0) return;
    lineOpen_ = text[count - 1] != '\n';
    while (count > 0) {
      ssize_t written = ::write(STDERR_FILENO, text, count);
      if (written < 0) {
        if (errno == EINTR) continue;
        return;
      }
      text += written;
      count -= static_cast<size_t>(written);
    }
  }
  bool lineOpen_ = false;
};

// Never freed: std::cout is flushed after static objects are gone.
LineTrackingBuffer* sharedBuffer = nullptr;

}  // namespace

void shareStandardError() {
  if (sharedBuffer) return;
  sharedBuffer = new LineTrackingBuffer;
  std::cout.flush();
  std::cerr.flush();
  std::cout.rdbuf(sharedBuffer);
  std::cerr.rdbuf(sharedBuffer);
}

std::ostream& freshLine() {
  std::fflush(stdout);  // C stdio writes of the plug-in go first; only its C++ stream writes are tracked
  if (sharedBuffer && sharedBuffer->lineOpen()) std::cerr << '\n';
  return std::cerr;
}

void endOpenLine() { freshLine().flush(); }

void complain(const std::string& message) { freshLine() << "zevhost: " << message << std::endl; }
