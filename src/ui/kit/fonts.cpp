#include "ui/kit/fonts.h"

#include <QDir>
#include <QFontDatabase>
#include <QResource>
#include <QSet>

// Q_INIT_RESOURCE must be used outside of any namespace.
static void initThemeResources()
{
    Q_INIT_RESOURCE(fonts);
}

namespace qm {

const QList<QmFont>& uiFonts()
{
    static const QList<QmFont> fonts = {
        {QStringLiteral("Geist"), false, false, true},
        {QStringLiteral("Inter"), false, false, true},
        {QStringLiteral("IBM Plex Sans"), false, false, true},
        {QStringLiteral("Source Sans 3"), false, false, true},
    };
    return fonts;
}

const QList<QmFont>& monoFonts()
{
    static const QList<QmFont> fonts = {
        {QStringLiteral("JetBrains Mono"), true, true, true},
        {QStringLiteral("Fira Code"), true, true, true},
        {QStringLiteral("Source Code Pro"), true, false, true},
        {QStringLiteral("IBM Plex Mono"), true, false, true},
        {QStringLiteral("Hack"), true, false, true},
    };
    return fonts;
}

const QList<QmFont>& systemMonoFonts()
{
    static const QList<QmFont> fonts = {
        {QStringLiteral("Menlo"), true, false, false},
        {QStringLiteral("SF Mono"), true, false, false},
        {QStringLiteral("Consolas"), true, false, false},
        {QStringLiteral("Cascadia Mono"), true, false, false},
        {QStringLiteral("DejaVu Sans Mono"), true, false, false},
    };
    return fonts;
}

const QStringList& cjkFallbackFamilies()
{
    static const QStringList families = {
        QStringLiteral("PingFang SC"),       QStringLiteral("Hiragino Sans GB"),
        QStringLiteral("Microsoft YaHei UI"), QStringLiteral("Microsoft YaHei"),
        QStringLiteral("Noto Sans CJK SC"),  QStringLiteral("Noto Sans SC"),
        QStringLiteral("Source Han Sans SC"), QStringLiteral("WenQuanYi Micro Hei"),
    };
    return families;
}

QList<QmFont> terminalFontChoices(bool touch)
{
    QList<QmFont> out = monoFonts();
    if (!touch) {
        out.append(systemMonoFonts());
    }
    return out;
}

QString resolveUiFamily(const QString& family)
{
    for (const QmFont& f : uiFonts()) {
        if (f.family == family) {
            return family;
        }
    }
    return uiFonts().front().family;
}

bool monoFontHasLigatures(const QString& family)
{
    for (const QmFont& f : monoFonts()) {
        if (f.family == family) {
            return f.ligatures;
        }
    }
    return false;
}

void registerThemeResources()
{
    static const bool done = [] {
        initThemeResources();
        return true;
    }();
    (void)done;
}

namespace {

// Over the program's own bytes where the resource is stored as it is: the font database reads the
// tables it needs and the glyphs stay unread, unmapped, until they are drawn. A copy (as a file
// read gives) would hold every font in memory from the start.
int addShippedFont(const QString& path)
{
    const QResource resource(path);
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression) {
        return QFontDatabase::addApplicationFontFromData(
            QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), qsizetype(resource.size())));
    }
    return QFontDatabase::addApplicationFont(path);
}

} // namespace

QStringList registerShippedFonts()
{
    static const QStringList families = [] {
        registerThemeResources();
        QSet<QString> seen;
        QStringList out;
        const QDir root(QStringLiteral(":/qm/fonts"));
        for (const QString& folder : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QDir dir(root.filePath(folder));
            const QStringList files = dir.entryList({QStringLiteral("*.ttf"), QStringLiteral("*.otf")},
                                                    QDir::Files, QDir::Name);
            for (const QString& file : files) {
                const int id = addShippedFont(dir.filePath(file));
                if (id < 0) {
                    qWarning("Could not register font %s", qPrintable(dir.filePath(file)));
                    continue;
                }
                for (const QString& family : QFontDatabase::applicationFontFamilies(id)) {
                    if (!seen.contains(family)) {
                        seen.insert(family);
                        out.append(family);
                    }
                }
            }
        }
        return out;
    }();
    return families;
}

} // namespace qm
