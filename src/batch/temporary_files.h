// Files written under a temporary name beside their own and renamed onto it
// when whole, so that no name ever holds a half-written file.  When the run
// stops, every temporary file not yet renamed is removed at once and no new
// one is made.
#pragma once

#include <mutex>
#include <string>
#include <unordered_set>

namespace batch {

class TemporaryFiles {
 public:
  // Creates a new empty file ".NAME.tmpPID-N" in final_path's directory, with
  // the mode of any new file (0666 less the umask).  Its descriptor, or -1
  // with errno (ECANCELED once removed_all() was called).
  int create(const std::string& final_path, std::string& temp_path);
  // Renames the temporary file onto final_path: 0, or the errno (the
  // temporary file is then removed).
  int commit(const std::string& temp_path, const std::string& final_path);
  // Removes the temporary file.
  void discard(const std::string& temp_path);
  // Removes every temporary file not yet renamed; none is made after it.
  void remove_all();

 private:
  std::mutex mutex_;
  std::unordered_set<std::string> pending_;
  unsigned long next_number_ = 0;
  bool removed_all_ = false;
};

// The run's temporary files.
TemporaryFiles& temporary_files();

// Writes the whole text into a new temporary file of the run's beside
// final_path (its name into temp_path): 0, or the errno (the file is then
// removed).
int write_temporary(const std::string& final_path, const std::string& text, std::string& temp_path);

}  // namespace batch
