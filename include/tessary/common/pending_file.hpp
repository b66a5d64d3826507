#pragma once
// A file that replaces its target only once it is complete: it is written beside the target and
// put in its place by commit(), so a failed or interrupted write never leaves the target truncated
// or half-written. Where the file system allows, the file has no name until commit() (O_TMPFILE):
// a run killed by a signal leaves nothing behind. Elsewhere it gets a unique hidden name, removed
// when it is dropped uncommitted. A symbolic link is followed to the file it names; a target that
// exists but is not a regular file (a device) is written in place, since renaming would replace
// the device node itself; so is a descriptor's name (/dev/stdout, /proc/self/fd/1).

#include <filesystem>
#include <initializer_list>
#include <span>

#include "tessary/common/io.hpp"

namespace tessary {

class PendingFile {
 public:
  // The new file gets 0666 before the umask, or the mode of an existing target.
  static IoResult<PendingFile> create_beside(const std::filesystem::path& given);

  PendingFile(PendingFile&& other) noexcept;
  PendingFile& operator=(PendingFile&&) = delete;
  PendingFile(const PendingFile&) = delete;
  ~PendingFile();

  // The open file, handed to whoever writes it (and closes it) before commit().
  File take_file() { return std::move(file_); }
  // Puts the written file in the target's place (nothing to do for a target written in place).
  IoResult<void> commit();

 private:
  enum class Kind { InPlace, Unnamed, Named };
  PendingFile(Kind kind, std::filesystem::path temp, std::filesystem::path target, File file,
              File anchor = {})
      : kind_(kind),
        temp_(std::move(temp)),
        target_(std::move(target)),
        file_(std::move(file)),
        anchor_(std::move(anchor)) {}
  // Gives the unnamed file a hidden name beside the target, for the rename.
  IoResult<void> link_unnamed();

  Kind kind_;
  std::filesystem::path temp_;  // the hidden name, once there is one
  std::filesystem::path target_;
  File file_;
  File anchor_;  // keeps an unnamed file alive after the writer closed file_
  bool settled_ = false;
};

// Writes `parts` one after another to `path` through a PendingFile: `path` ends up holding all of
// them, or stays as it was.
IoResult<void> replace_file(const std::filesystem::path& path,
                            std::initializer_list<std::span<const uint8_t>> parts);

}  // namespace tessary
