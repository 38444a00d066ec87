/*
 * Manages the user's XDG autostart entry. FindAutostartPlaces finds the user's entry path from
 * XDG_CONFIG_HOME or HOME, and the system paths from XDG_CONFIG_DIRS (/etc/xdg when unset or
 * empty). AutostartEntry builds the entry text, using ExecValue to quote the program path and
 * falling back to a bare `wintrel`. EnableAutostart writes that entry through WriteEntry, which
 * writes a file beside it and renames it into place. DisableAutostart writes a Hidden=true entry
 * when an entry exists in one of the system folders, and otherwise removes the user's file.
 */
#include "platform/linux/autostart.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace wintrel::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEntryName = "wintrel.desktop";

// A well-formed UTF-8 sequence without control characters: what a desktop entry's value
// can hold as it is.
bool PlainUtf8(std::string_view s) {
  // Decoding e.g. "é" (C3 A9): cp = (0x03 << 6) | 0x29 = 0xE9, a valid two-byte character.
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) return false;
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t extra = 0;
    uint32_t cp = 0;
    // Lead bytes C0, C1, bare continuation bytes 80-BF and F5 and above never start a valid
    // sequence, so they fall to the final branch.
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2, cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // The last continuation byte, at i + extra, has to lie inside the string.
    if (i + extra >= s.size()) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    // least[extra] rejects overlong forms (E0 80 80 decodes to 0, below 0x800), and the other
    // tests reject code points past U+10FFFF and surrogates.
    if (cp < least[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (cp >= 0x80 && cp < 0xA0) return false;  // C1 controls
    i += extra + 1;
  }
  return true;
}

// The escapes of a string value: a backslash is written twice.
std::string EscapeString(std::string_view s) {
  // Only backslashes are doubled: a\b becomes a\\b. The values it gets here have passed PlainUtf8,
  // so they hold no control characters that would need other escapes.
  std::string out;
  for (char c : s) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

bool Absolute(const std::optional<std::string>& value) {
  // Unset, empty and relative values all count as missing.
  return value && !value->empty() && fs::path(*value).is_absolute();
}

// Writes `text` to `path` through a file beside it, so that the entry is never seen half
// written; the folder is made when missing.
AutostartOutcome WriteEntry(const fs::path& path, const std::string& text) {
  std::error_code ec;
  const fs::path folder = path.parent_path();
  fs::create_directories(folder, ec);
  if (ec) return {false, "cannot make the folder " + folder.string() + ": " + ec.message()};
  // The temporary file sits in the same folder, so the rename that follows replaces the entry in
  // one step.
  const fs::path temporary = folder / (std::string(".") + kEntryName + ".new");
  std::FILE* out = std::fopen(temporary.c_str(), "wb");
  if (!out) {
    const int error = errno;
    return {false, "cannot write in " + folder.string() + ": " + std::strerror(error)};
  }
  const bool whole = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // errno is read right after fwrite because fclose may change it; it is only used when the write
  // came up short.
  const int writeError = errno;
  if (std::fclose(out) != 0 || !whole) {
    const int error = whole ? errno : writeError;
    fs::remove(temporary, ec);
    return {false, "cannot write " + temporary.string() + ": " + std::strerror(error)};
  }
  fs::rename(temporary, path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return {false, "cannot write " + path.string() + ": " + ec.message()};
  }
  return {true, path.string()};
}

}  // namespace

