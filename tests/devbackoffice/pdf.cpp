/*
 * Builds a one-page PDF in memory. Each text line becomes an escaped literal with one byte per
 * character, the literals form one content stream, and five objects are written around it,
 * followed by the cross-reference table and trailer. Object positions are noted as the objects are
 * appended, so nothing may be inserted before them afterwards.
 */
#include "devbackoffice/pdf.h"

#include <cstdio>

namespace vesko::dev {

namespace {
// UTF-8 to a PDF literal string in WinAnsi (Latin-1 for the letters we use).
std::string pdf_string(const std::string& utf8) {
  std::string out = "(";
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    unsigned code = '?';
    size_t len = 1;
    if (c < 0x80) {
      code = c;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      // For "á", bytes C3 A1, this gives (3 << 6) | 0x21 = 0xE1.
      code = ((c & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F);
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
    }
    i += len;
    // "ő" is U+0151 and does not fit in one byte, so it becomes '?'.
    if (code > 0xFF) code = '?';
    if (code == '(' || code == ')' || code == '\\') out.push_back('\\');
    if (code < 0x20) code = ' ';
    out.push_back(static_cast<char>(code));
  }
  out.push_back(')');
  return out;
}
}  // namespace

std::string small_pdf(const std::vector<std::string>& lines, int width_pt, int height_pt) {
  std::string content = "BT /F1 12 Tf 14 TL 40 " + std::to_string(height_pt - 60) + " Td\n";
  for (const auto& line : lines) content += pdf_string(line) + " Tj T*\n";
  content += "ET\n";

  // An object's number is its index plus 1, and references such as "5 0 R" rely on this order.
  std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width_pt) + " " + std::to_string(height_pt) +
          "] /Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
  };
  std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    char row[24];
    // Each table row must be exactly 20 bytes, hence the space before the newline.
    std::snprintf(row, sizeof row, "%010zu 00000 n \n", off);
    pdf += row;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace vesko::dev
