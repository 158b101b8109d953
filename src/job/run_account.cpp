// The run's account, gathered and told.
#include "job/run_account.h"

#include "host/utf8.h"

namespace quillmark::job {
namespace {

constexpr std::string_view program_name = "quillmark: ";

// Host names are outside bytes: none may break the line or drive the terminal.
std::string line(std::string_view subject, std::string_view verdict) {
  std::string text(program_name);
  text += platform::printable_text(subject);
  text += ": ";
  text += platform::printable_text(verdict);
  text += '\n';
  return text;
}

}  // namespace

void RunAccount::add_archive(const std::string& directory, const std::string& verdict,
                             Weight weight, const std::function<std::string()>& host_name) {
  // The entries of the directory being worked on are the last ones; ungrouped, only the
  // last one takes the archive, so that the names keep their order.
  Entry* entry = nullptr;
  for (auto it = entries_.rbegin(); it != entries_.rend() && it->directory == directory; ++it) {
    if (!it->whole_directory && it->verdict == verdict) {
      entry = &*it;
      break;
    }
    if (!grouped_) break;
  }
  if (entry == nullptr) {
    entry = &entries_.emplace_back();
    entry->directory = directory;
    entry->verdict = verdict;
    entry->weight = weight;
  }
  ++entry->count;
  if (!grouped_ || entry->count <= named_one_by_one) {
    entry->names.push_back(host_name());
  } else if (!entry->names.empty()) {
    entry->names.clear();
    entry->names.shrink_to_fit();
  }
}

void RunAccount::add_directory(const std::string& directory, const std::string& verdict) {
  Entry& entry = entries_.emplace_back();
  entry.directory = directory;
  entry.verdict = verdict;
  entry.whole_directory = true;
}

bool RunAccount::has_problems() const {
  for (const Entry& entry : entries_) {
    if (entry.weight == Weight::problem) return true;
  }
  return false;
}

std::string RunAccount::text() const {
  std::string text;
  for (const Entry& entry : entries_) {
    if (entry.whole_directory) {
      text += line(entry.directory, entry.verdict);
    } else if (entry.names.size() == entry.count) {
      for (const std::string& name : entry.names) text += line(name, entry.verdict);
    } else {
      text += line(entry.directory, std::to_string(entry.count) + " archives " + entry.verdict);
    }
  }
  if (failure_line_) {
    text += program_name;
    text += platform::printable_text(*failure_line_);
    text += '\n';
  }
  return text;
}

}  // namespace quillmark::job
