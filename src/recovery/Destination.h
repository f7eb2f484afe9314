#pragma once
// Where recovered files may go: never onto the drive they are read from.
#include <cstddef>
#include <string>

#include "app/TempFolderCheck.h"
#include "app/SettingsBlock.h"

namespace vm {

class CVolume;

// The longest destination path the settings keep, in characters.
constexpr std::size_t kDestinationMaxChars = CSettingsBlock::kFolderFieldSize / 2 - 1;

// The Recover dialog's check of a destination folder for the drive `source`: 0 when the folder
// is empty or too long, lies on that drive, cannot be created (its last level is created here)
// or takes no file; 1 otherwise. Unless `silent`, *message receives the text to show the user (a
// creation failure is also logged).
int CheckDestination(const std::string& folder, bool silent, CVolume* source, std::string* message = nullptr);

// The temporary folder's check when it is chosen: CheckTempFolder, then the folder must not lie
// on the drive that `source` reads (null: no drive is being analysed).
TempFolderFault CheckTempFolderForDrive(const std::string& folder, std::size_t maxChars, CVolume* source);
// The folder with one "/" at its end ("/" stays "/").
std::string WithTrailingSeparator(std::string folder);

// The recovery thread's check: while `folder` lies on the drive of `source`, asks the front end
// (msg::ConfirmDestinationFolder) for another folder. 1 to go on with `folder` (perhaps changed),
// 0 when the user gives up.
int ConfirmDestinationDrive(std::string& folder, CVolume* source);

}  // namespace vm
