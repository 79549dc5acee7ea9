// The three result files of a folder, written together.
#include <cerrno>
#include <cstring>
#include <future>

#include "fdio.h"
#include "report/report.h"

bool write_results(const std::string& folder, const Results& r, ReportError* error) {
  // results.json, a tree of objects for every run, takes longer than the
  // other two together (3 ms of 4 for 15 x 15): made beside them.
  ReportError json_error;
  auto json = std::async(std::launch::async, [&] { return write_json(folder, r, &json_error); });
  bool written = write_csv(folder, r, error) && write_page(folder, r, error);
  bool json_written = json.get();
  if (written && !json_written) *error = json_error;
  return written && json_written;
}

bool write_report_file(const std::string& path, const std::string& bytes, ReportError* error) {
  if (write_whole(path, bytes)) return true;
  *error = {ReportError::Kind::system, "unable to write " + path + ": " + std::strerror(errno)};
  return false;
}
