// What a host call gives back: its value, or the error that names the call and its errno.
// Every host call of the program and of the companion programs reports failure this way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quillmark::platform {

/// A failed host call: which call ("open", "pwrite") and the errno it failed with.
struct HostError {
  std::string_view call;
  int error = 0;

  friend bool operator==(const HostError&, const HostError&) = default;
};

/// The text of an error, as "open: Permission denied".
std::string host_error_message(const HostError& error);
/// The errno's own text alone, as "Permission denied".
std::string errno_text(int error);

/// The value of a call that has none.
struct Done {
  friend bool operator==(Done, Done) = default;
};

/// A value, or the HostError of the call that could not give it.
template <typename Value = Done>
class HostResult {
 public:
  HostResult(Value value) : state_(std::move(value)) {}  // NOLINT: a value is a success
  HostResult(HostError error) : state_(error) {}         // NOLINT: an error is a failure

  bool ok() const { return std::holds_alternative<Value>(state_); }
  explicit operator bool() const { return ok(); }
  Value& value() { return std::get<Value>(state_); }
  const Value& value() const { return std::get<Value>(state_); }
  Value& operator*() { return value(); }
  const Value& operator*() const { return value(); }
  Value* operator->() { return &value(); }
  const Value* operator->() const { return &value(); }
  const HostError& error() const { return std::get<HostError>(state_); }

 private:
  std::variant<Value, HostError> state_;
};

}  // namespace quillmark::platform
