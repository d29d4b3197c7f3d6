#pragma once
// The plug-in's own exception: a FileMaker error code to hand back to FileMaker (10100 for a result that is not
// UTF-8). The callbacks' frame turns it into its code.
#include <cstdint>
#include <stdexcept>

class VUVavize_Exception : public std::runtime_error {
 public:
  explicit VUVavize_Exception(int32_t code) : std::runtime_error("VUVavize_Exception"), code_(code) {}
  const char* what() const noexcept override { return "VUVavize_Exception"; }
  virtual int32_t errorCode() const noexcept { return code_; }

 private:
  int32_t code_;
};

// Bytes handed to FileMaker as a text that are not well-formed UTF-8.
constexpr int32_t kInvalidUtf8ErrorCode = 10100;
