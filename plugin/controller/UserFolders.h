#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The user's folders the preset strip keeps its files in.
//
// getUserBaseFolder: kind 1 is the user's music folder, kind 0 the folder for
// applications' data. On Linux the music folder is XDG_MUSIC_DIR from
// $XDG_CONFIG_HOME/user-dirs.dirs (~/.config/user-dirs.dirs) when that file
// sets it to an absolute path or one below $HOME, otherwise $HOME/Music; the
// data folder is $XDG_DATA_HOME, otherwise $HOME/.local/share. A folder that
// does not exist is created with its missing parents. True with the path
// (UTF-8); false with the system's description in `error` when there is no
// home folder or the folder cannot be created; any other kind fails.
bool getUserBaseFolder(int32_t kind, std::string& path, std::string& error);

// Empties `error`, appends "/" and each folder name to `path` and creates the
// folder with any missing parents. True when it exists or was made; false
// with the system's description otherwise. A name that is not one plain path
// component (empty, ".", "..", or holding "/" or a NUL character) is refused
// before anything is created.
bool createDirectoryPath(std::string& path, const std::vector<std::string>& folders, std::string& error);
