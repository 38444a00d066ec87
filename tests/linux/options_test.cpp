// The Linux program's command line: which lines are understood and which are refused with
// what message, what --help and --version print and with which exit code (also when the
// output cannot be written), and the back end that WINTREL_BACKEND chooses.
#include "platform/linux/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <vector>

namespace wintrel::cli {
namespace {

// The single back end these tests treat the build as having. Error messages list it in
// parentheses.
constexpr std::string_view kX11[] = {"x11"};

// Lets a case's vector of views be passed straight to Parse.
Parsed ParseLine(std::vector<std::string_view> args) { return Parse(args); }

TEST(Options, ParsesWhatItKnowsAndNamesWhatItRefuses) {
  struct Case {
    std::vector<std::string_view> args;
    bool help, version;
    Autostart autostart;
    std::string error;  // empty: understood
  };
  // Traced: with repeated --autostart the last one wins. A following "--help" is taken as
  // --autostart's value and refused. "--" ends the options, so anything after it is an unexpected
  // argument. Only -h exists as a short form: -v is unknown although --verbose is known, and -hh
  // is not split into two flags.
  const Case cases[] = {
      {{}, false, false, Autostart::Unchanged, ""},
      {{"--help"}, true, false, Autostart::Unchanged, ""},
      {{"-h"}, true, false, Autostart::Unchanged, ""},
      {{"--version"}, false, true, Autostart::Unchanged, ""},
      {{"--autostart", "on"}, false, false, Autostart::On, ""},
      {{"--autostart=off"}, false, false, Autostart::Off, ""},
      {{"--autostart=on", "--autostart", "off"}, false, false, Autostart::Off, ""},
      {{"--version", "--help"}, true, true, Autostart::Unchanged, ""},
      {{"--autostart"}, false, false, Autostart::Unchanged, "--autostart needs a value: on|off"},
      {{"--autostart="}, false, false, Autostart::Unchanged, "--autostart takes on or off, not ''"},
      {{"--autostart", "yes"},
       false,
       false,
       Autostart::Unchanged,
       "--autostart takes on or off, not 'yes'"},
      {{"--autostart", "--help"},
       false,
       false,
       Autostart::Unchanged,
       "--autostart takes on or off, not '--help'"},
      {{"--help=1"}, false, false, Autostart::Unchanged, "--help takes no value"},
      {{"--bogus"}, false, false, Autostart::Unchanged, "unknown option '--bogus'"},
      {{"--bogus=1"}, false, false, Autostart::Unchanged, "unknown option '--bogus'"},
      {{"--hel"}, false, false, Autostart::Unchanged, "unknown option '--hel'"},
      {{"--verbose"}, false, false, Autostart::Unchanged, ""},
      {{"--verbose=yes"}, false, false, Autostart::Unchanged, "--verbose takes no value"},
      {{"-v"}, false, false, Autostart::Unchanged, "unknown option '-v'"},
      {{"-x"}, false, false, Autostart::Unchanged, "unknown option '-x'"},
      {{"-hh"}, false, false, Autostart::Unchanged, "unknown option '-hh'"},
      {{"-"}, false, false, Autostart::Unchanged, "unexpected argument '-'"},
      {{"snow"}, false, false, Autostart::Unchanged, "unexpected argument 'snow'"},
      {{"--", "--help"}, false, false, Autostart::Unchanged, "unexpected argument '--help'"},
      {{"--"}, false, false, Autostart::Unchanged, ""},
      // A mistake anywhere is reported, even after a request that would end the program.
      {{"--help", "--bogus"}, false, false, Autostart::Unchanged, "unknown option '--bogus'"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (std::string_view a : c.args) line += std::string(a) + " ";
    SCOPED_TRACE("wintrel " + line);
    const Parsed p = ParseLine(c.args);
    // The error text is compared first. The parsed fields are checked only for lines that were
    // understood.
    EXPECT_EQ(p.error, c.error);
    if (!c.error.empty()) continue;
    EXPECT_EQ(p.options.help, c.help);
    EXPECT_EQ(p.options.version, c.version);
    EXPECT_EQ(p.options.autostart, c.autostart);
    // The table has no verbose column, so it is expected exactly when the literal "--verbose"
    // appears in the arguments.
    EXPECT_EQ(p.options.verbose,
              std::find(c.args.begin(), c.args.end(), "--verbose") != c.args.end());
  }
}

TEST(Options, BackendFromTheEnvironment) {
  constexpr std::string_view kTwo[] = {"x11", "wayland"};
  struct Case {
    std::span<const std::string_view> backends;
    std::optional<std::string> requested;
    std::optional<std::string> chosen;
  };
  // With one back end, an unset or empty request picks it. With two, an unset request yields an
  // empty string with no error, not nullopt. Matching is case-sensitive, so "X11" is refused, and
  // an empty list chooses nothing.
  const Case cases[] = {
      {kX11, std::nullopt, "x11"}, {kX11, "", "x11"},
      {kX11, "x11", "x11"},        {kX11, "wayland", std::nullopt},
      {kX11, "X11", std::nullopt}, {kTwo, "wayland", "wayland"},
      {kTwo, std::nullopt, ""},    {{}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested.value_or("(unset)"));
    std::string error;
    EXPECT_EQ(ChooseBackend(c.requested, c.backends, error), c.chosen);
    // The error is set exactly when no back end is returned.
    EXPECT_EQ(error.empty(), c.chosen.has_value()) << error;
  }
  std::string error;
  ChooseBackend("wayland", kX11, error);
  EXPECT_EQ(error, "WINTREL_BACKEND=wayland is not a back end of this build (x11)");
}

// Flushes, rewinds and reads the whole file, then closes it, so a FILE given here must not be used
// afterwards.
std::string ReadBack(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
  std::fclose(f);
  return text;
}

struct Captured {
  Launch launch;
  std::string out, err;
};

// Start with standard output and error in files read back afterwards (or with `out`).
Captured StartWith(std::vector<std::string_view> args, std::map<std::string, std::string> env = {},
                   std::FILE* out = nullptr) {
  const EnvLookup lookup = [env](const char* name) -> std::optional<std::string> {
    const auto it = env.find(name);
    return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
  // The own file is always created and read back. When `out` is supplied, captured output stays
  // empty and the caller must close `out`.
  std::FILE* own = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Captured c;
  // Every run uses the same program path and the single x11 back end.
  c.launch = Start(args, lookup, kX11, "/usr/bin/wintrel", out ? out : own, err);
  c.out = ReadBack(own);
  c.err = ReadBack(err);
  return c;
}

TEST(Options, RequestsEndBeforeTheProgramRuns) {
  struct Case {
    std::vector<std::string_view> args;
    std::map<std::string, std::string> env;
    // nullopt means Start ends nothing and the program would go on to run. outStart is only a
    // prefix of the expected standard output.
    std::optional<int> code;
    std::string outStart, err;
  };
  // This hint follows every usage error (kExitUsage), but not the failure to find the
  // configuration folder.
  const std::string usage = "Try 'wintrel --help' for more information.\n";
  const Case cases[] = {
      {{}, {}, std::nullopt, "", ""},
      {{"--help"}, {}, kExitOk, "Usage: wintrel [OPTION]...\n", ""},
      {{"--version", "-h"}, {}, kExitOk, "Usage: wintrel", ""},
      {{"--version"}, {}, kExitOk, "wintrel " WINTREL_VERSION "\n" WINTREL_COPYRIGHT "\n", ""},
      {{"--bogus"}, {}, kExitUsage, "", "wintrel: unknown option '--bogus'\n" + usage},
      {{"a", "b"}, {}, kExitUsage, "", "wintrel: unexpected argument 'a'\n" + usage},
      {{}, {{"WINTREL_BACKEND", "x11"}}, std::nullopt, "", ""},
      {{},
       {{"WINTREL_BACKEND", "wayland"}},
       kExitUsage,
       "",
       "wintrel: WINTREL_BACKEND=wayland is not a back end of this build (x11)\n" + usage},
      // The back end matters only for a run: the help is shown whatever it says.
      {{"--help"}, {{"WINTREL_BACKEND", "wayland"}}, kExitOk, "Usage: wintrel", ""},
      {{"--autostart", "on"},
       {},
       kExitFailed,
       "",
       "wintrel: cannot find your configuration folder: neither XDG_CONFIG_HOME nor HOME is an "
       "absolute path\n"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (std::string_view a : c.args) line += std::string(a) + " ";
    SCOPED_TRACE("wintrel " + line);
    const Captured run = StartWith(c.args, c.env);
    EXPECT_EQ(run.launch.exitCode, c.code);
    EXPECT_EQ(run.out.substr(0, c.outStart.size()), c.outStart);
    if (c.outStart.empty()) {
      EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(run.err, c.err);
    // A run that goes on must have settled on x11, both with WINTREL_BACKEND unset and with it set
    // to x11.
    if (!c.code) {
      EXPECT_EQ(run.launch.options.backend, "x11");
    }
  }
}

TEST(Options, AnOutputThatCannotBeWrittenEndsWithOne) {
  // A stream open for reading only refuses every write, as a closed standard output does.
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("wintrel-options-" + std::to_string(std::random_device()()));
  // Opening with "w" and closing at once just creates the empty file, so it can then be opened for
  // reading.
  std::fclose(std::fopen(file.c_str(), "w"));
  for (std::string_view request : {"--help", "--version"}) {
    SCOPED_TRACE(request);
    std::FILE* closed = std::fopen(file.c_str(), "r");
    ASSERT_NE(closed, nullptr);
    const Captured run = StartWith({request}, {}, closed);
    // ReadBack never sees this stream, so it is closed here.
    std::fclose(closed);
    EXPECT_EQ(run.launch.exitCode, kExitFailed);
    // rfind with position 0 checks only that the error text begins with this prefix.
    EXPECT_EQ(run.err.rfind("wintrel: cannot write to standard output: ", 0), 0u) << run.err;
  }
  std::filesystem::remove(file);
}

// Columns are counted by lead byte. ASCII counts one, a lead byte of 0xE0 or above counts two, and
// continuation bytes and two-byte lead bytes count nothing. For example, 76 ASCII characters and
// one three-byte character make 78 columns.
TEST(Options, HelpFitsEightyColumnsAndTellsWhatAUserNeeds) {
  const std::string help = HelpText(kX11);
  size_t start = 0;
  while (start < help.size()) {
    const size_t end = help.find('\n', start);
    const std::string line = help.substr(start, end - start);
    // Columns: one per ASCII character, two per CJK character (three UTF-8 bytes).
    size_t columns = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      const auto c = static_cast<unsigned char>(line[i]);
      if (c < 0x80) ++columns;
      if (c >= 0xE0) columns += 2;
    }
    EXPECT_LE(columns, 80u) << line;
    start = end + 1;
  }
  // The help must list every exit code, each indented by two spaces and followed by a space, as
  // well as the environment variables and the keys a user needs.
  for (const char* needed : {"--help", "--version", "--autostart=on|off", "Esc", "tray",
                             "WINTREL_BACKEND", "DISPLAY", "  0 ", "  1 ", "  2 ", "  255 "}) {
    EXPECT_NE(help.find(needed), std::string::npos) << needed;
  }
}

}  // namespace
}  // namespace wintrel::cli
