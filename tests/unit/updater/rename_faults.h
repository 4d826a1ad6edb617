#pragma once
// Failures injected into the renames of the install, to drive its fallback paths. The test
// binary's own definitions of renameat2 and rename take the place of the C library's.
namespace updater_test {

struct RenameFaults {
  int exchange_error = 0;        // errno for every renameat2 call; 0 lets it through
  unsigned failing_renames = 0;  // bit n-1 set: the n-th rename call fails with EIO
  int rename_calls = 0;
};

RenameFaults& rename_faults();

}  // namespace updater_test
