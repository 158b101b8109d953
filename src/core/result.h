// The one shape of a step that gives a value or says why not: a host call and its HostError,
// a DOS service and its DosError, an archiver step and its refusal, a name and its failure.
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

namespace quillmark {

/// The value of a step that has none.
struct Done {
  friend bool operator==(Done, Done) = default;
};

/// A value, or the error that refused it. Reading the side it does not hold is a bug, and
/// throws std::bad_variant_access.
template <typename Value, typename Error>
class Result {
  static_assert(!std::is_same_v<Value, Error>, "a value and its error must be told apart");

 public:
  Result(Value value) : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: success
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: failure

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  Value& value() & { return std::get<0>(state_); }
  const Value& value() const& { return std::get<0>(state_); }
  Value&& value() && { return std::get<0>(std::move(state_)); }
  Value& operator*() & { return value(); }
  const Value& operator*() const& { return value(); }
  Value&& operator*() && { return std::move(*this).value(); }
  Value* operator->() { return &value(); }
  const Value* operator->() const { return &value(); }

  Error& error() & { return std::get<1>(state_); }
  const Error& error() const& { return std::get<1>(state_); }
  Error&& error() && { return std::get<1>(std::move(state_)); }

  /// Equal when both hold equal values or equal errors (for types that compare).
  friend bool operator==(const Result&, const Result&) = default;

 private:
  std::variant<Value, Error> state_;
};

}  // namespace quillmark
