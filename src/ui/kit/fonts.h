#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace qm {

struct QmFont {
    QString family;
    bool mono = false;
    bool ligatures = false;  // has programming ligatures the ligature switch can turn on
    bool shipped = false;    // ships with the application (else expected on the system)
};

const QList<QmFont>& uiFonts();
const QList<QmFont>& monoFonts();
const QList<QmFont>& systemMonoFonts();
const QStringList& cjkFallbackFamilies();

// What the terminal font picker offers: the shipped families, then (not in touch density) the
// common system ones.
QList<QmFont> terminalFontChoices(bool touch);

// The family when it is exactly one of `uiFonts`, else "Geist".
QString resolveUiFamily(const QString& family);
// True only for a shipped monospaced family with programming ligatures.
bool monoFontHasLigatures(const QString& family);

// Registers the shipped font files with the font database, after the application object exists;
// what an earlier call registered is not registered again. Returns every shipped family.
QStringList registerShippedFonts();
// Registers the shipped files of these families only (names that are not shipped are skipped): a
// theme's own families before its first frame, the rest once it has painted.
void registerShippedFamilies(const QStringList& families);

// Makes the resources of the theme folder available; the resources live in a static library, so
// the application must call this before it reads any of them.
void registerThemeResources();

} // namespace qm
