// A hold on the program between two archives: the directory listing it reads its archive
// names from is handed to it a piece at a time, so a test can act while the program,
// with its keyboard watched, waits for the next line.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillmark::testing {

class ListingGate {
 public:
  /// Sets up `directory` as the home of an interpreter for COMSPEC that runs the bundled
  /// one and, after a DIR command, moves the listing it wrote aside and leaves a FIFO of
  /// the same name in its place.
  explicit ListingGate(const std::filesystem::path& directory);
  ~ListingGate();
  ListingGate(const ListingGate&) = delete;
  ListingGate& operator=(const ListingGate&) = delete;

  /// The COMSPEC entry for the program's environment.
  const std::string& comspec_entry() const { return comspec_entry_; }

  /// Waits until the listing command has run in `working_directory` and the FIFO is in
  /// place; then opens it and returns the listing the interpreter wrote.
  std::optional<std::string> wait_for_listing(const std::filesystem::path& working_directory,
                                              std::chrono::milliseconds timeout);
  /// Hands the program the next bytes of its listing.
  void pass(std::string_view bytes);
  /// Ends the listing: the program reads its end after what was passed.
  void close();

 private:
  std::filesystem::path directory_;
  std::string comspec_entry_;
  int fifo_ = -1;
};

}  // namespace quillmark::testing
