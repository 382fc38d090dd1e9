// The few error types that every program reports. Each travels as an
// exception up to the place that catches it; in the player of Flash course
// discs, the end of the command that was running, whose text the
// application's error report shows.
#pragma once

#include <stdexcept>
#include <string>

namespace drovane {

// Base of every error the system reports; what() is the message shown.
class EDrovaneError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file or folder operation failed; the message names the path and the reason.
class EInOutError : public EDrovaneError {
 public:
  using EDrovaneError::EDrovaneError;
};

// A text that had to be a number was not one.
class EConvertError : public EDrovaneError {
 public:
  using EDrovaneError::EDrovaneError;
};

// Malformed XML text; the message names the fault, the element and the offset.
class EXmlParseError : public EDrovaneError {
 public:
  EXmlParseError(const std::string& message, std::size_t offset) : EDrovaneError(message), offset_(offset) {}
  std::size_t Offset() const { return offset_; }

 private:
  std::size_t offset_;
};

// The registry store refused a write once the key was open.
class ERegistryError : public EDrovaneError {
 public:
  using EDrovaneError::EDrovaneError;
};

}  // namespace drovane
