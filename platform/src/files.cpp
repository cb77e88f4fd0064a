/*
 * Implements the shared file helpers. writeFileAtomic replaces a file through a randomly named
 * sibling temporary, and a fixed table of in-flight temporary paths lets removeUnfinishedFiles
 * unlink them from a signal handler using only atomics and unlink. openRegularFile opens outside
 * files without blocking and refuses any that is not a regular file within the size limit.
 * readRegularFile and readFile both read through openRegularFile, so their refusals match.
 * makeDirectories creates missing parents recursively.
 */
#include "qm/platform/files.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm::platform {

namespace {

// Examples: "a/b" gives "a", "/a" gives "/", "a" gives ".", and "a/" gives "a".
std::string parentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Loops because write may take fewer bytes than asked. EINTR retries, any other error returns its
// errno, and empty input returns 0 at once.
int writeAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<size_t>(n);
  }
  return 0;
}

// The files UnfinishedFile tracks. A slot is claimed (busy) while its owner fills it in and while
// removeUnfinishedFiles removes its file, so a path is never read while it is being written; only
// its owner frees it.
enum TrackedState : int { kFree, kBusy, kTracked, kRemoved };
// The path is a fixed array so the signal handler never allocates or touches a std::string.
struct TrackedFile {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};
constexpr int kTrackedFiles = 32;
TrackedFile gTracked[kTrackedFiles];
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads the slots");

}  // namespace

// An empty path, or one of PATH_MAX or more, leaves slot_ at -1 and goes untracked. Claiming a
// slot as busy keeps the handler off it until the path is copied, and the release store publishes
// the path before the handler's acquire exchange can see kTracked.
UnfinishedFile::UnfinishedFile(const std::string& path) {
  if (path.empty() || path.size() >= PATH_MAX) return;
  for (int i = 0; i < kTrackedFiles; ++i) {
    int expected = kFree;
    if (!gTracked[i].state.compare_exchange_strong(expected, kBusy)) continue;
    std::memcpy(gTracked[i].path, path.c_str(), path.size() + 1);
    gTracked[i].state.store(kTracked, std::memory_order_release);
    slot_ = i;
    return;
  }
}

// A busy slot means the handler is unlinking this file right now. Freeing it then would let a new
// owner overwrite the path mid-unlink, so the loop yields until it reads kRemoved.
UnfinishedFile::~UnfinishedFile() {
  if (slot_ < 0) return;
  std::atomic<int>& state = gTracked[slot_].state;
  for (;;) {
    int expected = kTracked;
    if (state.compare_exchange_strong(expected, kFree)) return;
    if (expected == kRemoved) {
      state.store(kFree);
      return;
    }
    sched_yield();  // being removed this moment
  }
}

// Only kTracked slots are taken, so each file is unlinked at most once and a path still being
// copied is never read.
void removeUnfinishedFiles() noexcept {
  for (TrackedFile& file : gTracked) {
    int expected = kTracked;
    if (!file.state.compare_exchange_strong(expected, kBusy, std::memory_order_acquire)) continue;
    ::unlink(file.path);
    file.state.store(kRemoved, std::memory_order_release);
  }
}

int writeFileAtomic(const std::string& path, std::string_view bytes, mode_t mode) {
  const std::string folder = parentOf(path);
  std::random_device rd;
  std::string tmp;
  int fd = -1;
  // Tries up to 16 names such as "<path>.tmp.<8 hex digits>". O_EXCL turns a name collision into
  // EEXIST, which moves on to the next name; any other open error returns at once. O_NOFOLLOW
  // refuses a link planted at the name.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".tmp.%08x", static_cast<unsigned>(rd()));
    tmp = path + suffix;
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;
  // Tracked from here until the function returns, so past both the rename and the unlink.
  const UnfinishedFile unfinished(tmp);
  // The umask may have narrowed the mode at creation; set exactly what was asked for.
  int err = (::fchmod(fd, mode) == 0) ? 0 : errno;
  if (!err) err = writeAll(fd, bytes);
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  // Rename happens only after write, fsync and close all succeed, so the path only ever names
  // complete content. On any error the temporary file is unlinked instead.
  if (!err && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(tmp.c_str());
    return err;
  }
  // Syncing the folder makes the rename durable; its failure is ignored because the new file is
  // already in place.
  const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return 0;
}

