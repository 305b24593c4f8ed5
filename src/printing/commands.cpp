#include "printing/commands.h"

#include "shell/command_table.h"

namespace vesko {

// These seven run on the UI thread and take no DbState.
void register_printing_commands(CommandTable& t) {
  using K = ArgKind;
  t.add(placeholder("print_window", 4, Mode::UiThread, {}));
  t.add(placeholder("print_label_html", 4, Mode::UiThread,
                    {{"html", K::Text}, {"labelWidthMm", K::Number}, {"labelHeightMm", K::Number}}));
  t.add(placeholder("print_label_direct", 4, Mode::UiThread,
                    {{"html", K::Text}, {"labelWidthMm", K::Number}, {"labelHeightMm", K::Number},
                     {"printerName", K::Text}}));
  t.add(placeholder("list_system_printers", 4, Mode::UiThread, {}));
  t.add(placeholder("open_html_document", 4, Mode::UiThread, {{"html", K::Text}, {"filenamePrefix", K::OptText}}));
  t.add(placeholder("save_and_open_pdf", 4, Mode::UiThread, {{"bytes", K::Bytes}, {"filename", K::Text}}));
  t.add(placeholder("configure_printer_label_size", 4, Mode::UiThread,
                    {{"printerName", K::Text}, {"widthMm", K::Number}, {"heightMm", K::Number}}));
}

}  // namespace vesko
