// The three result files of a folder, written together.
#include <cerrno>
#include <cstring>

#include "fdio.h"
#include "report/report.h"

bool write_results(const std::string& folder, const Results& r, ReportError* error) {
  return write_csv(folder, r, error) && write_json(folder, r, error) && write_page(folder, r, error);
}

bool write_report_file(const std::string& path, const std::string& bytes, ReportError* error) {
  if (write_whole(path, bytes)) return true;
  *error = {ReportError::Kind::system, "unable to write " + path + ": " + std::strerror(errno)};
  return false;
}
