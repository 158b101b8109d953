// The names of one directory's entries, packed in one block: a directory of 100,000 entries
// costs the bytes of its names and an offset each, not a text apiece.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace quillmark::platform {

/// A directory's entry names, in the order they were added.
class DirectoryNames {
 public:
  /// The most bytes of names one list holds: its offsets are 32 bits.
  static constexpr std::size_t most_bytes = UINT32_MAX;

  DirectoryNames() = default;
  DirectoryNames(std::initializer_list<std::string_view> names);
  /// The names of a list of texts, for tests and callers that have them so.
  DirectoryNames(const std::vector<std::string>& names);  // NOLINT: a list of names is one

  /// Adds a name; false, adding nothing, when the list has no room for it.
  bool add(std::string_view name);

  std::size_t size() const { return ends_.size(); }
  bool empty() const { return ends_.empty(); }
  std::string_view operator[](std::size_t index) const {
    const std::uint32_t start = index == 0 ? 0 : ends_[index - 1];
    return std::string_view(bytes_).substr(start, ends_[index] - start);
  }

  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = std::string_view;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = std::string_view;

    Iterator() = default;
    Iterator(const DirectoryNames* names, std::size_t index) : names_(names), index_(index) {}
    std::string_view operator*() const { return (*names_)[index_]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++index_;
      return before;
    }
    friend bool operator==(const Iterator& left, const Iterator& right) {
      return left.index_ == right.index_;
    }

   private:
    const DirectoryNames* names_ = nullptr;
    std::size_t index_ = 0;
  };
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, size()}; }

 private:
  std::string bytes_;
  std::vector<std::uint32_t> ends_;  // where each name ends in bytes_
};

}  // namespace quillmark::platform
