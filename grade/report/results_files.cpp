// The three result files of a folder, written together.
#include <cerrno>
#include <cstring>
#include <future>

#include "fdio.h"
#include "report/report.h"

bool write_results(const std::string& folder, const Results& r, ReportError* error) {
  // Made side by side: at the end of a grading nothing else is left to do,
  // and results.json, a tree of objects for every run, alone takes 3 to 5
  // ms for 15 x 15. The first failure, in this order, is told.
  ReportError errors[2];
  auto json = std::async(std::launch::async, [&] { return write_json(folder, r, &errors[0]); });
  auto page = std::async(std::launch::async, [&] { return write_page(folder, r, &errors[1]); });
  bool csv_written = write_csv(folder, r, error);
  const bool written[2] = {json.get(), page.get()};
  for (int i = 0; i < 2; ++i)
    if (csv_written && !written[i]) {
      *error = errors[i];
      return false;
    }
  return csv_written;
}

bool write_report_file(const std::string& path, const std::string& bytes, ReportError* error) {
  if (write_whole(path, bytes)) return true;
  *error = {ReportError::Kind::system, "unable to write " + path + ": " + std::strerror(errno)};
  return false;
}
