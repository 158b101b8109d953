// Accounting of the shared store for texts, tables and file blocks.
#include "core/text_store.h"

#include <utility>

#include "core/failure.h"

namespace quillmark {
namespace {

// Counts the bytes in use, with texts and blocks drawing on the same total and differing only in
// the failure raised. Texts charge whichever store is current: the installed one, or else a
// default made on first need. Installations nest, each putting back its predecessor, so they must
// end in reverse order.
TextStore* installed_store = nullptr;

}  // namespace

void TextStore::charge_text(std::size_t bytes, std::source_location site) {
  // A charge of exactly the free bytes still fits.
  if (bytes > free_bytes()) fatal_error(Failure::out_of_string_space, site);
  used_bytes_ += bytes;
}

void TextStore::charge_block(std::size_t bytes, std::source_location site) {
  if (bytes > free_bytes()) fatal_error(Failure::out_of_memory, site);
  used_bytes_ += bytes;
}

void TextStore::refund(std::size_t bytes) {
  used_bytes_ -= bytes;
}

TextStore& current_text_store() {
  if (installed_store != nullptr) return *installed_store;
  static TextStore default_store;
  return default_store;
}

TextStoreInstallation::TextStoreInstallation(TextStore& store) : previous_(installed_store) {
  installed_store = &store;
}

TextStoreInstallation::~TextStoreInstallation() {
  installed_store = previous_;
}

StoreReservation::StoreReservation(TextStore& store, std::size_t bytes, std::source_location site)
    : store_(&store), bytes_(bytes) {
  // If this throws, the destructor never runs, so a refused charge is not refunded.
  store.charge_block(bytes, site);
}

StoreReservation::~StoreReservation() {
  if (store_ != nullptr) store_->refund(bytes_);
}

StoreReservation::StoreReservation(StoreReservation&& other) noexcept
    : store_(std::exchange(other.store_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}

StoreReservation& StoreReservation::operator=(StoreReservation&& other) noexcept {
  if (this != &other) {
    // The block held so far is given back before the other's is taken over.
    if (store_ != nullptr) store_->refund(bytes_);
    store_ = std::exchange(other.store_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

}  // namespace quillmark
