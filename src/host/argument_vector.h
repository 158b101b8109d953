// Words as the NULL-ended array of C strings that exec and posix_spawn take. Built before a
// fork, since the child may not allocate.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace quillmark::platform {

/// Owns its words and the array that points into them.
class ArgumentVector {
 public:
  explicit ArgumentVector(std::vector<std::string> words) : words_(std::move(words)) {
    for (std::string& word : words_) pointers_.push_back(word.data());
    pointers_.push_back(nullptr);
  }
  ArgumentVector(const ArgumentVector&) = delete;
  ArgumentVector& operator=(const ArgumentVector&) = delete;

  char* const* get() const { return pointers_.data(); }
  const char* first() const { return pointers_.front(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

}  // namespace quillmark::platform
