#pragma once

#include <string>

namespace Quarrion::Platform
{

// The folders of the user and of the running player. Each folder is answered by one
// function here and spelled nowhere else. Nothing is created or tested for existence.
//
// The user's home is the HOME variable (empty when unset). The player's work folder
// is "Kelvory/" in the XDG data folder: $XDG_DATA_HOME when it holds an absolute path,
// else $HOME/.local/share. The folders that end in "Kelvory/", "Player/" or
// "Resources/" carry their trailing slash, ready for a file name to be appended.
std::string GetHomeFolder();
// $HOME/Documents (no trailing slash).
std::string GetDocumentsFolder();
// $HOME/Pictures (no trailing slash).
std::string GetPicturesFolder();
// The work folder: cache files and saves ($XDG_DATA_HOME/Kelvory/).
std::string GetWorkFolder();
// The player folder: configuration and log (the work folder's "Player/").
std::string GetPlayerFolder();
// The documents fallback of the configuration file ($HOME/Documents/Kelvory/).
std::string GetDocumentsWorkFolder();
// The folder of the running program's executable, with its trailing slash; empty when
// the executable's own path cannot be read.
std::string GetProgramFolder();
// The resources folder of the installed player: "Resources/" beside the executable;
// empty when the executable's own path cannot be read.
std::string GetResourcesFolder();

} // namespace Quarrion::Platform
