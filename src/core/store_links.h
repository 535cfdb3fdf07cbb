#pragma once

#include <QString>
#include <QUrl>

namespace qm {

// Addresses of the maker's web pages, in the site language closest to a language tag, and of the
// support mailbox.
namespace StoreLinks {

QUrl privacy(const QString& languageTag);
QUrl terms(const QString& languageTag);
QUrl contact(const QString& languageTag);
QUrl deleteAccount(const QString& languageTag);
// "mailto:" the support address, with the subject "Quillmere".
QUrl supportMail();
// One of the eleven site languages; "en" for any other.
QString siteLocale(const QString& languageTag);

} // namespace StoreLinks

} // namespace qm
