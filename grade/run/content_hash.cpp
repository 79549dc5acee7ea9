// Content hashes: SHA-256 by Debian's nettle, as lower-case hex. They name a
// test set, a submission's source and an evaluator by what they hold, so
// that a cache or a resumed run can tell whether anything changed.
#include <nettle/sha2.h>

#include <cstdio>

#include "fail.h"
#include "fdio.h"
#include "run/run.h"

std::string content_hash(const std::string& bytes) {
  sha256_ctx context;
  sha256_init(&context);
  sha256_update(&context, bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()));
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof digest, digest);
  std::string hex;
  char pair[3];
  for (std::uint8_t b : digest) {
    std::snprintf(pair, sizeof pair, "%02x", b);
    hex += pair;
  }
  return hex;
}

std::string file_hash(const std::string& path) {
  bool ok;
  std::string bytes = read_whole(path, &ok);
  return ok ? content_hash(bytes) : std::string();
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
