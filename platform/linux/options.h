// The Linux program's command line and environment, read before any display is opened:
// the options (one row each in the table of options.cpp, from which the help is made as
// well), the back end that WINTREL_BACKEND asks for, and the requests that end the
// process at once (--help, --version, --autostart, a usage error). Without options the
// program runs as it always has.
#pragma once
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/linux/autostart.h"

namespace wintrel::cli {

// The process's exit codes.
constexpr int kExitOk = 0;       // a normal end (Esc, the tray menu), or a request carried out
constexpr int kExitFailed = 1;   // no usable display, or what was asked could not be written
constexpr int kExitUsage = 2;    // options or WINTREL_BACKEND not understood
constexpr int kExitFatal = 255;  // the program's fatal run-time error (its -1), after its box

enum class Autostart { Unchanged, On, Off };

struct Options {
  bool help = false;
  bool version = false;
  Autostart autostart = Autostart::Unchanged;
  bool verbose = false;  // say on standard error which back end was chosen, and why
  std::string backend;   // the back end asked for (set by Start); empty: the session decides
};

struct Parsed {
  Options options;
  std::string error;  // what is wrong with the command line, in one line; empty when nothing
};

// `args`: the arguments after the program's name.
Parsed Parse(std::span<const std::string_view> args);

// The back end named by WINTREL_BACKEND, one of `backends` (this build's). Unset or empty:
// the only one, or with several an empty name (the session decides, backend_choice.h).
// nullopt, with `error` set, for a name this build does not have.
std::optional<std::string> ChooseBackend(const std::optional<std::string>& requested,
                                         std::span<const std::string_view> backends,
                                         std::string& error);

std::string HelpText(std::span<const std::string_view> backends);
std::string VersionText();

struct Launch {
  std::optional<int> exitCode;  // set: end the process with this code now
  Options options;              // otherwise: run with these
};

// Parses and carries out what needs no display, saying so on `out` and `err`: a usage
// error (code 2), --help and --version (code 1 when they cannot be written), --autostart
// (`programPath`, the running program's absolute path or empty, goes into the entry).
Launch Start(std::span<const std::string_view> args, const EnvLookup& env,
             std::span<const std::string_view> backends, const std::string& programPath,
             std::FILE* out, std::FILE* err);

// Start for this process: its arguments, its environment, its own path, standard output
// and standard error.
Launch StartProcess(int argc, const char* const* argv, std::span<const std::string_view> backends);

}  // namespace wintrel::cli
