/*
 * Reads the command line into Options through one table of rows, each with a long name, an
 * optional letter, a value description, help lines and an apply function. Parse looks rows up by
 * name or letter and calls their apply; HelpText lays out the same rows as the help. Start runs
 * Parse first, then serves --help, --version and --autostart in that order, each of which ends the
 * process with an exit code. Only when none of these was asked does it check WINTREL_BACKEND
 * against the build's back ends. StartProcess feeds Start from argv, the environment,
 * /proc/self/exe and the standard streams.
 */
#include "platform/linux/options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#ifndef WINTREL_VERSION
#error "WINTREL_VERSION is defined by the build (the project's version)"
#endif
#ifndef WINTREL_COPYRIGHT
#error "WINTREL_COPYRIGHT is defined by the build (from the LICENSE file)"
#endif

namespace wintrel::cli {
namespace {

// One option. `apply` records it in the options and gives the reason when the value is
// not one it takes (empty when all is well).
struct OptionRow {
  std::string_view name;   // the long name, without "--"
  char letter;             // the short name, or 0
  std::string_view value;  // how the help names its value; empty: it takes none
  std::string_view help;   // lines of the help, joined by '\n'
  // Returns an empty string on success; Parse turns any other string into the usage error.
  std::string (*apply)(Options& options, std::string_view value);
};

// The rows' order is the order of the help's lines. A lookup takes the first row with a matching
// name or letter, so names and letters must be unique. Each apply sets its field and returns an
// empty string in one expression, through the comma operator.
const OptionRow kOptions[] = {
    {"help", 'h', "", "show this help, then end",
     [](Options& o, std::string_view) { return o.help = true, std::string(); }},
    {"version", 0, "", "show the version, then end",
     [](Options& o, std::string_view) { return o.version = true, std::string(); }},
    {"autostart", 0, "on|off",
     "start Wintrel when you log in (on) or no longer\n"
     "(off): writes or removes the entry\n"
     "~/.config/autostart/wintrel.desktop, then ends",
     [](Options& o, std::string_view v) {
       // The comparison is exact, so 'ON' fails here, and so does the empty value of
       // '--autostart='.
       if (v != "on" && v != "off") {
         return "--autostart takes on or off, not '" + std::string(v) + "'";
       }
       return o.autostart = v == "on" ? Autostart::On : Autostart::Off, std::string();
     }},
    {"verbose", 0, "", "say on standard error which window system the snow\nis shown on, and why",
     [](Options& o, std::string_view) { return o.verbose = true, std::string(); }},
};

// A linear search over the few rows. An empty name, as from '--=x', matches no row.
const OptionRow* FindLong(std::string_view name) {
  for (const OptionRow& row : kOptions) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

// Rows without a short name hold 0, and the first test keeps them from matching.
const OptionRow* FindShort(char letter) {
  for (const OptionRow& row : kOptions) {
    if (row.letter != 0 && row.letter == letter) return &row;
  }
  return nullptr;
}

// Writes all of `text` to `out`; when that fails, says so on `err`: code 0 or 1.
int Print(std::FILE* out, std::FILE* err, const std::string& text) {
  // errno is cleared first, so a failure that leaves it unset shows as "write error" and not as a
  // stale message; fwrite and fflush need not set errno.
  errno = 0;
  const bool whole = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // Both the whole write and the flush must succeed: a buffered write can seem whole and fail only
  // at the flush, as on a full disk or a closed pipe.
  if (whole && std::fflush(out) == 0) return kExitOk;
  const int error = errno;
  std::fprintf(err, "wintrel: cannot write to standard output: %s\n",
               error != 0 ? std::strerror(error) : "write error");
  std::fflush(err);
  return kExitFailed;
}

// Only usage errors (code 2) add the pointer to --help; a failed --autostart (code 1) does not.
int Fail(std::FILE* err, const std::string& message, int code) {
  std::fprintf(err, "wintrel: %s\n", message.c_str());
  if (code == kExitUsage) std::fputs("Try 'wintrel --help' for more information.\n", err);
  std::fflush(err);
  return code;
}

}  // namespace

// Stops at the first problem. A later option overrides an earlier one of the same kind, because
// apply only sets a field: '--autostart on --autostart off' gives Off.
Parsed Parse(std::span<const std::string_view> args) {
  Parsed parsed;
  // Returns a copy of what was parsed so far, with error set; Start looks only at the error in
  // that case.
  auto fail = [&parsed](std::string message) {
    parsed.error = std::move(message);
    return parsed;
  };
  // The first '--' ends the options. After it every argument is an error, since the program takes
  // no operands.
  bool optionsEnd = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (!optionsEnd && arg == "--") {
      optionsEnd = true;
      continue;
    }
    // A lone '-' and any word not starting with '-' are unexpected arguments.
    if (optionsEnd || arg.size() < 2 || arg[0] != '-') {
      return fail("unexpected argument '" + std::string(arg) + "'");
    }
    const OptionRow* row = nullptr;
    std::optional<std::string_view> value;
    // Long form: the name runs up to the first '=' and the value follows it. '--autostart=on'
    // gives the name 'autostart' and the value 'on'.
    if (arg[1] == '-') {
      const size_t equals = arg.find('=');
      const std::string_view name =
          arg.substr(2, equals == std::string_view::npos ? arg.npos : equals - 2);
      if (equals != std::string_view::npos) value = arg.substr(equals + 1);
      row = FindLong(name);
      if (row == nullptr) return fail("unknown option '--" + std::string(name) + "'");
    } else {
      // Short options are single letters only: '-h' matches, while '-hv' and '-h=x' are unknown.
      // There is no bundling and no attached value.
      row = arg.size() == 2 ? FindShort(arg[1]) : nullptr;
      if (row == nullptr) return fail("unknown option '" + std::string(arg) + "'");
    }
    const std::string shown = "--" + std::string(row->name);
    // The message always names the long form, even when the short one was typed.
    if (row->value.empty() && value) return fail(shown + " takes no value");
    // Without '=', the next argument is taken as the value whatever it looks like. '--autostart
    // --help' therefore fails in apply instead of being read as --help.
    if (!row->value.empty() && !value) {
      if (i + 1 >= args.size()) return fail(shown + " needs a value: " + std::string(row->value));
      value = args[++i];
    }
    // value_or("") gives flag options an empty value, which their apply ignores.
    if (std::string why = row->apply(parsed.options, value.value_or("")); !why.empty()) {
      return fail(why);
    }
  }
  return parsed;
}

// With one back end and WINTREL_BACKEND unset or empty, that one is returned. With several, the
// result is an empty string, which leaves the choice to the session. A name must match exactly:
// 'X11' is refused, and the error lists the build's names, such as 'x11, wayland'.
std::optional<std::string> ChooseBackend(const std::optional<std::string>& requested,
                                         std::span<const std::string_view> backends,
                                         std::string& error) {
  if (backends.empty()) {
    error = "this build has no back end";
    return std::nullopt;
  }
  if (!requested || requested->empty())
    return backends.size() == 1 ? std::string(backends.front()) : std::string();
  for (std::string_view backend : backends) {
    if (backend == *requested) return std::string(backend);
  }
  std::string names;
  for (std::string_view backend : backends)
    names += (names.empty() ? "" : ", ") + std::string(backend);
  error = "WINTREL_BACKEND=" + *requested + " is not a back end of this build (" + names + ")";
  return std::nullopt;
}

// The left part of each row is padded to column 26, or to two spaces past its end when it is
// longer. '      --autostart=on|off' is 24 characters and becomes 26; later help lines are
// indented to the same column.
std::string HelpText(std::span<const std::string_view> backends) {
  std::string text =
      "Usage: wintrel [OPTION]...\n"
      "Snowflakes fall over your desktop while you go on working. Esc ends the program\n"
      "while the snow has the keyboard focus (a click on a flake gives it the focus);\n"
      "the tray icon's menu offers 关于 (About) and 退出 (Exit).\n"
      "\n"
      "Options:\n";
  constexpr size_t kColumn = 26;
  for (const OptionRow& row : kOptions) {
    std::string left = row.letter != 0 ? std::string("  -") + row.letter + ", " : "      ";
    left += "--" + std::string(row.name);
    if (!row.value.empty()) left += "=" + std::string(row.value);
    left.resize(std::max(left.size() + 2, kColumn), ' ');
    std::string_view help = row.help;
    // The loop runs at least once, so a row with empty help still prints its left part. Each pass
    // prints the text up to the next '\n'.
    for (bool first = true; !help.empty() || first; first = false) {
      const size_t end = help.find('\n');
      text += (first ? left : std::string(kColumn, ' ')) + std::string(help.substr(0, end)) + "\n";
      help = end == std::string_view::npos ? std::string_view() : help.substr(end + 1);
    }
  }
  std::string names;
  for (std::string_view backend : backends)
    names += (names.empty() ? "" : ", ") + std::string(backend);
  // The text depends on the number of back ends: with one, only that one is named, and
  // WAYLAND_DISPLAY is left out.
  text += "\nEnvironment:\n  WINTREL_BACKEND  the window system to show the snow on: " + names +
          (backends.size() == 1
               ? " (the only one\n                   in this build)\n"
               : "\n                   (unset: Wayland where the compositor offers the\n"
                 "                   layer shell, else X11)\n") +
          (backends.size() == 1 ? "" : "  WAYLAND_DISPLAY  the Wayland compositor\n") +
          "  DISPLAY          the X display\n"
          "\n"
          "Exit status:\n"
          "  0    a normal end, or the option's work done\n"
          "  1    no usable display, or what was asked could not be written\n"
          "  2    options or WINTREL_BACKEND not understood\n"
          "  255  a fatal error of the program, after its message box\n";
  return text;
}

// WINTREL_VERSION and WINTREL_COPYRIGHT must expand to string literals, since they are joined to
// the others by adjacency.
std::string VersionText() {
  return "wintrel " WINTREL_VERSION "\n" WINTREL_COPYRIGHT
         "\n"
         "This is free software under the MIT licence: you may change it and pass it on.\n"
         "There is NO WARRANTY, to the extent permitted by law.\n";
}

Launch Start(std::span<const std::string_view> args, const EnvLookup& env,
             std::span<const std::string_view> backends, const std::string& programPath,
             std::FILE* out, std::FILE* err) {
  Parsed parsed = Parse(args);
  // A usage error ends with code 2 before any option takes effect, even a --help that came before
  // it.
  if (!parsed.error.empty()) return {Fail(err, parsed.error, kExitUsage), {}};
  const Options& options = parsed.options;
  if (options.help) return {Print(out, err, HelpText(backends)), {}};
  if (options.version) return {Print(out, err, VersionText()), {}};
  // --autostart does its work and ends without a display. When the places cannot be found or the
  // entry cannot be written, the message is printed and the code is 1.
  if (options.autostart != Autostart::Unchanged) {
    std::string error;
    const std::optional<AutostartPlaces> places = FindAutostartPlaces(env, error);
    if (!places) return {Fail(err, error, kExitFailed), {}};
    const AutostartOutcome outcome = options.autostart == Autostart::On
                                         ? EnableAutostart(*places, programPath)
                                         : DisableAutostart(*places);
    if (!outcome.ok) return {Fail(err, outcome.message, kExitFailed), {}};
    return {Print(out, err, outcome.message + "\n"), {}};
  }
  std::string error;
  // The back end is checked only on the path that runs, so --help and --version still work with an
  // unknown WINTREL_BACKEND.
  const std::optional<std::string> backend = ChooseBackend(env("WINTREL_BACKEND"), backends, error);
  if (!backend) return {Fail(err, error, kExitUsage), {}};
  // exitCode left unset tells the caller to go on with these options.
  parsed.options.backend = *backend;
  return {std::nullopt, parsed.options};
}

// argv[0] is skipped. The program's path is read from the /proc/self/exe link; when that fails it
// is empty, and that empty path is what --autostart on receives.
Launch StartProcess(int argc, const char* const* argv, std::span<const std::string_view> backends) {
  std::vector<std::string_view> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) self.clear();
  const EnvLookup env = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
  };
  return Start(args, env, backends, self.string(), stdout, stderr);
}

}  // namespace wintrel::cli
