#pragma once
// Where the export keeps __Tmp and its scripts, and how a script is started.

#include <string>

#include "common/file_errors.h"
#include <string_view>

namespace vorn {

// The program's folder for __Tmp and the scripts, without a trailing "/": $VORN_WORK_DIR when
// set; else the executable's folder when it is writable; else $XDG_CACHE_HOME/vorn (default
// ~/.cache/vorn). The folder is created when missing. Empty when none could be made.
std::string ProgramFolder();

// The choice ProgramFolder makes, from its inputs, without touching the file system.
struct ProgramFolderInputs {
  std::string work_dir;        // $VORN_WORK_DIR
  std::string exe_folder;      // the executable's folder
  bool exe_folder_writable = false;
  std::string xdg_cache_home;  // $XDG_CACHE_HOME
  std::string home;            // $HOME
};
std::string ChooseProgramFolder(const ProgramFolderInputs& in);

// `folder` + "/" + `name`.
std::string JoinPath(std::string_view folder, std::string_view name);

// Writes a script file anew through the safe save: the UTF-8 `text` converted to GB18030, no
// byte-order mark, bytes as given (the builders already end every line with CR LF). False with
// the cause in Chinese ("磁盘空间不足", "文件是只读的", ...) and, when `failure` is given, typed.
bool WriteScriptFile(const std::string& path, std::string_view text, std::string& error,
                     SaveFailure* failure = nullptr);

// Starts the script host configured in $VORN_SCRIPT_HOST (split into words at white space, no
// shell; the script's path is the last argument) and waits for it to end, without a time
// limit. The host's standard output goes to standard error, so that batch output stays clean.
// Returns false when no host is configured or it could not be started; the script then stays.
// After the host ended the script is deleted when `delete_script` is true.
bool RunScriptFile(const std::string& path, bool delete_script);

}  // namespace vorn
