// The real DOS file services for a test, with directory tables of their own, as a run has.
#pragma once

#include "dos/directory_tables.h"
#include "dos/host_dos_files.h"

namespace quillmark::testing {

struct HostFiles {
  explicit HostFiles(platform::HostCalls& calls = platform::host_calls())
      : tables(calls), files(calls, tables) {}
  platform::DirectoryTables tables;
  platform::HostDosFiles files;
};

}  // namespace quillmark::testing
