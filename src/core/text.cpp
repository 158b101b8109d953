// Text values and their charges to the text store.
#include "core/text.h"

#include <utility>

#include "core/failure.h"

namespace quillmark {

// Keeps each text's bytes matched by a charge in a store: copying charges afresh, moving hands the
// charge over, and release refunds it.
Text::Text(std::string_view bytes, std::source_location site) : Text(std::string(bytes), site) {}

Text::Text(std::string&& bytes, std::source_location site) : bytes_(std::move(bytes)) {
  charge(site);
}

Text::Text(const Text& other, std::source_location site) : bytes_(other.bytes_) {
  charge(site);
}

Text::Text(Text&& other) noexcept
    : bytes_(std::exchange(other.bytes_, {})), store_(std::exchange(other.store_, nullptr)) {}

Text& Text::operator=(const Text& other) {
  // The copy is charged before the old bytes are released, so a failed charge leaves this text
  // unchanged, but the store must briefly hold both.
  if (this != &other) *this = Text(other);
  return *this;
}

Text& Text::operator=(Text&& other) noexcept {
  if (this != &other) {
    // Must come before bytes_ is replaced, since the refund is taken from its size.
    release();
    bytes_ = std::exchange(other.bytes_, {});
    store_ = std::exchange(other.store_, nullptr);
  }
  return *this;
}

Text::~Text() {
  release();
}

void Text::charge(std::source_location site) {
  if (bytes_.size() > text_length_limit) {
    fatal_error(Failure::illegal_function_call, site);
  }
  if (bytes_.empty()) return;
  TextStore& store = current_text_store();
  store.charge_text(bytes_.size(), site);
  // Set only after the charge succeeded.
  store_ = &store;
}

void Text::release() {
  if (store_ != nullptr) store_->refund(bytes_.size());
  store_ = nullptr;
}

}  // namespace quillmark
