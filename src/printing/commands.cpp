/*
 * Registers the printing commands and adapts them to the command table. Each handler picks its
 * process runner, print shell or folder from the context, calls the printing function and converts
 * the result: an error passes on as its text, a path becomes a string and a success without a
 * value becomes null. Argument indexes follow the declared lists.
 */
#include "printing/commands.h"

#include <filesystem>

#include "lib/services.h"
#include "printing/documents.h"
#include "printing/files.h"
#include "printing/printers.h"
#include "printing/process_runner.h"
#include "shell/command_table.h"

namespace vesko {

namespace fs = std::filesystem;

namespace {

// Missing services and a missing runner both lead to the system's own runner.
ProcessRunner& runner(const CommandContext& ctx) {
  return ctx.services && ctx.services->processes ? *ctx.services->processes : system_process_runner();
}

// Null is an allowed result: the functions that take the shell answer it with an error.
PrintShell* print_shell(const CommandContext& ctx) { return ctx.services ? ctx.services->print_shell : nullptr; }

// The configured folder wins, then the system's, then "/tmp". The error_code overload reports a
// failed lookup through ec, so no exception leaves here.
fs::path temp_dir(const CommandContext& ctx) {
  if (ctx.services && !ctx.services->paths.temp_dir.empty()) return ctx.services->paths.temp_dir;
  std::error_code ec;
  fs::path p = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : p;
}

template <class T>
CommandResult answer(Result<T> r) {
  if (!r) return err(r.error());
  // A path may hold bytes that are not valid UTF-8; path_text replaces those, so the returned text
  // can differ from the real name. Other values go into the JSON unchanged.
  if constexpr (std::is_same_v<T, fs::path>) return OJson(path_text(*r));
  else return OJson(std::move(*r));
}

CommandResult answer_null(const Result<void>& r) {
  if (!r) return err(r.error());
  return OJson(nullptr);
}

}  // namespace

// None takes DbState. The three that wait for the print system (lpstat,
// lpoptions, the browser and lp) run on the workers, so a stuck print server
// never freezes the window; the rest need the window or return at once.
void register_printing_commands(CommandTable& t) {
  using K = ArgKind;
  t.add({"print_window", 4, Mode::UiThread, {}, [](CommandContext& ctx, const Args&) -> CommandResult {
           return answer_null(print_window(print_shell(ctx), ctx.window));
         }});
  t.add({"print_label_html", 4, Mode::UiThread,
         {{"html", K::Text}, {"labelWidthMm", K::Number}, {"labelHeightMm", K::Number}},
         [](CommandContext& ctx, const Args& a) -> CommandResult {
           return answer_null(print_label_html(print_shell(ctx), temp_dir(ctx), a.text(0), a.number(1), a.number(2)));
         }});
  t.add({"print_label_direct", 4, Mode::Async,
         {{"html", K::Text}, {"labelWidthMm", K::Number}, {"labelHeightMm", K::Number}, {"printerName", K::Text}},
         [](CommandContext& ctx, const Args& a) -> CommandResult {
           // Just the folder is set here; the other options keep their defaults.
           DirectPrintOptions options;
           options.temp_dir = temp_dir(ctx);
           return answer(print_label_direct(runner(ctx), options, a.text(0), a.number(1), a.number(2), a.text(3)));
         }});
  t.add({"list_system_printers", 4, Mode::Async, {}, [](CommandContext& ctx, const Args&) -> CommandResult {
           auto printers = list_system_printers(runner(ctx));
           if (!printers) return err(printers.error());
           OJson list = OJson::array();
           for (const auto& p : *printers) list.push_back(p.to_json());
           return list;
         }});
  t.add({"open_html_document", 4, Mode::UiThread, {{"html", K::Text}, {"filenamePrefix", K::OptText}},
         [](CommandContext& ctx, const Args& a) -> CommandResult {
           // An absent prefix is passed on as such, and the callee puts "dokumentum" in its place.
           return answer(open_html_document(runner(ctx), temp_dir(ctx), a.text(0), a.opt_text(1)));
         }});
  t.add({"save_and_open_pdf", 4, Mode::UiThread, {{"bytes", K::Bytes}, {"filename", K::Text}},
         [](CommandContext& ctx, const Args& a) -> CommandResult {
           // The downloads folder is looked up on every call, so a change to the user's folder
           // settings counts from the next save.
           return answer(save_and_open_pdf(runner(ctx), resolve_downloads_dir(), a.bytes(0), a.text(1)));
         }});
  t.add({"configure_printer_label_size", 4, Mode::Async,
         {{"printerName", K::Text}, {"widthMm", K::Number}, {"heightMm", K::Number}},
         [](CommandContext& ctx, const Args& a) -> CommandResult {
           return answer(configure_printer_label_size(runner(ctx), a.text(0), a.number(1), a.number(2)));
         }});
}

}  // namespace vesko
