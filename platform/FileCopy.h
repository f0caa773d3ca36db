// Copying a file: into an open file, or to a new file that never replaces
// what is already at the target.
#pragma once

#include <string>

// Copies the bytes of source into a new file at target, which must not exist
// (it is created exclusively, so an existing file or link is never touched).
// Raises EInOutError with the system's reason when the copy cannot be made;
// a target that this call created is removed again then, so nothing
// half-written is left behind.
void CopyFileNoReplace(const std::string& source, const std::string& target);

// Copies the bytes of source to the open descriptor target; targetName names
// it in the EInOutError of a failure.
void CopyFileInto(const std::string& source, int target, const std::string& targetName);
