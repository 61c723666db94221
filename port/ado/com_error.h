// The error that a failing data-access call raises: an HRESULT and, where the
// driver supplied one, a description.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include "port/ado/hresult.h"

class ComError : public std::exception {
 public:
  ComError(HRESULT hr, std::string description) : hr_(hr), description_(std::move(description)) {}

  HRESULT Error() const noexcept { return hr_; }
  // The driver's diagnostic text, or empty.
  const std::string& Description() const noexcept { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  HRESULT hr_;
  std::string description_;
};
