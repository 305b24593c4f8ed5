#pragma once
// Small, valid one-page PDFs for the documents the back office hands out
// (invoices, parcel labels, tickets, stock-taking exports), so that a test can
// save one and read its text back with pdftotext.
#include <string>
#include <vector>

namespace vesko::dev {

// An A4 page (or width x height points) with one line of Helvetica text per
// entry. Text outside Latin-1 is written as '?'; PDF string specials are escaped.
std::string small_pdf(const std::vector<std::string>& lines, int width_pt = 595, int height_pt = 842);

}  // namespace vesko::dev
