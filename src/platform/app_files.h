#pragma once

#include <QByteArray>
#include <QString>

namespace qm {

// The application's own files on this computer: one data folder that only the user can enter
// (0700), files in it that only the user can read (0600), written atomically.

// The platform's application-support folder for this user.
QString applicationSupportFolder();

// The data folder: `supportFolder` joined with "quillmere". Created with its parents when missing
// and made owner-only. Fails with `AppFilesException` "create_failed" when it cannot be made, or
// "unsafe_folder" when it belongs to another user.
QString ensureDataFolder(const QString& supportFolder);

// Restricts an existing file to 0600 or a folder to 0700; false when that failed.
bool applyOwnerOnly(const QString& path);

// Replaces `path` with `bytes` through a temporary file and a rename; the file is 0600 from the
// start, also when it replaces a file with wider rights. Fails with `AppFilesException`
// "write_failed"; the old content is then untouched.
void writeOwnerOnlyFile(const QString& path, const QByteArray& bytes);

} // namespace qm
