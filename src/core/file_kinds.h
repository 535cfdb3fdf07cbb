#pragma once

#include "core/enum_names.h"

#include <QString>

#include <functional>
#include <optional>

namespace qm {

// Kinds of directory entries, used for their icons and colours. The member name doubles as the
// icon's accessible label.
enum class FileKind {
    folder,
    symlink,
    code,
    script,
    data,
    markup,
    style,
    image,
    audio,
    video,
    archive,
    document,
    executable,
    text,
    other,
};

struct FileKindInfo {
    FileKind kind = FileKind::other;
    bool hidden = false;

    bool operator==(const FileKindInfo&) const = default;
};

class FileKinds {
public:
    // The language id the code editor would pick for a file name ("plaintext" when none).
    using LanguageDetector = std::function<QString(const QString& name)>;

    // Sorts an entry by its flags, its ls-style mode text (optional) and its name. Never fails.
    static FileKindInfo classify(bool isDirectory, bool isLink, const std::optional<QString>& mode,
                                 const QString& name);
    static FileKindInfo classify(bool isDirectory, bool isLink, const std::optional<QString>& mode,
                                 const QString& name, const LanguageDetector& detectLanguage);

    // The text after the last "." of a lower-cased name; empty when there is none, or when that
    // dot is the first or the last character.
    static QString extension(const QString& lowerName);

    // Source files are told apart by the editor's language detection, so that the icon and the
    // editor agree. Until one is installed every name counts as plain text.
    static void setLanguageDetector(LanguageDetector detector);
};

} // namespace qm

QM_ENUM_NAMES(qm::FileKind, {qm::FileKind::folder, "folder"}, {qm::FileKind::symlink, "symlink"},
              {qm::FileKind::code, "code"}, {qm::FileKind::script, "script"},
              {qm::FileKind::data, "data"}, {qm::FileKind::markup, "markup"},
              {qm::FileKind::style, "style"}, {qm::FileKind::image, "image"},
              {qm::FileKind::audio, "audio"}, {qm::FileKind::video, "video"},
              {qm::FileKind::archive, "archive"}, {qm::FileKind::document, "document"},
              {qm::FileKind::executable, "executable"}, {qm::FileKind::text, "text"},
              {qm::FileKind::other, "other"});
