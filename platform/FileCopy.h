// Copying a file without ever replacing what is already at the target.
#pragma once

#include <string>

// Copies the bytes of source into a new file at target, which must not exist
// (it is created exclusively, so an existing file or link is never touched).
// Raises EInOutError with the system's reason when the copy cannot be made;
// a target that this call created is removed again then, so nothing
// half-written is left behind.
void CopyFileNoReplace(const std::string& source, const std::string& target);