FileOpenResult openRegularFile(const std::string& path, const FileOpenOptions& options) {
  FileOpenResult result;
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (!options.followLinks) flags |= O_NOFOLLOW;
  // O_NONBLOCK keeps a FIFO with no writer from hanging the open, and O_NOCTTY keeps a terminal
  // from becoming the controlling one.
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    const int err = errno;
    // ENOTDIR, where a path component is not a folder, also counts as missing. ELOOP means a link
    // only when links are refused; with followLinks it falls through to unreadable.
    if (err == ENOENT || err == ENOTDIR) {
      result.refusal = FileRefusal::missing;
    } else if (err == ELOOP && !options.followLinks) {
      result.refusal = FileRefusal::symbolicLink;
    } else {
      result.refusal = FileRefusal::unreadable;
      result.error = err;
    }
    return result;
  }
  if (::fstat(fd, &result.info) != 0) {
    result.refusal = FileRefusal::unreadable;
    result.error = errno;
  } else if (S_ISDIR(result.info.st_mode)) {
    result.refusal = FileRefusal::folder;
  } else if (!S_ISREG(result.info.st_mode)) {
    result.refusal = FileRefusal::notRegularFile;
  } else if (static_cast<unsigned long long>(result.info.st_size) > options.maxBytes) {
    result.refusal = FileRefusal::tooLarge;
  }
  // Every refusal closes the descriptor, so fd >= 0 only when the refusal is none.
  if (result.refusal != FileRefusal::none) {
    ::close(fd);
    return result;
  }
  // A regular file never blocks, but readers expect plain blocking reads.
  const int fileFlags = ::fcntl(fd, F_GETFL);
  // If F_GETFL fails, the file stays non-blocking rather than being refused.
  if (fileFlags >= 0) ::fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK);
  result.fd = fd;
  return result;
}

FileRefusal readRegularFile(const std::string& path, std::string& out, const FileOpenOptions& options,
                            struct stat* info, int* error) {
  // out is cleared first and is assigned only on success, so every refusal leaves it empty. info
  // is copied even on a refusal, and is all zero when open failed.
  out.clear();
  if (error) *error = 0;
  const FileOpenResult opened = openRegularFile(path, options);
  if (info) *info = opened.info;
  if (opened.fd < 0) {
    if (error) *error = opened.error;
    return opened.refusal;
  }
  std::string data;
  data.reserve(static_cast<size_t>(opened.info.st_size));
  char buf[65536];
  FileRefusal refusal = FileRefusal::none;
  for (;;) {
    const ssize_t n = ::read(opened.fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error) *error = errno;
      refusal = FileRefusal::unreadable;
      break;
    }
    if (n == 0) break;
    // The file may grow after fstat; the limit still holds.
    if (data.size() + static_cast<size_t>(n) > options.maxBytes) {
      refusal = FileRefusal::tooLarge;
      break;
    }
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(opened.fd);
  if (refusal == FileRefusal::none) out = std::move(data);
  return refusal;
}

bool readFile(const std::string& path, std::string& out, size_t maxBytes) {
  FileOpenOptions options;
  // Unlike the default options, readFile follows links.
  options.followLinks = true;
  options.maxBytes = maxBytes;
  return readRegularFile(path, out, options) == FileRefusal::none;
}

std::string describeFileRefusal(FileRefusal refusal, size_t maxBytes, int error) {
  switch (refusal) {
    case FileRefusal::none: return "was read";
    case FileRefusal::missing: return "does not exist";
    case FileRefusal::symbolicLink: return "is a symbolic link";
    case FileRefusal::folder: return "is a folder";
    case FileRefusal::notRegularFile: return "is not a regular file";
    case FileRefusal::tooLarge: {
      char limit[64];
      // Examples: 65536 gives "64 KiB", 2097152 gives "2 MiB", and 1500 gives "1500 bytes".
      if (maxBytes >= (1u << 20) && maxBytes % (1u << 20) == 0)
        std::snprintf(limit, sizeof limit, "%zu MiB", maxBytes >> 20);
      else if (maxBytes >= 1024 && maxBytes % 1024 == 0)
        std::snprintf(limit, sizeof limit, "%zu KiB", maxBytes >> 10);
      else
        std::snprintf(limit, sizeof limit, "%zu bytes", maxBytes);
      return std::string("is larger than ") + limit;
    }
    case FileRefusal::unreadable: break;
  }
  // An unreadable refusal with error 0 reports EIO's message.
  return std::string("cannot be read: ") + std::strerror(error ? error : EIO);
}

bool descriptorStillAt(int fd, const std::string& path) {
  struct stat opened {}, named {};
  // lstat compares the link itself when a link now stands at path. The result is false when either
  // call fails.
  return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

int makeDirectories(const std::string& path, mode_t mode) {
  if (path.empty()) return ENOENT;
  struct stat st {};
  // An existing non-folder stops the walk with ENOTDIR.
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  const std::string parent = parentOf(path);
  // The check parent != path ends the recursion at "/" and ".".
  if (parent != path) {
    if (const int err = makeDirectories(parent, mode)) return err;
  }
  // EEXIST is accepted in case another creator made the folder between stat and mkdir.
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return errno;
  return 0;
}

}  // namespace qm::platform
