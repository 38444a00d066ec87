// Starting at login: where the entry goes (the XDG variables), how the program's path is
// written into it, and switching it on and off in a scratch folder, with the folders
// missing, in the way or not writable.
#include "platform/linux/autostart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <tuple>

#include "platform/linux/options.h"

namespace wintrel::cli {
namespace {

namespace fs = std::filesystem;

// Builds an EnvLookup from a fixed map, so each case sees exactly the variables it lists and
// nothing from the real environment. A name missing from the map gives nullopt, which is not the
// same as a name mapped to an empty string; the cases that set HOME to "" rely on that difference.
EnvLookup Env(std::map<std::string, std::string> values) {
  // The map is captured by value, so the returned lookup stays usable after the caller's temporary
  // map is gone.
  return [values](const char* name) -> std::optional<std::string> {
    const auto it = values.find(name);
    return it == values.end() ? std::nullopt : std::optional<std::string>(it->second);
  };
}

// Each case pairs an environment with the expected user entry path and the ordered list of system
// entry paths. An empty user path means FindAutostartPlaces must fail and return no places.
TEST(Autostart, PlacesFollowTheXdgVariables) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string user;  // empty: no place
    std::vector<std::string> system;
  };
  // Traced: with XDG_CONFIG_DIRS "/a:rel::/b/", the relative "rel" and the empty piece between the
  // two colons are dropped, leaving /a and /b in that order. An empty or unusable XDG_CONFIG_DIRS
  // falls back to /etc/xdg. XDG_CONFIG_HOME alone, as "/cfg" without HOME, is enough to succeed.
  // The last three cases fail because neither HOME nor XDG_CONFIG_HOME is absolute.
  const Case cases[] = {
      {{{"HOME", "/home/ann"}},
       "/home/ann/.config/autostart/wintrel.desktop",
       {"/etc/xdg/autostart/wintrel.desktop"}},
      {{{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "/cfg"}},
       "/cfg/autostart/wintrel.desktop",
       {"/etc/xdg/autostart/wintrel.desktop"}},
      // Relative or empty values are not to be used.
      {{{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "cfg"}, {"XDG_CONFIG_DIRS", ""}},
       "/home/ann/.config/autostart/wintrel.desktop",
       {"/etc/xdg/autostart/wintrel.desktop"}},
      {{{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", ""}, {"XDG_CONFIG_DIRS", "/a:rel::/b/"}},
       "/home/ann/.config/autostart/wintrel.desktop",
       {"/a/autostart/wintrel.desktop", "/b/autostart/wintrel.desktop"}},
      {{{"XDG_CONFIG_HOME", "/cfg"}},
       "/cfg/autostart/wintrel.desktop",
       {"/etc/xdg/autostart/wintrel.desktop"}},
      {{}, "", {}},
      {{{"HOME", ""}}, "", {}},
      {{{"HOME", "home"}, {"XDG_CONFIG_HOME", "cfg"}}, "", {}},
  };
  for (const Case& c : cases) {
    std::string error;
    const std::optional<AutostartPlaces> places = FindAutostartPlaces(Env(c.env), error);
    SCOPED_TRACE(c.user);
    // ASSERT inside the loop ends the whole test at the first case whose success or failure
    // differs, printing the error text to show why.
    ASSERT_EQ(places.has_value(), !c.user.empty()) << error;
    if (!places) {
      // A failing case must name HOME in its error text. Successful cases do not look at the error
      // string at all.
      EXPECT_NE(error.find("HOME"), std::string::npos) << error;
      continue;
    }
    // Only the found path is normalised; the expected strings are written already normal. This is
    // why "/b/" and "/b" compare the same.
    EXPECT_EQ(places->user.lexically_normal(), fs::path(c.user));
    std::vector<std::string> system;
    // Turning each system path into a normalised string lets the whole list, order and count
    // included, be checked in one comparison.
    for (const fs::path& p : places->system) system.push_back(p.lexically_normal().string());
    EXPECT_EQ(system, c.system);
  }
}

// ExecValue gives the text for an entry's Exec key, or nullopt for a path the entry cannot hold:
// empty, with a tab or newline, invalid UTF-8 or a C1 control. Note that a lone % is doubled
// without adding quotes, while a space, ' or ; adds quotes but no backslash.
TEST(Autostart, ExecQuotesAndEscapesThePath) {
  // As the desktop entry rules have it: a path with a reserved character is quoted;
  // inside the quotes " ` $ \ take a backslash; % is doubled; then the value's own escape
  // doubles every backslash.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"/usr/bin/wintrel", "/usr/bin/wintrel"},
      {"/opt/snow-1.0/wintrel", "/opt/snow-1.0/wintrel"},
      {"/opt/my apps/wintrel", "\"/opt/my apps/wintrel\""},
      {"/opt/it's/wintrel", "\"/opt/it's/wintrel\""},
      {"/opt/a$b/wintrel", "\"/opt/a\\\\$b/wintrel\""},
      {"/opt/say \"hi\"/wintrel", "\"/opt/say \\\\\"hi\\\\\"/wintrel\""},
      {"/opt/back\\slash/wintrel", "\"/opt/back\\\\\\\\slash/wintrel\""},
      {"/opt/`x`/wintrel", "\"/opt/\\\\`x\\\\`/wintrel\""},
      {"/opt/100%/wintrel", "/opt/100%%/wintrel"},
      {"/opt/a;b/wintrel", "\"/opt/a;b/wintrel\""},
      {"/opt/\xE9\x9B\xAA/wintrel", "/opt/\xE9\x9B\xAA/wintrel"},  // 雪
      // What an entry cannot hold.
      {"", std::nullopt},
      {"/opt/a\nb/wintrel", std::nullopt},
      {"/opt/a\tb/wintrel", std::nullopt},
      {"/opt/\xFF/wintrel", std::nullopt},
      {"/opt/\xC0\xAF/wintrel", std::nullopt},      // an overlong '/'
      {"/opt/\xED\xA0\x80/wintrel", std::nullopt},  // a surrogate
      {"/opt/\xE9\x9B", std::nullopt},              // cut short
      {"/opt/\xC2\x85/wintrel", std::nullopt},      // a C1 control
  };
  for (const auto& [path, exec] : cases) {
    SCOPED_TRACE(path);
    // EXPECT rather than ASSERT, so every mismatching path is reported, each under its own trace.
    EXPECT_EQ(ExecValue(path), exec);
  }
}

// With an absolute path that ExecValue accepts, Exec holds the escaped, quoted form while TryExec
// holds the raw path. An empty path, a relative one, or one ExecValue refuses falls back to the
// bare name wintrel in both keys.
TEST(Autostart, EntryStartsThisProgramOrTheOneOnPath) {
  const std::string own = AutostartEntry("/opt/my apps/wintrel");
  // The newline on each side makes sure the whole line matches, not just a prefix of a longer
  // value.
  EXPECT_NE(own.find("\nExec=\"/opt/my apps/wintrel\"\n"), std::string::npos) << own;
  EXPECT_NE(own.find("\nTryExec=/opt/my apps/wintrel\n"), std::string::npos) << own;
  EXPECT_NE(own.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
  for (const std::string path : {"", "wintrel", "/opt/a\nb/wintrel"}) {
    const std::string entry = AutostartEntry(path);
    EXPECT_NE(entry.find("\nExec=wintrel\nTryExec=wintrel\n"), std::string::npos) << entry;
  }
  // The hidden entry is what DisableAutostart writes over an administrator's entry; see
  // OffHidesAnAdministratorsEntry.
  EXPECT_NE(HiddenAutostartEntry().find("\nHidden=true\n"), std::string::npos);
}

// Reads the whole file as raw bytes. A path that cannot be opened yields an empty string rather
// than an error.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Parent folders are created first, so a test can plant a file anywhere under the scratch root in
// one call.
void Put(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A scratch configuration folder of its own and an administrator's folder.
class AutostartFolder : public testing::Test {
 protected:
  // A random suffix keeps runs apart. The places are built by hand rather than from the
  // environment, so no test touches the real home folder.
  void SetUp() override {
    root_ =
        fs::temp_directory_path() / ("wintrel-autostart-" + std::to_string(std::random_device()()));
    places_.user = root_ / "home" / ".config" / "autostart" / "wintrel.desktop";
    places_.system = {root_ / "xdg" / "autostart" / "wintrel.desktop"};
  }
  void TearDown() override {
    std::error_code ec;
    // Owner permissions on .config are restored before removal, because a test leaves it
    // read-only. The error_code overloads keep teardown from throwing, even when nothing was
    // created.
    fs::permissions(root_ / "home" / ".config", fs::perms::owner_all, ec);
    fs::remove_all(root_, ec);
  }
  // The names in the user's folder.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code form turns a missing autostart folder into an empty listing instead of an
    // exception. The names are sorted so comparisons do not depend on directory order.
    for (const auto& e : fs::directory_iterator(places_.user.parent_path(), ec)) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path root_;
  AutostartPlaces places_;
};

TEST_F(AutostartFolder, OnWritesTheEntryAndOffRemovesIt) {
  // The folders do not exist yet.
  AutostartOutcome on = EnableAutostart(places_, "/usr/bin/wintrel");
  // Enabling must create the missing folders itself. Its message names the file it wrote.
  ASSERT_TRUE(on.ok) << on.message;
  EXPECT_EQ(Slurp(places_.user), AutostartEntry("/usr/bin/wintrel"));
  EXPECT_EQ(Listing(), std::vector<std::string>{"wintrel.desktop"});
  EXPECT_NE(on.message.find(places_.user.string()), std::string::npos);

  // Again, from elsewhere: replaced.
  on = EnableAutostart(places_, "/opt/wintrel/wintrel");
  ASSERT_TRUE(on.ok) << on.message;
  // A second enable overwrites the whole file with an entry for the new path.
  EXPECT_EQ(Slurp(places_.user), AutostartEntry("/opt/wintrel/wintrel"));

  AutostartOutcome off = DisableAutostart(places_);
  ASSERT_TRUE(off.ok) << off.message;
  EXPECT_FALSE(fs::exists(places_.user));
  EXPECT_NE(off.message.find("removed"), std::string::npos) << off.message;

  // Switching off twice still succeeds: nothing to remove is not an error, only a different
  // message.
  off = DisableAutostart(places_);
  ASSERT_TRUE(off.ok) << off.message;
  EXPECT_NE(off.message.find("was not set"), std::string::npos) << off.message;
  EXPECT_TRUE(Listing().empty());
}

TEST_F(AutostartFolder, OffHidesAnAdministratorsEntry) {
  // Only the administrator's entry exists. Turning off cannot delete it, so it is masked with a
  // hidden entry in the user's place instead.
  Put(places_.system[0], AutostartEntry("/usr/bin/wintrel"));
  AutostartOutcome off = DisableAutostart(places_);
  ASSERT_TRUE(off.ok) << off.message;
  EXPECT_EQ(Slurp(places_.user), HiddenAutostartEntry());
  EXPECT_NE(off.message.find(places_.system[0].string()), std::string::npos) << off.message;
  // On again: this user's entry starts it once more.
  ASSERT_TRUE(EnableAutostart(places_, "/usr/bin/wintrel").ok);
  // Enabling replaces the hidden entry with a real one.
  EXPECT_EQ(Slurp(places_.user), AutostartEntry("/usr/bin/wintrel"));
}

TEST_F(AutostartFolder, FoldersInTheWayAreReportedAndLeaveNothingBehind) {
  // ~/.config/autostart is a file.
  Put(places_.user.parent_path(), "not a folder");
  // A file sits where the autostart folder belongs. Both calls fail, the message names that
  // folder, and the file keeps its contents.
  AutostartOutcome on = EnableAutostart(places_, "/usr/bin/wintrel");
  EXPECT_FALSE(on.ok);
  EXPECT_NE(on.message.find(places_.user.parent_path().string()), std::string::npos) << on.message;
  EXPECT_EQ(Slurp(places_.user.parent_path()), "not a folder");
  EXPECT_FALSE(DisableAutostart(places_).ok);
  // The planted file is cleared before the next setup.
  fs::remove(places_.user.parent_path());

  // The entry's name is taken by a folder.
  fs::create_directories(places_.user / "inside");
  on = EnableAutostart(places_, "/usr/bin/wintrel");
  EXPECT_FALSE(on.ok);
  EXPECT_NE(on.message.find("cannot write " + places_.user.string()), std::string::npos)
      << on.message;
  EXPECT_EQ(Listing(), std::vector<std::string>{"wintrel.desktop"});  // no temporary file left
  EXPECT_FALSE(DisableAutostart(places_).ok);
  EXPECT_TRUE(fs::is_directory(places_.user / "inside"));
}

TEST_F(AutostartFolder, AReadOnlyConfigurationFolderIsReported) {
  const fs::path config = places_.user.parent_path().parent_path();
  fs::create_directories(config);
  // Read and execute only: the folder can be listed, but nothing can be created in it.
  fs::permissions(config, fs::perms::owner_read | fs::perms::owner_exec);
  {
    std::ofstream probe(config / "probe");
    // A process that can still create a file here ignores mode bits, so the failure under test
    // cannot happen and the test is skipped.
    if (probe) GTEST_SKIP() << "this user may write into a read-only folder (root)";
  }
  AutostartOutcome on = EnableAutostart(places_, "/usr/bin/wintrel");
  EXPECT_FALSE(on.ok);
  EXPECT_NE(on.message.find("cannot make the folder " + places_.user.parent_path().string()),
            std::string::npos)
      << on.message;
  // The leading letter is left out so the check does not depend on the capital P in the system's
  // message.
  EXPECT_NE(on.message.find("ermission denied"), std::string::npos) << on.message;

  // With the autostart folder there and the entry in it, but the folder read-only.
  fs::permissions(config, fs::perms::owner_all);
  ASSERT_TRUE(EnableAutostart(places_, "/usr/bin/wintrel").ok);
  // Removing or replacing a file needs write permission on its folder, so both calls below must
  // fail and leave the old entry in place.
  fs::permissions(places_.user.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(DisableAutostart(places_).ok);
  EXPECT_TRUE(fs::exists(places_.user));
  on = EnableAutostart(places_, "/opt/other/wintrel");
  EXPECT_FALSE(on.ok);
  EXPECT_EQ(Slurp(places_.user), AutostartEntry("/usr/bin/wintrel"));
  // TearDown restores only .config, so the autostart folder is made writable again here.
  fs::permissions(places_.user.parent_path(), fs::perms::owner_all);
}

TEST_F(AutostartFolder, TheOptionSaysWhatItDidAndEndsWithItsCode) {
  // HOME and XDG_CONFIG_DIRS point into the scratch root, so the places found through Start match
  // the ones SetUp built.
  const EnvLookup env =
      Env({{"HOME", (root_ / "home").string()}, {"XDG_CONFIG_DIRS", (root_ / "xdg").string()}});
  constexpr std::string_view kX11[] = {"x11"};
  // "on" and then "off" both end with kExitOk. The entry exists only after "on", a report goes to
  // standard output, and nothing goes to standard error.
  for (const auto& [value, code, exists] :
       {std::tuple{"on", kExitOk, true}, std::tuple{"off", kExitOk, false}}) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const std::string_view args[] = {"--autostart", value};
    const Launch launch = Start(args, env, kX11, "/usr/bin/wintrel", out, err);
    EXPECT_EQ(launch.exitCode, code);
    EXPECT_EQ(fs::exists(places_.user), exists);
    EXPECT_GT(std::ftell(out), 0);
    EXPECT_EQ(std::ftell(err), 0);
    std::fclose(out);
    std::fclose(err);
  }
  // The folder in the way: the reason on standard error, code 1.
  fs::remove(places_.user.parent_path());
  Put(places_.user.parent_path(), "not a folder");
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const std::string_view args[] = {"--autostart=on"};
  // The single-argument form, --autostart=on, is used here. A failed write ends with kExitFailed
  // and writes only to standard error.
  EXPECT_EQ(Start(args, env, kX11, "/usr/bin/wintrel", out, err).exitCode, kExitFailed);
  EXPECT_EQ(std::ftell(out), 0);
  EXPECT_GT(std::ftell(err), 0);
  std::fclose(out);
  std::fclose(err);
}

}  // namespace
}  // namespace wintrel::cli
