// The one store that every text, the directory table and each open file's block share,
// kept as an account of bytes in use against a fixed capacity rather than as a real arena.
#pragma once

#include <cstddef>
#include <source_location>

namespace quillmark {

/// What the program's data area leaves free for texts, tables and file blocks.
inline constexpr std::size_t text_store_capacity_bytes = 59'552;
/// The directory table's 1,001 slot records of 4 bytes, held in the store for the run.
inline constexpr std::size_t directory_table_bytes = 4'004;

/// The bytes in use and the capacity of the store. Texts charge it for their bytes and
/// refund it when they go; tables and file blocks hold a `StoreReservation`.
class TextStore {
 public:
  explicit TextStore(std::size_t capacity_bytes = text_store_capacity_bytes)
      : capacity_bytes_(capacity_bytes) {}
  TextStore(const TextStore&) = delete;
  TextStore& operator=(const TextStore&) = delete;

  std::size_t capacity_bytes() const { return capacity_bytes_; }
  std::size_t used_bytes() const { return used_bytes_; }
  std::size_t free_bytes() const { return capacity_bytes_ - used_bytes_; }

  /// Takes room for a text's bytes; fails with "Out of string space" when it does not fit.
  void charge_text(std::size_t bytes, std::source_location site = std::source_location::current());
  /// Takes room for a table or a file block; fails with "Out of memory" when it does not fit.
  void charge_block(std::size_t bytes, std::source_location site = std::source_location::current());
  /// Gives back what an earlier charge took.
  void refund(std::size_t bytes);

 private:
  std::size_t capacity_bytes_;
  std::size_t used_bytes_ = 0;
};

/// The store of the run. Until something is installed it is a store of the full capacity
/// made on first use.
TextStore& current_text_store();

/// Makes `store` the current store for as long as this object lives, then puts back the
/// one before. The program installs its store once; tests install their own.
class TextStoreInstallation {
 public:
  explicit TextStoreInstallation(TextStore& store);
  ~TextStoreInstallation();
  TextStoreInstallation(const TextStoreInstallation&) = delete;
  TextStoreInstallation& operator=(const TextStoreInstallation&) = delete;

 private:
  TextStore* previous_;
};

/// Room held in a store for a table or a file block, given back when this object goes.
class StoreReservation {
 public:
  StoreReservation(TextStore& store, std::size_t bytes,
                   std::source_location site = std::source_location::current());
  ~StoreReservation();
  StoreReservation(StoreReservation&& other) noexcept;
  StoreReservation& operator=(StoreReservation&& other) noexcept;
  StoreReservation(const StoreReservation&) = delete;
  StoreReservation& operator=(const StoreReservation&) = delete;

  std::size_t bytes() const { return bytes_; }

 private:
  TextStore* store_;
  std::size_t bytes_;
};

}  // namespace quillmark
