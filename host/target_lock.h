#pragma once
// One write at a time per file.
//
// Two exports may choose the same file at the same moment. Most saves
// replace the file whole, but one that writes in place (a file with other
// hard links, a folder that takes no new file) truncates it and writes from
// offset 0, so interleaved, a shorter export written after a longer one's
// truncation would leave the longer one's tail behind it: a file that is
// neither. One write at a time per file keeps every saved file one whole
// export, the last one written; exports to other files go on meanwhile, so a
// file whose open or write never returns (a hung network folder) holds up
// only the exports to that same file.

#include <string>

namespace host {

// Where a chain of links that `path` ends in leads (the path itself when it
// is no link): the file that opening the path would open or create. A link to
// a file not there yet is followed too, as opening it to create the file
// follows it. Links in the folders above are left as they are.
std::string follow_links(const std::string& path);

// The file that `destination` (a path with its links followed, as
// follow_links gives it) names, the same text for every way of writing it:
// the path with every link in its folders and every "." and ".." resolved, as
// far as it exists. A file that is not there yet has the same key before and
// after it is made, so two exports to one new name still take turns.
std::string target_key(const std::string& destination);

// Held while one export opens and writes the file that the key names; other
// holders of the same key wait meanwhile.
class TargetLock {
 public:
  explicit TargetLock(std::string key);
  ~TargetLock();
  TargetLock(const TargetLock&) = delete;
  TargetLock& operator=(const TargetLock&) = delete;

  struct Entry;  // one per key in use

 private:
  std::string key_;
  Entry* entry_;
};

}  // namespace host
