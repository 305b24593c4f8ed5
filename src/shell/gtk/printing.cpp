// Printing a web view (with GTK's print dialog, or under automation straight
// to a PDF file), the small label window, and handing web addresses that a page
// wants in a new window to the desktop's browser.
#include <glib/gi18n.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "lib/logging.h"
#include "printing/print_shell.h"
#include "printing/process_runner.h"
#include "shell/gtk/shell.h"

namespace vesko::gtk {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPaperKey = "vesko-paper-mm";

struct PaperMm {
  double width;
  double height;
  double margin = 0;  // on every side; below 0: the printer's usual margins
};

auto log() { return logger("app_lib"); }

bool is_a4(const PaperMm& paper) { return std::abs(paper.width - 210) < 0.5 && std::abs(paper.height - 297) < 0.5; }

GtkPageSetup* page_setup_for(WebKitWebView* view) {
  GtkPageSetup* setup = gtk_page_setup_new();
  auto* paper = static_cast<PaperMm*>(g_object_get_data(G_OBJECT(view), kPaperKey));
  GtkPaperSize* size = !paper || is_a4(*paper)
                           ? gtk_paper_size_new(GTK_PAPER_NAME_A4)
                           : gtk_paper_size_new_custom("vesko-label", "Címke", paper->width, paper->height, GTK_UNIT_MM);
  gtk_page_setup_set_paper_size(setup, size);
  gtk_paper_size_free(size);
  if (paper && paper->margin >= 0) {
    for (auto set : {gtk_page_setup_set_top_margin, gtk_page_setup_set_bottom_margin, gtk_page_setup_set_left_margin,
                     gtk_page_setup_set_right_margin})
      set(setup, paper->margin, GTK_UNIT_MM);
  }
  return setup;
}

struct PdfJob {
  fs::path part;
  fs::path final_path;
};

void on_pdf_finished(WebKitPrintOperation* op, gpointer data) {
  std::unique_ptr<PdfJob> job(static_cast<PdfJob*>(data));
  std::error_code ec;
  // Complete files only ever appear under their final name.
  fs::rename(job->part, job->final_path, ec);
  if (ec) log()->warn("print to PDF: could not move {} into place: {}", job->part.string(), ec.message());
  g_object_unref(op);
}

void on_pdf_failed(WebKitPrintOperation*, GError* error, gpointer) {
  log()->warn("print to PDF failed: {}", error ? error->message : "unknown error");
}

}  // namespace

class GtkPrintShell : public PrintShell {
 public:
  explicit GtkPrintShell(Shell& shell) : shell_(shell) {
    // The seam for end-to-end tests: never without the automation flag.
    const char* dir = std::getenv("VESKO_PRINT_TO_PDF_DIR");
    if (shell.automation && dir && *dir) pdf_dir_ = fs::path(dir);
  }

  Result<void> print_view(void* window) override {
    auto* view = static_cast<WebKitWebView*>(window);
    if (!view || !WEBKIT_IS_WEB_VIEW(view)) return err("no web view to print");
    // A document that sets its paper is printed on exactly that paper, and one
    // that sets its margins too (an A4 label sheet: none) with those: WebKit
    // would otherwise shrink the page into the printer's usual margins and no
    // label would sit where the sheet has it. The print path leaves both on
    // the page's root element.
    auto* request = new PaperRequest{this, WEBKIT_WEB_VIEW(g_object_ref(view))};
    webkit_web_view_evaluate_javascript(view, kPaperScript, -1, nullptr, nullptr, nullptr, on_paper_known, request);
    return {};
  }

