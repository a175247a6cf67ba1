#pragma once
// The first-run installer: turns the program folder into the layout the
// rest of the program expects (set/, help/, images/), recognises the first
// start by the missing marker t1.ini, writes the default keys into the
// eleven settings files and the clock's file, and offers a desktop shortcut.
//
// On Linux the program is installed into a prefix (bin/tarvelo, the
// delivered files in share/tarvelo); the program folder is the one of
// platform/paths.h. Files delivered with the program are copied from the
// delivered folder and never changed there; only a portable layout (the
// program folder is the executable's own) moves them, as the flat
// delivery of old did. The shortcut is an XDG desktop entry
// (<desktop>/<name>.desktop). The camera vendor's driver checker has no
// Linux counterpart: the installer says so instead of looking for it.

#include <optional>
#include <string>

// Every special folder the program names by its shell number.
inline constexpr int CSIDL_DESKTOP = 0;
inline constexpr int CSIDL_PROGRAMS = 2;
inline constexpr int CSIDL_PERSONAL = 5;
inline constexpr int CSIDL_STARTUP = 7;
inline constexpr int CSIDL_STARTMENU = 11;
inline constexpr int CSIDL_DESKTOPDIRECTORY = 16;
inline constexpr int CSIDL_NETHOOD = 19;
inline constexpr int CSIDL_FONTS = 20;
inline constexpr int CSIDL_TEMPLATES = 21;

// The text " Can not create a shortcut on the desktop ".
extern const char* const kShortcutFailed;
// What "Run SBIG Driver Checker" says on Linux.
extern const char* const kDriverCheckerMissing;

class TInstallTarvelo {
public:
    // ExeName := this executable, ExeDir := the program folder (with its
    // trailing '/'); no dialog.
    TInstallTarvelo();

    std::string ExeName;
    std::string ExeDir;
    // Where the delivered files lie (share/tarvelo of the prefix, or the
    // source's data/ for a start from the build tree); "" when none.
    std::string DeliveredDir;
    int InstallOk = 0;
    int WindowsNT = 0;
    // The program folder this start settled on, without its trailing '/':
    // the shortcut starts the program with the same folder (as --home).
    std::string HomeFolderArgument;
    // The desktop entry the last CreateDesktopShortcut wrote ("" if none).
    std::string LinkFile;

    // True while the marker t1.ini is missing.
    bool IsFirstStart() const;
    // Checks and builds the folder layout; on a first start writes the
    // defaults, then the marker, then offers the shortcut. 1 when the
    // "set" and "help" steps had no failure; also kept in InstallOk.
    int Install();
    // Linux counts as the 95/98/Me line: its break modes work without a
    // port driver and it has no driver interrupt level. Asks nothing.
    void DetectWindowsNT();
    // The default keys into the eleven settings files and the clock's file.
    // 0 when a settings file could not be written (the rest stay as they were).
    int WriteDefaultSettings();
    // Asks, then writes <desktop>/<name>.desktop for this executable. A
    // shortcut of that name that says something else is replaced only after
    // a question (it may start another program folder); No keeps it.
    // `firstStart`: asked of whoever starts the program, also while a
    // command file keeps the boxes quiet (as the USB question is), so an
    // unattended first start answers it on stderr rather than filing it
    // in the error list.
    void CreateDesktopShortcut(bool firstStart = false);
    // Says that the vendor's checker does not exist for Linux.
    void RunDriverChecker();
    // Always "": there is nothing to find on Linux.
    std::string FindDriverChecker() const;
    // The special folder's path, the home folder when it has none (the
    // program's "c:\" fallback).
    static std::string GetSpecialFolderPath(int csidl);
    // Copies (never over an existing target) or moves the files of
    // `source` matching `pattern` ("*.ini") into `destination`; each
    // failure is shown and the walk goes on. 1 when nothing failed.
    int CopyOrMoveFiles(const std::string& source, const std::string& destination,
                        const std::string& pattern, bool move);
};

// The installer of this run (created and freed by the main window).
extern TInstallTarvelo* Installer;

namespace setup {

// The file-system path of a special folder, "" when it has none (the
// recycle bin, the control panel, the printers, the network ...):
// 0 and 16 the desktop, 5 documents, 20 fonts, 2 and 11 the applications
// folder, 7 autostart, 21 templates (the XDG user folders).
std::string SpecialFolderPath(int csidl);
// The XDG desktop folder: $XDG_DESKTOP_DIR, else the user-dirs.dirs entry
// in $XDG_CONFIG_HOME, else ~/Desktop.
std::string DesktopFolder();
// The absolute folder the user-dirs.dirs `text` gives `key`
// (XDG_DESKTOP_DIR="$HOME/Desktop", $HOME read as `home`), without a
// trailing '/'; nothing when no line of the key names an absolute one.
std::optional<std::string> UserDirEntry(const std::string& text, const std::string& key, const std::string& home);

// A shortcut name as a file name: '/' and control characters become '_';
// an empty name or "." / ".." gives "Tarvelo".
std::string ShortcutFileName(const std::string& name);
// The desktop entry for `exe` with the typed name, description and
// arguments, every value escaped so no typed text adds a key or a command:
// line breaks become "\n", each Exec argument is quoted, '%' doubled. A
// `home` folder goes in as --home before the typed arguments, unless they
// name a --home of their own.
std::string DesktopEntryText(const std::string& name, const std::string& description,
                             const std::string& exe, const std::string& arguments,
                             const std::string& home = "");

// The command line of a desktop entry's text (its Exec value as the file
// holds it); "" when it has none.
std::string DesktopEntryExec(const std::string& text);

} // namespace setup
