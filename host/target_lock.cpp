#include "host/target_lock.h"

#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

namespace host {

struct TargetLock::Entry {
  std::mutex mutex;
  int users = 0;  // holders and waiters
};

namespace {

// An entry lives while someone holds or waits for it; a map's nodes stay put.
// Never destroyed, as workers may still hold an entry when the process ends.
std::mutex table_mutex;
std::map<std::string, TargetLock::Entry, std::less<>>& table() {
  static auto* entries = new std::map<std::string, TargetLock::Entry, std::less<>>;
  return *entries;
}

}  // namespace

std::string follow_links(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::path named = path;
  for (int hops = 0; hops < 40 && fs::is_symlink(named, error); ++hops) {
    fs::path target = fs::read_symlink(named, error);
    if (error) break;
    named = target.is_absolute() ? target : named.parent_path() / target;
  }
  return named.string();
}

std::string target_key(const std::string& destination) {
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::weakly_canonical(destination, error);
  return error ? destination : resolved.string();
}

TargetLock::TargetLock(std::string key) : key_(std::move(key)) {
  {
    std::lock_guard lock(table_mutex);
    entry_ = &table()[key_];
    ++entry_->users;
  }
  entry_->mutex.lock();
}

TargetLock::~TargetLock() {
  entry_->mutex.unlock();
  std::lock_guard lock(table_mutex);
  if (--entry_->users == 0) table().erase(key_);
}

}  // namespace host