  Result<void> open_window(const WindowRequest& request) override {
    // A window of the same label still open (its print dialog left waiting, or
    // a document that never printed) does not hold up the next one: the new
    // window opens beside it under a numbered key.
    std::string key = request.label;
    for (int n = 2; windows_.count(key); ++n) key = request.label + "-" + std::to_string(n);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), request.title.c_str());
    if (shell_.window) gtk_window_set_transient_for(GTK_WINDOW(window), shell_.window);
    gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(std::max(1u, request.width)),
                                static_cast<int>(std::max(1u, request.height)));

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell_.web_context, "settings",
                                              settings, nullptr));
    g_object_unref(settings);
    // The label's own paper, for the dialog's first choice or the PDF seam.
    const double mm_per_px = 25.4 / 96.0;
    g_object_set_data_full(G_OBJECT(view), kPaperKey, new PaperMm{request.width * mm_per_px, request.height * mm_per_px},
                           [](gpointer p) { delete static_cast<PaperMm*>(p); });
    g_object_set_data_full(G_OBJECT(view), "vesko-url", g_strdup(request.url.c_str()), g_free);
    connect_print(view);
    g_signal_connect(view, "decide-policy", G_CALLBACK(+[](WebKitWebView* v, WebKitPolicyDecision* d,
                                                            WebKitPolicyDecisionType type, gpointer) -> gboolean {
                       // The label document stays where it is and opens nothing.
                       if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
                         webkit_policy_decision_ignore(d);
                         return TRUE;
                       }
                       if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
                       auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(d);
                       WebKitURIRequest* req =
                           webkit_navigation_action_get_request(webkit_navigation_policy_decision_get_navigation_action(nav));
                       const char* own = static_cast<const char*>(g_object_get_data(G_OBJECT(v), "vesko-url"));
                       if (g_strcmp0(webkit_uri_request_get_uri(req), own) != 0) {
                         webkit_policy_decision_ignore(d);
                         return TRUE;
                       }
                       return FALSE;
                     }),
                     nullptr);
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView* v, gpointer) {
                       GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(v));
                       if (GTK_IS_WINDOW(top)) gtk_widget_destroy(top);
                     }),
                     nullptr);
    // A document that cannot load never prints itself nor closes its window.
    g_signal_connect(view, "load-failed",
                     G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent, gchar* uri, GError* error, gpointer) -> gboolean {
                       log()->warn("label window could not load {}: {}", uri ? uri : "", error ? error->message : "");
                       GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(v));
                       if (GTK_IS_WINDOW(top)) gtk_widget_destroy(top);
                       return TRUE;
                     }),
                     nullptr);
    auto* label = new std::string(key);
    g_object_set_data_full(G_OBJECT(window), "vesko-label", label, [](gpointer p) { delete static_cast<std::string*>(p); });
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* w, gpointer self) {
                       auto* me = static_cast<GtkPrintShell*>(self);
                       auto* l = static_cast<std::string*>(g_object_get_data(G_OBJECT(w), "vesko-label"));
                       if (l) me->windows_.erase(*l);
                     }),
                     this);
    windows_[key] = window;
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_uri(view, request.url.c_str());
    gtk_widget_show_all(window);
    return {};
  }

  struct PaperRequest {
    GtkPrintShell* self;
    WebKitWebView* view;
  };

  static constexpr const char* kPaperScript =
      "(() => { const s = document.documentElement.style; "
      "return [s.getPropertyValue('--print-page-width'), s.getPropertyValue('--print-page-height'), "
      "s.getPropertyValue('--print-page-margin')].join(' '); })()";

  // One length in millimetres ("210mm") from `text`, moving it past; none when absent.
  static std::optional<double> millimetres(const char*& text) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || std::strncmp(end, "mm", 2) != 0 || !std::isfinite(v)) return std::nullopt;
    text = end + 2;
    return v;
  }

  // "210mm 297mm 0mm": the paper the page asked for, its margin optional.
  static std::optional<PaperMm> paper_of(const char* text) {
    if (!text) return std::nullopt;
    auto w = millimetres(text);
    auto h = w ? millimetres(text) : std::nullopt;
    if (!w || !h || !(*w >= 1 && *h >= 1 && *w <= 10000 && *h <= 10000)) return std::nullopt;
    auto margin = millimetres(text);
    return PaperMm{*w, *h, margin && *margin >= 0 && *margin * 2 < std::min(*w, *h) ? *margin : -1};
  }

  static void on_paper_known(GObject* object, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PaperRequest> request(static_cast<PaperRequest*>(data));
    WebKitWebView* view = request->view;
    std::optional<PaperMm> paper;
    if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(object), result, nullptr)) {
      if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        paper = paper_of(text);
        g_free(text);
      }
      g_object_unref(value);
    }
    if (paper) {
      g_object_set_data_full(G_OBJECT(view), kPaperKey, new PaperMm{*paper},
                             [](gpointer p) { delete static_cast<PaperMm*>(p); });
    } else {
      g_object_set_data(G_OBJECT(view), kPaperKey, nullptr);
    }
    request->self->start_print(view);
  }

  // Takes the view's reference.
  void start_print(WebKitWebView* view) {
    if (pdf_dir_) {
      print_to_pdf(webkit_print_operation_new(view), view);
      g_object_unref(view);
      return;
    }
    // The dialog runs its own loop; started from the main loop, not from
    // inside a callback.
    g_idle_add(
        [](gpointer data) -> gboolean {
          auto* v = static_cast<WebKitWebView*>(data);
          WebKitPrintOperation* op = webkit_print_operation_new(v);
          GtkPageSetup* setup = page_setup_for(v);
          webkit_print_operation_set_page_setup(op, setup);
          g_object_unref(setup);
          GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(v));
          webkit_print_operation_run_dialog(op, GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr);
          g_object_unref(op);
          g_object_unref(v);
          return G_SOURCE_REMOVE;
        },
        view);
  }

  // A page's own window.print(): to the PDF seam under test, else GTK's dialog
  // with the view's paper as its first choice.
  void connect_print(WebKitWebView* view) {
    g_signal_connect(view, "print", G_CALLBACK(+[](WebKitWebView* v, WebKitPrintOperation* op, gpointer self) -> gboolean {
                       auto* me = static_cast<GtkPrintShell*>(self);
                       if (me->pdf_dir_) {
                         me->print_to_pdf(WEBKIT_PRINT_OPERATION(g_object_ref(op)), v);
                         return TRUE;
                       }
                       GtkPageSetup* setup = page_setup_for(v);
                       webkit_print_operation_set_page_setup(op, setup);
                       g_object_unref(setup);
                       return FALSE;
                     }),
                     this);
  }

 private:
  // Takes the operation's reference. The n-th print of the run becomes
  // print-<n>.pdf in the seam's folder once it is complete.
  void print_to_pdf(WebKitPrintOperation* op, WebKitWebView* view) {
    ++printed_;
    auto* job = new PdfJob;
    job->final_path = *pdf_dir_ / ("print-" + std::to_string(printed_) + ".pdf");
    job->part = *pdf_dir_ / ("print-" + std::to_string(printed_) + ".pdf.part");
    std::error_code ec;
    fs::create_directories(*pdf_dir_, ec);
    GtkPrintSettings* settings = gtk_print_settings_new();
    // The file printer's name as GTK's file backend gives it in this locale.
    gtk_print_settings_set_printer(settings, g_dgettext("gtk30", "Print to File"));
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gchar* uri = g_filename_to_uri(job->part.c_str(), nullptr, nullptr);
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
    g_free(uri);
    webkit_print_operation_set_print_settings(op, settings);
    g_object_unref(settings);
    GtkPageSetup* setup = page_setup_for(view);
    webkit_print_operation_set_page_setup(op, setup);
    g_object_unref(setup);
    g_signal_connect(op, "failed", G_CALLBACK(on_pdf_failed), nullptr);
    g_signal_connect(op, "finished", G_CALLBACK(on_pdf_finished), job);
    log()->info("print to PDF: {}", job->final_path.string());
    webkit_print_operation_print(op);
  }

  Shell& shell_;
  std::optional<fs::path> pdf_dir_;
  int printed_ = 0;
  std::map<std::string, GtkWidget*> windows_;
};

void install_print_shell(Shell& shell) {
  auto ps = std::make_unique<GtkPrintShell>(shell);
  if (shell.view) ps->connect_print(shell.view);
  shell.print_shell = std::move(ps);
  if (shell.core) shell.core->services.print_shell = shell.print_shell.get();
}

bool is_web_address(const char* uri) {
  if (!uri) return false;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return false;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  bool web = scheme && (g_ascii_strcasecmp(scheme, "http") == 0 || g_ascii_strcasecmp(scheme, "https") == 0) && host &&
             *host;
  g_uri_unref(parsed);
  return web;
}

void open_in_system_browser(const char* uri) {
  if (!is_web_address(uri)) return;
  auto started = system_process_runner().start_detached({"xdg-open", {uri}});
  if (!started) log()->warn("Could not open {} in the system browser: {}", uri, started.error());
}

}  // namespace vesko::gtk
