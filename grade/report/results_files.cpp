// The three result files of a folder, written together.
#include "report/report.h"

void write_results(const std::string& folder, const Results& r) {
  write_csv(folder, r);
  write_json(folder, r);
  write_page(folder, r);
}