// An absolute XDG_CONFIG_HOME wins; with only HOME=/home/u the entry is
// /home/u/.config/autostart/wintrel.desktop.
std::optional<AutostartPlaces> FindAutostartPlaces(const EnvLookup& env, std::string& error) {
  AutostartPlaces places;
  const std::optional<std::string> configHome = env("XDG_CONFIG_HOME");
  const std::optional<std::string> home = env("HOME");
  if (Absolute(configHome)) {
    places.user = fs::path(*configHome) / "autostart" / kEntryName;
  } else if (Absolute(home)) {
    places.user = fs::path(*home) / ".config" / "autostart" / kEntryName;
  } else {
    error =
        "cannot find your configuration folder: neither XDG_CONFIG_HOME nor HOME is an "
        "absolute path";
    return std::nullopt;
  }
  const std::optional<std::string> dirs = env("XDG_CONFIG_DIRS");
  const std::string list = dirs && !dirs->empty() ? *dirs : "/etc/xdg";
  // Splits on ':' and skips empty and relative pieces: "/etc/xdg::rel" yields only
  // /etc/xdg/autostart/wintrel.desktop.
  for (size_t start = 0; start <= list.size();) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    const std::optional<std::string> dir = list.substr(start, end - start);
    if (Absolute(dir)) places.system.push_back(fs::path(*dir) / "autostart" / kEntryName);
    start = end + 1;
  }
  return places;
}

// Two levels of escaping. The Exec quoting comes first, then EscapeString for the string value.
// /x$y holds $, so it becomes "/x\$y" in quotes, and after EscapeString "/x\\$y". A % is doubled
// with or without quotes.
std::optional<std::string> ExecValue(std::string_view path) {
  if (path.empty() || !PlainUtf8(path)) return std::nullopt;
  constexpr std::string_view kReserved = " \t\"'\\><~|&;$*?#()`";
  const bool quote = path.find_first_of(kReserved) != std::string_view::npos;
  std::string arg;
  if (quote) arg += '"';
  for (char c : path) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) arg += '\\';
    if (c == '%') arg += '%';  // a literal percent sign, not a field code
    arg += c;
  }
  if (quote) arg += '"';
  return EscapeString(arg);
}

std::string AutostartEntry(const std::string& programPath) {
  std::optional<std::string> exec = ExecValue(programPath);
  // The program's own path is used only when it is absolute and ExecValue accepts it; otherwise
  // both Exec and TryExec name `wintrel`.
  const bool own = exec && fs::path(programPath).is_absolute();
  if (!own) exec = "wintrel";
  return "# Written by `wintrel --autostart on`; `wintrel --autostart off` removes it.\n"
         "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Wintrel\n"
         "Comment=Snowflakes falling over your desktop\n"
         "Icon=wintrel\n"
         "Exec=" +
         *exec + "\nTryExec=" + (own ? EscapeString(programPath) : std::string("wintrel")) +
         "\nTerminal=false\n"
         "StartupNotify=false\n";
}

std::string HiddenAutostartEntry() {
  return "# Written by `wintrel --autostart off`: keeps the entry of the same name in the\n"
         "# system's autostart folder from starting Wintrel for you.\n"
         "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Wintrel\n"
         "Exec=wintrel\n"
         "Hidden=true\n";
}

// On success the written path is wrapped in a message; a failure returns WriteEntry's message
// unchanged.
AutostartOutcome EnableAutostart(const AutostartPlaces& places, const std::string& programPath) {
  AutostartOutcome written = WriteEntry(places.user, AutostartEntry(programPath));
  if (written.ok) written.message = "Wintrel will start when you log in (" + written.message + ")";
  return written;
}

AutostartOutcome DisableAutostart(const AutostartPlaces& places) {
  std::error_code ec;
  // The first system entry that exists decides, and the user's hidden entry of the same name
  // covers it. An error from exists counts as no entry.
  for (const fs::path& system : places.system) {
    if (!fs::exists(system, ec)) continue;
    AutostartOutcome written = WriteEntry(places.user, HiddenAutostartEntry());
    if (written.ok) {
      written.message = "Wintrel will no longer start when you log in (" + written.message +
                        " switches off " + system.string() + ")";
    }
    return written;
  }
  // remove returns false when there was no file, which is still a success; ec is set only when
  // removing fails.
  const bool removed = fs::remove(places.user, ec);
  if (ec) return {false, "cannot remove " + places.user.string() + ": " + ec.message()};
  return {true, removed ? "Wintrel will no longer start when you log in (" + places.user.string() +
                              " removed)"
                        : "Wintrel was not set to start when you log in (no " +
                              places.user.string() + ")"};
}

}  // namespace wintrel::cli
