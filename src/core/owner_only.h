#pragma once

#include <QByteArray>
#include <QString>

namespace qm {

// Files of this program hold private data (vault, log, migration copies): they are created for the
// owner only (0600) and never inherit looser permissions from an older file of the same name.

// Deletes `path` when it exists, creates it exclusively (failing when it appears again in between)
// and restricts it to the owner. Answers the open descriptor for writing, which the caller closes:
// the file is written through it, never reopened by name. Throws std::system_error on failure.
int createOwnerOnly(const QString& path);

// Writes `bytes` to `tempPath` through `createOwnerOnly`, flushes it to disk and renames it over
// `path`, so `path` holds either its old or its new content, never a part. Throws
// std::system_error on failure; the temporary file is removed then.
void writeOwnerOnlyAtomically(const QString& path, const QString& tempPath, const QByteArray& bytes);

// An existing file becomes 0600, a folder 0700. False when the path does not exist or its rights
// cannot be changed.
bool applyOwnerOnly(const QString& path);

// Creates `folder` with its parents when missing and makes it the owner's only (0700); false on failure.
bool ensureOwnerOnlyFolder(const QString& folder);

} // namespace qm
