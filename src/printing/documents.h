#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "lib/result.h"

namespace vesko {

class ProcessRunner;
class PrintShell;

// Millimetres to logical pixels at 96 per inch, rounded half away from zero;
// a negative size gives 0.
std::uint32_t mm_to_pixels(double mm);

Result<void> print_window(PrintShell* shell, void* window);

// Writes the label document and opens the small window that prints it.
Result<void> print_label_html(PrintShell* shell, const std::filesystem::path& temp_dir, const std::string& html,
                              double width_mm, double height_mm);

// Saves the document privately and hands it to the system's opener; gives its path.
Result<std::filesystem::path> open_html_document(ProcessRunner& runner, const std::filesystem::path& temp_dir,
                                                 const std::string& html, const std::optional<std::string>& prefix);

// Saves the PDF in `downloads` (created when missing) under a name of its
// own, never over an existing file, and opens it; gives its path.
Result<std::filesystem::path> save_and_open_pdf(ProcessRunner& runner, const std::filesystem::path& downloads,
                                                const std::vector<std::uint8_t>& bytes, const std::string& filename);

}  // namespace vesko
