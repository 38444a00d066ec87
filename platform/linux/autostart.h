// Starting the program when the user logs in, by the XDG autostart rules: an entry
// wintrel.desktop in $XDG_CONFIG_HOME/autostart (~/.config/autostart by default). The same
// entry, marked hidden, switches off an entry of that name that an administrator put in
// one of $XDG_CONFIG_DIRS/autostart for everyone.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wintrel::cli {

// The environment as the program sees it: a variable's value, or nullopt when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

struct AutostartPlaces {
  std::filesystem::path user;                 // the user's entry
  std::vector<std::filesystem::path> system;  // where an administrator's entry would be
};

// Where the entries are. nullopt, with `error` set, when neither XDG_CONFIG_HOME nor HOME
// names an absolute folder (relative values are ignored, as the XDG rules say).
std::optional<AutostartPlaces> FindAutostartPlaces(const EnvLookup& env, std::string& error);

// The Exec value that starts the program at `path`, quoted and escaped by the desktop
// entry rules; nullopt for a path that an entry cannot hold (control characters, bytes
// that are not UTF-8).
std::optional<std::string> ExecValue(std::string_view path);

// The entry that starts the program at `programPath` (an absolute path; when it is empty
// or cannot be written into an entry, `wintrel` found on PATH).
std::string AutostartEntry(const std::string& programPath);
// The entry that switches off an administrator's entry of the same name.
std::string HiddenAutostartEntry();

struct AutostartOutcome {
  bool ok = false;
  std::string message;  // what was done, or why it could not be
};

// Writes the user's entry (its folder made when missing; the file replaced in one step).
AutostartOutcome EnableAutostart(const AutostartPlaces& places, const std::string& programPath);
// Removes the user's entry, or, where an administrator's entry exists, writes a hidden one.
AutostartOutcome DisableAutostart(const AutostartPlaces& places);

}  // namespace wintrel::cli
