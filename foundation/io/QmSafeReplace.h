// Replacing a file by a new one written beside it, so that a crash or a failure at any step leaves
// either the old file or the new one whole under the old name, never a mix and never neither.
// The new file is written through to the disk with the old file's permission bits, renamed over
// the old one in one step, and the directory is written through so the rename lasts. There is no
// fallback to copying and the old file is never deleted first; a target that does not exist yet
// simply gets the new file.
#pragma once

// Replaces target by newFile (which the caller has written and closed). On a failure before the
// rename, newFile is deleted and target is left as it was. A failure to write the directory
// through after the rename is reported too, with target already replaced. Two names of one file
// are refused.
void QmSafeReplace(const char* newFile, const char* target);
