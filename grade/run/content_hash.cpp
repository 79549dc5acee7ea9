// Content hashes: SHA-256 by Debian's nettle, as lower-case hex. They name a
// test set, a submission's source and an evaluator by what they hold, so
// that a cache or a resumed run can tell whether anything changed.
#include <nettle/sha2.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>

#include "fail.h"
#include "fdio.h"
#include "run/run.h"

namespace {

constexpr std::size_t HASH_BLOCK_BYTES = 1 << 16;

std::string hex_digest(sha256_ctx* context) {
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(context, sizeof digest, digest);
  std::string hex;
  char pair[3];
  for (std::uint8_t b : digest) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    hex += pair;
  }
  return hex;
}

}  // namespace

std::string content_hash(const std::string& bytes) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  return hex_digest(&context);
}

int descriptor_hash(int fd, std::string* hash) {
  sha256_ctx context;
  sha256_init(&context);
  static thread_local std::uint8_t block[HASH_BLOCK_BYTES];
  for (;;) {
    ssize_t got = read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return errno;
    if (got == 0) break;
    sha256_update(&context, static_cast<std::size_t>(got), block);
  }
  *hash = hex_digest(&context);
  return 0;
}

namespace {

std::string hash_now(const std::string& path) {
  bool ok;
  std::string bytes = read_whole(path, &ok);
  return ok ? content_hash(bytes) : std::string();
}

std::mutex ahead_lock;
std::map<std::string, std::future<std::string>> ahead;

}  // namespace

void hash_ahead(const std::string& path) {
  std::lock_guard<std::mutex> hold(ahead_lock);
  if (!ahead.count(path)) ahead.emplace(path, std::async(std::launch::async, hash_now, path));
}

std::string file_hash(const std::string& path) {
  std::future<std::string> started;
  {
    std::lock_guard<std::mutex> hold(ahead_lock);
    auto found = ahead.find(path);
    if (found != ahead.end()) {
      started = std::move(found->second);
      ahead.erase(found);
    }
  }
  return started.valid() ? started.get() : hash_now(path);
}

// Each file's name and length go in before its bytes, so that moving bytes
// from one file to the next changes the hash.
std::string test_set_hash(const std::vector<TestCase>& tests) {
  std::string all;
  for (const TestCase& t : tests)
    for (const auto& [path, bytes] :
         {std::pair(&t.input, &t.input_bytes), std::pair(&t.reference, &t.reference_bytes)})
      all += path->substr(path->rfind('/') + 1) + '\0' + std::to_string(bytes->size()) + '\0' + *bytes;
  return content_hash(all);
}
